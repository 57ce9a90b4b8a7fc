// The folder that every process of this user sees, whatever folder it works
// in, and that no other user may write: the program's locks that must hold
// across its windows live there.
#pragma once

#include <QString>

#include "result.h"

// "brisvane" in the user's runtime folder ($XDG_RUNTIME_DIR) or, on Windows,
// whose runtime location is the home folder, in the user's temporary folder;
// made when missing. A failure says why there is none.
Result<QString> userLockFolder();
