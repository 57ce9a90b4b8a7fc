# Sourced by scripts/package-windows and scripts/test-windows, which configure
# Windows build folders against the prefix of scripts/windows-toolchain.

# forget_other_toolchain BUILD PREFIX: a build folder configured against another
# toolchain (an older recipe) keeps that prefix's Qt and curl paths in its
# cache, so it starts afresh.
forget_other_toolchain() {
  grep -qsxF "BRISVANE_WINDOWS_PREFIX:PATH=$2" "$1/CMakeCache.txt" || rm -f "$1/CMakeCache.txt"
}
