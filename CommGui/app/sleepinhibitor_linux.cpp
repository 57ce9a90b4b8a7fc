// logind's inhibitor lock on the system bus, held as the file descriptor it
// returns; where there is no logind, the desktop's screen saver on the
// session bus, held by the connection that asked.
//
// Asked through GIO in a thread of the lock's own, never in the run's: a bus
// that never answers (a hung dbus-daemon) must not hold up the run, and every
// GIO step, the connection included, can be given a time limit and cancelled.
// QtDBus cannot bound the making of a connection, and one that hangs blocks
// its only connection thread for good: every other bus of the process, and
// the process's exit, then wait with it.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <QString>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "log.h"
#include "sleepinhibitor.h"

namespace {

const char* const kWho = "Brisvane";
const char* const kWhy = "正在发布课件";
// Each bus has this long to connect and answer, and as long again to take the
// screen saver's inhibition back.
constexpr int kAnswerMs = 3000;
const GDBusConnectionFlags kBusFlags = static_cast<GDBusConnectionFlags>(
    G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

// The D-Bus error's name and message, as QtDBus put them.
QString failureOf(GError* error) {
    gchar* name = g_dbus_error_get_remote_error(error);
    g_dbus_error_strip_remote_error(error);
    const QString text = name ? QString::fromUtf8(name) + ": " + QString::fromUtf8(error->message)
                              : QString::fromUtf8(error->message);
    g_free(name);
    g_error_free(error);
    return text;
}

// The answer of an asynchronous GIO call, handed back in the thread's context.
struct Answer {
    GAsyncResult* result = nullptr;
    Answer() = default;
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        if (result) g_object_unref(result);
    }
};

void keep(GObject*, GAsyncResult* result, gpointer answer) {
    static_cast<Answer*>(answer)->result = static_cast<GAsyncResult*>(g_object_ref(result));
}

GAsyncResult* waitFor(GMainContext* context, Answer& answer) {
    while (!answer.result) g_main_context_iteration(context, TRUE);
    return answer.result;
}

void cancelOther(GCancellable*, gpointer other) {
    g_cancellable_cancel(static_cast<GCancellable*>(other));
}

void wake(GCancellable*, gpointer context) {
    g_main_context_wakeup(static_cast<GMainContext*>(context));
}

// One try on one bus, ended by its time limit or by the run's end, whichever
// comes first.
class Attempt {
public:
    Attempt(GMainContext* context, GCancellable* runEnd)
        : ends(runEnd), cancel(g_cancellable_new()), timer(g_timeout_source_new(kAnswerMs)) {
        // Called at once when the run has already ended.
        handler = g_cancellable_connect(runEnd, reinterpret_cast<GCallback>(&cancelOther), cancel,
                                        nullptr);
        g_source_set_callback(timer, &Attempt::expire, this, nullptr);
        g_source_attach(timer, context);
    }
    ~Attempt() {
        g_source_destroy(timer);
        g_source_unref(timer);
        g_cancellable_disconnect(ends, handler);
        g_object_unref(cancel);
    }
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    GCancellable* cancellable() const { return cancel; }
    QString failureOf(GError* error) const {
        if (expired) {
            g_error_free(error);
            return QStringLiteral("no answer within %1 s").arg(kAnswerMs / 1000);
        }
        return ::failureOf(error);
    }

private:
    static gboolean expire(gpointer self) {
        auto* attempt = static_cast<Attempt*>(self);
        attempt->expired = true;
        g_cancellable_cancel(attempt->cancel);
        return G_SOURCE_REMOVE;
    }

    GCancellable* ends;
    GCancellable* cancel;
    GSource* timer;
    gulong handler = 0;
    bool expired = false;
};

// A call on a bus of its own, with what came back.
struct Reply {
    GDBusConnection* bus = nullptr;
    GVariant* value = nullptr;
    GUnixFDList* fds = nullptr;
    QString failure;
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (value) g_variant_unref(value);
        if (fds) g_object_unref(fds);
        if (bus) g_object_unref(bus);
    }
    bool is(const char* type) const {
        return value && g_strcmp0(g_variant_get_type_string(value), type) == 0;
    }
};

// Connects to the bus and calls method of service there.
void ask(GMainContext* context, GCancellable* runEnd, GBusType type, const char* service,
         const char* path, const char* interface, const char* method, GVariant* args,
         Reply& reply) {
    g_variant_ref_sink(args);
    Attempt attempt(context, runEnd);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(type, attempt.cancellable(), &error);
    if (address) {
        Answer connected;
        g_dbus_connection_new_for_address(address, kBusFlags, nullptr, attempt.cancellable(), &keep,
                                          &connected);
        g_free(address);
        reply.bus = g_dbus_connection_new_for_address_finish(waitFor(context, connected), &error);
    }
    if (reply.bus) {
        Answer answered;
        g_dbus_connection_call_with_unix_fd_list(reply.bus, service, path, interface, method, args,
                                                 nullptr, G_DBUS_CALL_FLAGS_NONE, kAnswerMs,
                                                 nullptr, attempt.cancellable(), &keep, &answered);
        reply.value = g_dbus_connection_call_with_unix_fd_list_finish(
            reply.bus, &reply.fds, waitFor(context, answered), &error);
    }
    g_variant_unref(args);
    if (!reply.value) reply.failure = attempt.failureOf(error);
}

