// The freedesktop notification service on the session bus.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "desktopnotice.h"
#include "log.h"

namespace {

// Nobody waits for an answer: the window must not freeze on a slow bus.
constexpr int kAnswerMs = 10000;
// A notice shows a few lines; the outcome line it carries holds at most 2 KiB
// of the platform's words.
constexpr int kBodyBytes = 3072;

QDBusMessage notificationsCall(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                          QStringLiteral("/org/freedesktop/Notifications"),
                                          QStringLiteral("org.freedesktop.Notifications"), method);
}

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

// Runs done with the answer to call, or logs why there was none. An answer
// still due when the program ends goes with the application.
template <typename Done>
void whenAnswered(const QDBusMessage& call, Done done) {
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, kAnswerMs), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [done](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (w->isError())
                             Log::line(QStringLiteral("桌面通知未能显示：%1（%2）")
                                           .arg(noticeFailure(w->error()), w->error().message()));
                         else
                             done(w->reply());
                     });
}

// The body as sent. A server that takes markup would draw a link or a local
// image that the platform put in a refusal: there &, < and > go as entities.
// Cut where it would pass kBodyBytes, never inside a character or an entity,
// with the count of the text's bytes left out.
QString bodyAsSent(const QString& text, bool markup) {
    QString out;
    int written = 0;
    for (int i = 0; i < text.size();) {
        const int width =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        QString form = text.mid(i, width);
        if (markup && form == QLatin1String("&"))
            form = QStringLiteral("&amp;");
        else if (markup && form == QLatin1String("<"))
            form = QStringLiteral("&lt;");
        else if (markup && form == QLatin1String(">"))
            form = QStringLiteral("&gt;");
        const int bytes = form.toUtf8().size();
        if (written + bytes > kBodyBytes)
            return out +
                   QStringLiteral("…（另有 %1 字节未显示）").arg(text.midRef(i).toUtf8().size());
        out += form;
        written += bytes;
        i += width;
    }
    return out;
}

}  // namespace

void showDesktopNotice(const QString& summary, const QString& body) {
    // Whether the server reads the body as markup is asked each time: the
    // desktop's server may have been replaced since the last notice.
    whenAnswered(
        notificationsCall(QStringLiteral("GetCapabilities")),
        [summary, body](const QDBusMessage& answer) {
            const QStringList capabilities = QDBusPendingReply<QStringList>(answer).argumentAt<0>();
            const bool markup = capabilities.contains(QStringLiteral("body-markup"));
            // The desktop entry's name doubles as the icon's and lets the
            // shell group it.
            const QString entry = QGuiApplication::desktopFileName();
            QVariantMap hints;
            if (!entry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), entry);
            QDBusMessage notify = notificationsCall(QStringLiteral("Notify"));
            notify.setArguments({QStringLiteral("Brisvane"), quint32(0), entry, summary,
                                 bodyAsSent(body, markup), QStringList(), hints, qint32(-1)});
            whenAnswered(notify, [](const QDBusMessage&) {});
        });
}
