#include "privatefile.h"

// A new file takes its folder's access list; the program's folder under
// %LOCALAPPDATA% is the user's own, so there is nothing to narrow.
void createPrivateFile(const QString&) {}
