// A run's requests, tried again across a short outage by the schedule. It owns
// the rule of what may be sent again, so that the client only names what a
// request does.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "httpsession.h"
#include "retryschedule.h"

class RunStop;

class RetryingCall {
public:
    // Called each second of a wait before a retry with the seconds left (0
    // when the retry is made) and the number of that retry.
    using Countdown = std::function<void(int secondsLeft, int retry)>;

    // The stop aborts a request in flight and cuts a wait short.
    RetryingCall(HttpSession& session, RetrySchedule schedule, RunStop& stop, Countdown countdown);

    // The reply's text; throws the last failure's QuorvelError once the mode
    // or the schedule allows no more retries, Aborted when stopped.
    std::string send(const std::string& path, const FormFields& fields, SendMode mode);
    // Reads that do not depend on each other, sent together: their answers in
    // order. While the first one in order that failed may be retried, every
    // one that may be is; a stop throws Aborted.
    std::vector<HttpSession::Answer> sendAll(const std::string& path,
                                             const std::vector<FormFields>& forms);

    RunStop& stop() { return runStop; }

private:
    // Waits before retry number retries + 1, counting down; throws the
    // failure, as Unreachable, once the schedule allows no more.
    void waitToRetry(const QuorvelError& e, int retries,
                     std::chrono::steady_clock::time_point firstTry);

    HttpSession& session;
    RetrySchedule schedule;
    RunStop& runStop;
    Countdown countdown;
};
