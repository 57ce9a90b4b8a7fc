// One HTTPS session with the platform: a reused libcurl handle that keeps the
// cookies and the connection, posts form bodies and parses JSON replies.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "json.h"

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
};

class HttpSession {
public:
    explicit HttpSession(Endpoint endpoint, TimeLimits limits = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // POSTs the fields, in order, to apiOrigin + path and returns the reply
    // parsed as one JSON object. Throws QuorvelError on any failure.
    Json post(const std::string& path, const FormFields& fields = {});
    // The same in two steps: the reply as UTF-8 text, then its parse.
    std::string postText(const std::string& path, const FormFields& fields = {});
    static Json parseReply(const std::string& path, const std::string& text);

    void setTimeLimits(TimeLimits limits);
    // While on, a request in flight ends within about a second and new ones
    // fail at once; safe from any thread.
    void abortRequests(bool on) { aborting = on; }
    // How the last request performed ended; safe from any thread.
    RequestFailure lastFailure() const { return failure; }
    // New connections made so far (TLS handshakes).
    long connectionsMade() const;

    static std::string encodeForm(const FormFields& fields);

private:
    std::string perform(const std::string& path, const std::string& body);

    Endpoint ep;
    void* curl;  // CURL*, kept out of the header
    struct curl_slist* headers = nullptr;
    long connects = 0;
    std::atomic<bool> aborting{false};
    std::atomic<RequestFailure> failure{RequestFailure::None};
    mutable std::mutex mutex;
};
