#include "retryingcall.h"

#include <chrono>
#include <utility>

#include "error.h"
#include "log.h"
#include "runstop.h"

using Kind = QuorvelError::Kind;

RetryingCall::RetryingCall(HttpSession& httpSession, RetrySchedule retrySchedule, RunStop& stop,
                           Countdown onCountdown)
    : session(httpSession),
      schedule(std::move(retrySchedule)),
      runStop(stop),
      countdown(std::move(onCountdown)) {}

std::string RetryingCall::send(const std::string& path, const FormFields& fields, SendMode mode) {
    const auto firstTry = std::chrono::steady_clock::now();
    for (int retries = 0;; ++retries) {
        try {
            std::string reply = session.postText(path, fields, &runStop, Waiter::Run, mode);
            if (retries > 0) Log::line(QStringLiteral("网络已恢复：第 %1 次重试成功").arg(retries));
            return reply;
        } catch (const QuorvelError& e) {
            // A proxy that is down is an outage too; one that wants a password is not.
            const bool again = e.kind() == Kind::Unreachable || e.kind() == Kind::Proxy ||
                               (mode == SendMode::ChangesNothing && e.kind() == Kind::TimedOut);
            if (!again) throw;
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - firstTry);
            const int wait = schedule.waitBefore(retries + 1, elapsed);
            if (wait <= 0) {
                Log::line(QStringLiteral("网络中断，重试 %1 次后仍未恢复：%2")
                              .arg(retries)
                              .arg(QString::fromUtf8(e.what())));
                throw QuorvelError(Kind::Unreachable, std::string(e.what()) + " (still so after " +
                                                          std::to_string(retries) + " retries)");
            }
            Log::line(QStringLiteral("网络中断（%1），%2 秒后第 %3 次重试")
                          .arg(QString::fromUtf8(e.what()))
                          .arg(wait)
                          .arg(retries + 1));
            for (int left = wait; left > 0; --left) {
                countdown(left, retries + 1);
                if (!runStop.waitFor(schedule.second))
                    throw QuorvelError(Kind::Aborted, "run stopped while waiting to try again");
            }
            countdown(0, retries + 1);
        }
    }
}