void closeBus(GMainContext* context, GDBusConnection*& bus) {
    if (!bus) return;
    Answer closed;
    g_dbus_connection_close(bus, nullptr, &keep, &closed);
    g_dbus_connection_close_finish(bus, waitFor(context, closed), nullptr);
    g_object_unref(bus);
    bus = nullptr;
}

// The lock's thread: takes it, holds it until runEnd is cancelled, gives it back.
void holdForRun(GCancellable* runEnd) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);

    int lock = -1;                     // logind's: closing it gives the lock back
    GDBusConnection* saver = nullptr;  // the screen saver's, when it holds instead
    guint32 cookie = 0;
    {
        Reply login1;
        ask(context, runEnd, G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "sleep:idle", kWho, kWhy, "block"), login1);
        if (login1.is("(h)") && login1.fds) {
            gint32 handle = -1;
            g_variant_get(login1.value, "(h)", &handle);
            lock = g_unix_fd_list_get(login1.fds, handle, nullptr);
        } else if (login1.value) {
            login1.failure = QStringLiteral("unexpected reply");
        }
        closeBus(context, login1.bus);
        if (lock < 0) {
            Reply screenSaver;
            ask(context, runEnd, G_BUS_TYPE_SESSION, "org.freedesktop.ScreenSaver",
                "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
                g_variant_new("(ss)", kWho, kWhy), screenSaver);
            if (screenSaver.is("(u)")) {
                g_variant_get(screenSaver.value, "(u)", &cookie);
                std::swap(saver, screenSaver.bus);
            } else {
                if (screenSaver.value) screenSaver.failure = QStringLiteral("unexpected reply");
                closeBus(context, screenSaver.bus);
                // A run that ended first needed none.
                if (!g_cancellable_is_cancelled(runEnd))
                    Log::line(QStringLiteral(
                                  "无法阻止系统休眠（login1：%1；ScreenSaver：%2），发布照常进行")
                                  .arg(login1.failure, screenSaver.failure));
            }
        }
    }

    // Held until the run ends; its end wakes the context.
    const gulong woken =
        g_cancellable_connect(runEnd, reinterpret_cast<GCallback>(&wake), context, nullptr);
    while (!g_cancellable_is_cancelled(runEnd)) g_main_context_iteration(context, TRUE);
    g_cancellable_disconnect(runEnd, woken);

    if (lock >= 0) close(lock);
    if (saver) {
        Answer done;
        g_dbus_connection_call(saver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver", "UnInhibit",
                               g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NONE,
                               kAnswerMs, nullptr, &keep, &done);
        GError* error = nullptr;
        GVariant* result = g_dbus_connection_call_finish(saver, waitFor(context, done), &error);
        if (result)
            g_variant_unref(result);
        else
            Log::line(QStringLiteral("无法解除休眠阻止：%1").arg(failureOf(error)));
        closeBus(context, saver);
    }
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace

struct SleepInhibitor::Held {
    GCancellable* runEnd = g_cancellable_new();
    std::thread thread;
    // Shared with the thread, which may outlive its owner (see the destructor).
    struct Ended {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    std::shared_ptr<Ended> ended = std::make_shared<Ended>();
};

SleepInhibitor::SleepInhibitor() : held(std::make_unique<Held>()) {
    // The thread keeps its own reference to what it reads.
    GCancellable* runEnd = static_cast<GCancellable*>(g_object_ref(held->runEnd));
    held->thread = std::thread([runEnd, ended = held->ended] {
        holdForRun(runEnd);
        g_object_unref(runEnd);
        std::lock_guard<std::mutex> lock(ended->mutex);
        ended->done = true;
        ended->changed.notify_all();
    });
}

SleepInhibitor::~SleepInhibitor() {
    g_cancellable_cancel(held->runEnd);
    g_object_unref(held->runEnd);
    // Every step ends on the cancel or within its limit; a step that heeds
    // neither (the session bus's address found by starting dbus-launch) is not
    // waited for past them, so that the run still ends.
    bool done = false;
    {
        std::unique_lock<std::mutex> lock(held->ended->mutex);
        done = held->ended->changed.wait_for(lock, std::chrono::milliseconds(2 * kAnswerMs),
                                             [this] { return held->ended->done; });
    }
    if (done) {
        held->thread.join();
    } else {
        Log::line(QStringLiteral("休眠阻止未能按时解除，不再等待"));
        held->thread.detach();
    }
}
