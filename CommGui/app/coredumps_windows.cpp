#include <windows.h>

#include "coredumps.h"

// Windows keeps a crashed program's memory only where an administrator has
// turned on Error Reporting's local dumps; what the program can do is keep
// the crash dialog, which offers to send a report, from appearing.
void forbidCoreDumps() {
    SetErrorMode(GetErrorMode() | SEM_NOGPFAULTERRORBOX);
}
