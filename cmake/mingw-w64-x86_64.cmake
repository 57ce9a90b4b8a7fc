# Cross build for Windows x64 with Debian's mingw-w64 (the posix-thread
# compilers: the win32 ones have no std::mutex). The libraries built by
# scripts/windows-toolchain live under BRISVANE_WINDOWS_PREFIX.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT BRISVANE_WINDOWS_PREFIX)
  set(BRISVANE_WINDOWS_PREFIX "$ENV{BRISVANE_WINDOWS_PREFIX}")
endif()
set(BRISVANE_WINDOWS_PREFIX "${BRISVANE_WINDOWS_PREFIX}" CACHE PATH
    "Where scripts/windows-toolchain installed Qt, libcurl and QtKeychain for Windows")
# try_compile projects see the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRISVANE_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${BRISVANE_WINDOWS_PREFIX})
# Host tools (moc, uic, rcc) run here; libraries and headers come only from the target's roots.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
