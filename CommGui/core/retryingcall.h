// A run's requests, tried again across a short outage by the schedule. It owns
// the rule of what may be sent again, so that the client only names what a
// request does.
#pragma once

#include <functional>
#include <string>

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

    RunStop& stop() { return runStop; }

private:
    HttpSession& session;
    RetrySchedule schedule;
    RunStop& runStop;
    Countdown countdown;
};
