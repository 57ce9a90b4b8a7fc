// logind's inhibitor lock on the system bus, held as the file descriptor it
// returns; where there is no logind, the desktop's screen saver on the
// session bus.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>
#include <optional>

#include "log.h"
#include "sleepinhibitor.h"

namespace {

const QString kWho = QStringLiteral("Brisvane");
const QString kWhy = QStringLiteral("正在发布课件");
// A bus that does not answer must not hold up the run's start for long.
constexpr int kCallMs = 3000;

QDBusMessage ask(const QDBusConnection& bus, const QString& service, const QString& path,
                 const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, kCallMs);
}

QString failureOf(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage
               ? reply.errorName() + ": " + reply.errorMessage()
               : QStringLiteral("unexpected reply");
}

}  // namespace

struct SleepInhibitor::Held {
    QDBusUnixFileDescriptor lock;   // logind's: closing it gives the lock back
    std::optional<quint32> cookie;  // the screen saver's, when it holds instead
};

SleepInhibitor::SleepInhibitor() : held(std::make_unique<Held>()) {
    const QDBusMessage login1 =
        ask(QDBusConnection::systemBus(), QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
            {QStringLiteral("sleep:idle"), kWho, kWhy, QStringLiteral("block")});
    if (login1.type() == QDBusMessage::ReplyMessage && login1.arguments().size() == 1) {
        held->lock = qvariant_cast<QDBusUnixFileDescriptor>(login1.arguments().at(0));
        if (held->lock.isValid()) return;
    }
    const QDBusMessage saver =
        ask(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"), {kWho, kWhy});
    if (saver.type() == QDBusMessage::ReplyMessage && saver.arguments().size() == 1) {
        held->cookie = saver.arguments().at(0).toUInt();
        return;
    }
    Log::line(QStringLiteral("无法阻止系统休眠（login1：%1；ScreenSaver：%2），发布照常进行")
                  .arg(failureOf(login1), failureOf(saver)));
}

SleepInhibitor::~SleepInhibitor() {
    if (held->cookie) {
        const QDBusMessage done =
            ask(QDBusConnection::sessionBus(), QStringLiteral("org.freedesktop.ScreenSaver"),
                QStringLiteral("/org/freedesktop/ScreenSaver"),
                QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"),
                {*held->cookie});
        if (done.type() != QDBusMessage::ReplyMessage)
            Log::line(QStringLiteral("无法解除休眠阻止：%1").arg(failureOf(done)));
    }
    // The lock's descriptor closes with held.
}
