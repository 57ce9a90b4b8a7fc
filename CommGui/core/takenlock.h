// Taking a lock that a run holds for its whole length, whose holder may have
// died: a dead holder's lock is taken over.
#pragma once

#include <QLockFile>
#include <QString>

// Tries once. Besides QLockFile's own rule (a holder no longer running), two
// leftovers of a killed holder are taken over: a lock under this very
// process's id (the system hands a freed id out again, and this process
// takes each of these locks once), a lock file that names nobody (its maker
// died between making and writing it), and QLockFile's own takeover guard
// left so by a process killed while taking over.
bool takeRunLock(QLockFile& lock, const QString& path);

// Whether the lock file at path names nobody and no live process holds it;
// on Windows, whether it names nobody (a live holder's file cannot be removed).
bool leftEmpty(const QString& path);
