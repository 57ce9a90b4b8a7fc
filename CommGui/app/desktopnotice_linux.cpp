// The freedesktop notification service on the session bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "desktopnotice.h"
#include "log.h"

namespace {
// What kept the notice from showing, before the bus's own words.
QString noticeFailure(const QDBusError& error) {
    switch (error.type()) {
        case QDBusError::ServiceUnknown:
            return QStringLiteral("桌面没有通知服务");
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return QStringLiteral("通知服务没有响应");
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
            return QStringLiteral("没有桌面会话总线");
        default:
            return QStringLiteral("通知服务出错");
    }
}
}  // namespace

void showDesktopNotice(const QString& summary, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The desktop entry's name doubles as the icon's and lets the shell group it.
    const QString entry = QGuiApplication::desktopFileName();
    QVariantMap hints;
    if (!entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), entry);
    call.setArguments({QStringLiteral("Brisvane"), quint32(0), entry, summary, body, QStringList(),
                       hints, qint32(-1)});
    // Nobody waits for the answer: the window must not freeze on a slow bus.
    // An answer still due when the program ends goes with the application.
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, 10000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* w) {
        if (w->isError())
            Log::line(QStringLiteral("桌面通知未能显示：%1（%2）")
                          .arg(noticeFailure(w->error()), w->error().message()));
        w->deleteLater();
    });
}
