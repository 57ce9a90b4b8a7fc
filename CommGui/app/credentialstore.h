// The operating system's credential store, through QtKeychain, behind a
// small synchronous interface with a time limit.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>

namespace QKeychain {
class Job;
}

class CredentialStore {
public:
    enum class Status { Ok, NotFound, Failed, TimedOut };
    struct Result {
        Status status = Status::Failed;
        QByteArray secret;  // read: the stored bytes when Ok
        QString error;      // why, in Chinese, when not Ok; never holds a secret

        bool ok() const { return status == Status::Ok; }
    };

    // Entries live under service; every call waits at most limit.
    explicit CredentialStore(QString service,
                             std::chrono::milliseconds limit = std::chrono::seconds(3));

    Result read(const QString& key);
    Result write(const QString& key, const QByteArray& secret);
    // Removing an entry that is not there is Ok.
    Result remove(const QString& key);

    const QString& service() const { return serviceName; }

private:
    Result wait(QKeychain::Job* job);

    QString serviceName;
    std::chrono::milliseconds timeLimit;
    // Jobs given up on that have not finished yet. QtKeychain runs jobs one at a
    // time, so while one of them hangs every later job would wait behind it.
    std::shared_ptr<int> abandoned = std::make_shared<int>(0);
};
