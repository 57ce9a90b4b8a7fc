/*
 * Sends requests through the session and repeats those that failed on the way, until they succeed,
 * the schedule gives up or the run is stopped. A single request reports its failure by throwing,
 * while a batch keeps failures inside its answers, in the order of the forms. Both share one wait,
 * which returns when the next try is due and throws when there is to be none. The schedule is told
 * the time since the first try, earlier waits included.
 */
#include "retryingcall.h"

#include <algorithm>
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

namespace {

// A proxy that is down is an outage too; one that wants a password is not.
bool mayRetry(const QuorvelError& e, SendMode mode) {
    // A request that timed out may already have been carried out, so it is repeated only when it
    // changes nothing. The other two kinds are repeated whatever the mode.
    return e.kind() == Kind::Unreachable || e.kind() == Kind::Proxy ||
           (mode == SendMode::ChangesNothing && e.kind() == Kind::TimedOut);
}

}  // namespace

std::string RetryingCall::send(const std::string& path, const FormFields& fields, SendMode mode) {
    const auto firstTry = std::chrono::steady_clock::now();
    for (int retries = 0;; ++retries) {
        try {
            std::string reply = session.postText(path, fields, &runStop, Waiter::Run, mode);
            if (retries > 0) Log::line(QStringLiteral("网络已恢复：第 %1 次重试成功").arg(retries));
            return reply;
        } catch (const QuorvelError& e) {
            if (!mayRetry(e, mode)) throw;
            // Returns only when another try is due; giving up and a stop both leave send by an
            // exception.
            waitToRetry(e, retries, firstTry);
        }
    }
}

std::vector<HttpSession::Answer> RetryingCall::sendAll(const std::string& path,
                                                       const std::vector<FormFields>& forms) {
    const auto firstTry = std::chrono::steady_clock::now();
    std::vector<HttpSession::Answer> answers = session.postTexts(path, forms, &runStop);
    for (int retries = 0;; ++retries) {
        // The first failure in order decides, as sending one after another would.
        const auto failed = std::find_if(answers.begin(), answers.end(),
                                         [](const auto& answer) { return answer.failure; });
        // A first failure that may not be retried ends the batch, even if a later one could be.
        if (failed == answers.end() || !mayRetry(*failed->failure, SendMode::ChangesNothing))
            return answers;
        try {
            waitToRetry(*failed->failure, retries, firstTry);
        } catch (const QuorvelError& e) {
            if (e.kind() == Kind::Aborted) throw;
            failed->failure = e;  // the schedule gave up on it
            return answers;
        }
        // Every read that may be retried is; the others keep what they got.
        std::vector<size_t> again;
        std::vector<FormFields> againForms;
        for (size_t i = 0; i < answers.size(); ++i) {
            if (answers[i].failure && mayRetry(*answers[i].failure, SendMode::ChangesNothing)) {
                again.push_back(i);
                againForms.push_back(forms[i]);
            }
        }
        std::vector<HttpSession::Answer> retried = session.postTexts(path, againForms, &runStop);
        // With reads 1 and 3 of four failed, again is {1, 3}, so retried[0] replaces answers[1]
        // and retried[1] replaces answers[3].
        for (size_t k = 0; k < again.size(); ++k) answers[again[k]] = std::move(retried[k]);
        if (std::none_of(answers.begin(), answers.end(),
                         [](const auto& answer) { return answer.failure; }))
            Log::line(QStringLiteral("网络已恢复：第 %1 次重试成功").arg(retries + 1));
    }
}

void RetryingCall::waitToRetry(const QuorvelError& e, int retries,
                               std::chrono::steady_clock::time_point firstTry) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - firstTry);
    const int wait = schedule.waitBefore(retries + 1, elapsed);
    if (wait <= 0) {
        Log::line(QStringLiteral("网络中断，重试 %1 次后仍未恢复：%2")
                      .arg(retries)
                      .arg(QString::fromUtf8(e.what())));
        // Whatever kind the last failure was, giving up is reported as Unreachable, with its words
        // kept.
        throw QuorvelError(Kind::Unreachable, std::string(e.what()) + " (still so after " +
                                                  std::to_string(retries) + " retries)");
    }
    Log::line(QStringLiteral("网络中断（%1），%2 秒后第 %3 次重试")
                  .arg(QString::fromUtf8(e.what()))
                  .arg(wait)
                  .arg(retries + 1));
    // A wait of 3 calls countdown with 3, 2 and 1, each before one unit of waiting that a stop can
    // cut short, then with 0 just before the retry.
    for (int left = wait; left > 0; --left) {
        countdown(left, retries + 1);
        if (!runStop.waitFor(schedule.second))
            throw QuorvelError(Kind::Aborted, "run stopped while waiting to try again");
    }
    countdown(0, retries + 1);
}
