// One HTTPS session with the platform: a reused libcurl handle that keeps the
// cookies and the connection, posts form bodies and parses JSON replies.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "json.h"

class RunStop;

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Where the platform is and whom to trust for its certificate.
struct Endpoint {
    std::string apiOrigin;   // "https://host[:port]", no trailing slash
    std::string siteOrigin;  // sent as Origin and, with "/", as Referer
    std::string caFile;      // PEM file trusted instead of the system's CAs; "" = system
    std::string caPem;       // PEM text trusted instead of both; "" = not used

    static Endpoint fromBuild();
};

struct TimeLimits {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds total{60000};
    // A request the user sits and waits for (login, course list): the
    // window cannot answer meanwhile, so it gives up sooner.
    std::chrono::milliseconds waited{20000};
};

// Who waits for a request: a run in the worker thread, or the user at the window.
enum class Waiter { Run, User };

// What a request does on the platform, and so whether it may be sent again.
enum class SendMode {
    ChangesNothing,  // a read: may be sent again, even after a time-out
    PostOnce,        // makes something: sent again only if none of it went out
};

class HttpSession {
public:
    explicit HttpSession(Endpoint endpoint, TimeLimits limits = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // POSTs the fields, in order, to apiOrigin + path and returns the reply as
    // UTF-8 text; parseReply makes it one JSON object. Throws QuorvelError,
    // whose kind says why, on any failure: Unreachable only when no byte of
    // the request went out. A PostOnce request is never sent twice by libcurl
    // itself. A stop, once requested, ends a request in flight within about a
    // second and keeps new ones from being sent.
    std::string postText(const std::string& path, const FormFields& fields = {},
                         const RunStop* stop = nullptr, Waiter waiter = Waiter::Run,
                         SendMode mode = SendMode::ChangesNothing);
    // The same for reads that do not depend on each other, one form each:
    // sent together over a pool of at most kPoolConnections connections (one
    // HTTP/2 connection where the platform speaks it), with the session's
    // cookies. Each reply's text in the forms' order, or what kept it from
    // one; a failure of one leaves the others alone. A stop aborts them all.
    struct Answer {
        std::string text;
        std::optional<QuorvelError> failure;
    };
    std::vector<Answer> postTexts(const std::string& path, const std::vector<FormFields>& forms,
                                  const RunStop* stop = nullptr, Waiter waiter = Waiter::Run);
    static constexpr long kPoolConnections = 6;

    static Json parseReply(const std::string& path, const std::string& text);

    void setTimeLimits(TimeLimits limits);
    // New connections made so far (TLS handshakes).
    long connectionsMade() const;

    static std::string encodeForm(const FormFields& fields);

private:
    struct Handle;  // the curl handles, their header list and share, freed together

    Endpoint ep;
    TimeLimits limits;
    std::unique_ptr<Handle> handle;
    long connects = 0;
    mutable std::mutex mutex;
};
