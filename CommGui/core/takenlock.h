// Taking a lock that a run holds for its whole length, whose holder may have
// died: a dead holder's lock is taken over.
#pragma once

#include <QLockFile>

// Tries once. Besides QLockFile's own rule (a holder no longer running), a
// lock left under this very process's id is a dead process's whose id came
// to this one: the system hands a freed id out again, and this process
// takes each of these locks once.
bool takeRunLock(QLockFile& lock);
