#include "keychainstore.h"

#include <qt5keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>
#include <utility>

using namespace QKeychain;

namespace {

// Windows' Credential Manager names an entry by QtKeychain's key alone (the
// service is left out there): the service goes into the name, so that the
// entry reads "Brisvane/remembered-login" and is no other program's.
QString entryName(const QString& service, const QString& key) {
#ifdef Q_OS_WIN
    return service + QLatin1Char('/') + key;
#else
    Q_UNUSED(service)
    return key;
#endif
}

// In Chinese like the program's other texts; QtKeychain's and libsecret's own
// words, in English, follow as the detail.
QString described(Error error, const QString& detail) {
    QString what;
    switch (error) {
        case NoBackendAvailable:
            what = QStringLiteral("没有可用的系统密码库");
            break;
        case AccessDenied:
        case AccessDeniedByUser:
            what = QStringLiteral("系统密码库拒绝了访问");
            break;
        case CouldNotDeleteEntry:
            what = QStringLiteral("系统密码库未能删除条目");
            break;
        case NotImplemented:
            what = QStringLiteral("系统密码库不支持此操作");
            break;
        default:
            what = QStringLiteral("系统密码库出错");
            break;
    }
    return detail.isEmpty() ? what : what + QStringLiteral("：") + detail;
}

Failure timedOut(const QString& why) {
    return {QuorvelError::Kind::StoreTimedOut, why};
}

}  // namespace

KeychainStore::KeychainStore(QString service, std::chrono::milliseconds limit)
    : serviceName(std::move(service)), timeLimit(limit) {}

Result<std::optional<QByteArray>> KeychainStore::read(const QString& key) {
    auto* job = new ReadPasswordJob(serviceName);
    job->setKey(entryName(serviceName, key));
    return wait(job);
}

Result<void> KeychainStore::write(const QString& key, const QByteArray& secret) {
    auto* job = new WritePasswordJob(serviceName);
    job->setKey(entryName(serviceName, key));
    job->setBinaryData(secret);
    const Result<std::optional<QByteArray>> result = wait(job);
    if (!result) return result.failure();
    return {};
}

// An entry that is not there is as good as removed.
Result<void> KeychainStore::remove(const QString& key) {
    auto* job = new DeletePasswordJob(serviceName);
    job->setKey(entryName(serviceName, key));
    const Result<std::optional<QByteArray>> result = wait(job);
    if (!result) return result.failure();
    return {};
}

// The job has no parent and deletes itself once finished: a job that is still
// pending must never be deleted, since libsecret holds a raw pointer to it.
Result<std::optional<QByteArray>> KeychainStore::wait(Job* job) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    if (*abandoned > 0) {
        // Not started, so deleting it is safe.
        delete job;
        return timedOut(QStringLiteral("系统密码库的上一个请求尚未结束"));
    }

    Result<std::optional<QByteArray>> result = std::nullopt;
    bool done = false;
    QEventLoop loop;
    // The loop is the context: once wait() returns, a late finish reaches nothing.
    QObject::connect(job, &Job::finished, &loop, [&](Job*) {
        done = true;
        switch (job->error()) {
            case NoError: {
                auto* reader = qobject_cast<ReadPasswordJob*>(job);
                result = std::optional<QByteArray>(reader ? reader->binaryData() : QByteArray());
                break;
            }
            case EntryNotFound:
                result = std::nullopt;
                break;
            default:
                result = Failure{QuorvelError::Kind::StoreFailed,
                                 described(job->error(), job->errorString())};
                break;
        }
        loop.quit();
    });
    QTimer::singleShot(timeLimit, &loop, &QEventLoop::quit);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (done) return result;

    ++*abandoned;
    std::shared_ptr<int> counter = abandoned;
    QObject::connect(job, &Job::finished, job, [counter](Job*) { --*counter; });
    return timedOut(QStringLiteral("系统密码库在 %1 毫秒内没有响应")
                        .arg(static_cast<qint64>(timeLimit.count())));
}
