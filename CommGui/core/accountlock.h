// The lock of one account for the whole of a run, in the user's lock folder
// (userfolder.h): two windows never post one account at once, whatever folder
// each started in and whatever course and kind each picked, as the platform
// wants. A lock left by a process that died is taken over.
#pragma once

#include <QLockFile>
#include <QString>

class AccountLock {
public:
    // Throws a QuorvelError of kind RunningElsewhere, naming the process that
    // holds it, or saying why it cannot be made.
    explicit AccountLock(const QString& user);
    ~AccountLock();
    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;

    // FOLDER/account-HASH.lock, the hash of the account's name.
    static QString pathFor(const QString& folder, const QString& user);

private:
    QString path;  // before the lock, which is made from it
    QLockFile lock;
};
