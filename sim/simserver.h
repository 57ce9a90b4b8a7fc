// A stand-in for the course platform: an HTTPS server on 127.0.0.1 that serves
// the platform's endpoints from a JSON fixture, keeps a cookie session,
// records what it receives and can be told to fail.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "certificates.h"

namespace sim {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
    std::string path;
    Fields headers;  // as received, names as sent
    Fields cookies;  // parsed from the Cookie header, in order
    Fields form;     // decoded form fields, in order
    std::string body;
    std::string user;  // account of the session cookie, "" when none matched

    std::string header(const std::string& name) const;  // case-insensitive, "" if absent
    std::string field(const std::string& name) const;   // "" if absent
};

struct Fault {
    enum class Kind {
        Drop,      // close the connection before any reply byte
        Reset,     // reset (RST) the connection before any reply byte
        CutHalf,   // send headers and half the body, then close
        Stall,     // wait `stall` before answering (or until the server stops)
        Reply,     // answer `status`, `contentType`, `body` instead of the real reply
        Redirect,  // 302 to `body` (a URL)
    };
    Kind kind = Kind::Drop;
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::chrono::milliseconds stall{3000};
    // Only a request that came on a connection which had carried one before.
    bool reusedOnly = false;
    // Only a request whose form has this field with this value; "" any.
    std::pair<std::string, std::string> onlyField;

    static Fault drop() { return of(Kind::Drop); }
    static Fault reset() { return of(Kind::Reset); }
    static Fault cutHalf() { return of(Kind::CutHalf); }
    static Fault stallFor(std::chrono::milliseconds ms);
    static Fault reply(int status, std::string body,
                       std::string contentType = "application/json; charset=utf-8");
    static Fault notJson() { return reply(200, "<<not json>>", "text/plain"); }
    static Fault html500();
    static Fault redirect(std::string url);
    static Fault of(Kind kind) {
        Fault f;
        f.kind = kind;
        return f;
    }
    Fault onField(std::string name, std::string value) const {
        Fault f = *this;
        f.onlyField = {std::move(name), std::move(value)};
        return f;
    }
    Fault onReusedOnly() const {
        Fault f = *this;
        f.reusedOnly = true;
        return f;
    }
};

class SimServer {
public:
    explicit SimServer(nlohmann::ordered_json fixture,
                       Certificates certs = Certificates::generate());
    ~SimServer();  // stops and joins
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Binds 127.0.0.1 (port 0: an ephemeral one) and serves in a thread of its own.
    bool start(int port = 0);
    void stop();
    int port() const;
    std::string origin() const;  // "https://127.0.0.1:PORT"
    const std::string& caPem() const;

    void setFixture(nlohmann::ordered_json fixture);

    // The nth call (1-based, counted per path since start or clearRequests) of
    // path fails with fault; nth 0 makes every call fail (every call that
    // has the fault's field, for one with onField). The request is
    // recorded either way: a fault strikes after the platform acted on it.
    void failOn(const std::string& path, int nth, Fault fault);
    void clearFaults();

    // Forgets every login, as a restarted platform does: later calls with an
    // old session cookie get the "not logged in" reply until the next login.
    void forgetSessions();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& path) const;
    void clearRequests();  // also resets the per-path call counts

    // Number of TLS connections accepted so far.
    std::size_t connections() const;

    // Called with each request as it is recorded, in arrival order, under the
    // server's lock: keep it short (the executable appends a line to a file).
    void setRecorder(std::function<void(const RecordedRequest&)> recorder);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sim
