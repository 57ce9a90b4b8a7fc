/*
 * Zeroes the core size limit and, since piped cores ignore it, clears the dumpable flag.
 */
#include <sys/prctl.h>
#include <sys/resource.h>

#include "coredumps.h"

void forbidCoreDumps() {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
