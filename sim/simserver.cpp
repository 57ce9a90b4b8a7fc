/*
 * Runs an HTTPS server on the loopback address that answers a fixed set of API paths from a JSON
 * fixture and can spoil chosen replies on purpose. Each complete request reaches Impl::handle,
 * which parses cookies and form, finds the session's user, counts and records the call and picks a
 * matching fault; unless that fault ends the request there, Impl::answer builds the reply from the
 * fixture, and Impl::login opens sessions. Worker threads, OpenSSL callbacks and the public
 * methods share the state in Impl under one mutex. start must succeed before port and origin mean
 * anything, and stop relies on the sockets noted by the TLS callbacks to end idle connections.
 */
#include "simserver.h"

#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sim {

using Json = nlohmann::ordered_json;

namespace {

const char* const kJson = "application/json; charset=utf-8";
const char* const kCookie = "auth";

// Compares ASCII text without regard to case, as header names need. The size check must come
// first, because the three-iterator std::equal reads as many characters of b as a has. The casts
// keep bytes above 127 from reaching tolower as negative values, which is undefined.
bool sameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips spaces and tabs only. For " a b\t" first is 1 and the last kept index is 3, so 3
// characters, "a b", remain. Blank text returns early, so the second search is sure to find
// something.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: '+' is a space, %XX a byte; a malformed escape is kept as is.
std::string formDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 &&
                   hexDigit(s[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, which is '+'. It is appended directly and so does not
            // become a space. In "100%" the bounds test fails at the '%', which is then kept.
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Our own parsing rather than httplib's: its maps lose the order of the fields.
Fields parseForm(const std::string& body) {
    // Duplicates stay as separate entries and empty pieces are skipped: "a=1&&b" yields ("a", "1")
    // and ("b", ""). The last piece sets start to size + 1, which ends the loop; an empty body
    // makes one pass and adds nothing.
    Fields fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        if (!pair.empty()) {
            // Split on the raw '=' before decoding, so that an escaped %3D or %26 inside a name or
            // value is not taken for a separator. Only the first '=' counts; later ones belong to
            // the value.
            const auto eq = pair.find('=');
            fields.emplace_back(formDecode(pair.substr(0, eq)),
                                eq == std::string::npos ? "" : formDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

// Collects the pairs of every Cookie header in order of arrival. Values are trimmed but not
// percent-decoded: "auth=ab; x" yields ("auth", "ab") and ("x", "").
Fields parseCookies(const Fields& headers) {
    Fields cookies;
    for (const auto& [name, value] : headers) {
        if (!sameText(name, "Cookie")) continue;
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t end = value.find(';', start);
            if (end == std::string::npos) end = value.size();
            const std::string pair = trim(value.substr(start, end - start));
            if (!pair.empty()) {
                const auto eq = pair.find('=');
                cookies.emplace_back(trim(pair.substr(0, eq)),
                                     eq == std::string::npos ? "" : trim(pair.substr(eq + 1)));
            }
            start = end + 1;
        }
    }
    return cookies;
}

// Fixture values are compared as text so that ids may be numbers or strings.
std::string text(const Json& j) {
    // The number 7 and the string "7" both become 7. Strings must not go through dump(), which
    // would put quotes around them.
    return j.is_string() ? j.get<std::string>() : j.dump();
}

// Returns a reference into object, or to one shared empty array when the member is missing or is
// no array, so callers can loop or search without checking. The reference is good only while
// object lives, so don't pass a temporary.
const Json& arrayAt(const Json& object, const char* key) {
    static const Json empty = Json::array();
    if (!object.is_object()) return empty;
    const auto it = object.find(key);
    return it != object.end() && it->is_array() ? *it : empty;
}

// Returns a copy, and null for a missing member, so a reply keeps the key with a null value
// instead of throwing.
Json valueAt(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it != object.end() ? *it : Json();
}

// The first match wins when ids repeat. The result points into list and is null when nothing
// matches; items that are no objects or lack the key are passed over, so a non-null result is
// always an object.
const Json* findBy(const Json& list, const char* key, const std::string& wanted) {
    for (const auto& item : list)
        if (item.is_object() && item.contains(key) && text(item.at(key)) == wanted) return &item;
    return nullptr;
}

// Objects go out as written in the fixture, minus the member that nests the next level.
Json strip(const Json& item, const char* nesting) {
    if (!item.is_object()) return item;
    // Copy member by member: copying the whole item would copy the level below it too.
    Json out = Json::object();
    // Here key is a std::string, so this compares the characters and not the pointers.
    for (const auto& [key, value] : item.items())
        if (key != nesting) out[key] = value;
    return out;
}

Json stripped(const Json& list, const char* nesting) {
    Json out = Json::array();
    for (const auto& item : list) out.push_back(strip(item, nesting));
    return out;
}

// Compact output with non-ASCII text left as UTF-8. The replace handler matters because the
// default one throws on invalid UTF-8, and answer calls this outside its try block.
std::string dump(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Makes 16 random bytes into 32 hex digits, high half first: 0xaf becomes "af". It throws rather
// than hand out a predictable token.
std::string newToken() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("RAND_bytes failed");
    static const char* const digits = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

// These are compared with the request path exactly, case and spelling included, so a change here
// must match what clients send and what is passed to failOn.
const std::string kLogin = "/api/common/login/login";
const std::string kCourses = "/api/student/learning/getLearnningCourseList";
const std::string kModules = "/api/study/process/getProcessList";
const std::string kTopics = "/api/study/process/getTopicByModuleId";
const std::string kCells = "/api/study/process/getCellByTopicId";
const std::string kActivity = "/api/common/Directory/addCellActivity";

}  // namespace

// Returns the first header of that name when it was sent more than once; an absent header and an
// empty one look the same.
std::string RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sameText(key, name)) return value;
    return {};
}

// Unlike header, this compares names with case. The first of several equal fields wins.
std::string RecordedRequest::field(const std::string& name) const {
    for (const auto& [key, value] : form)
        if (key == name) return value;
    return {};
}

Fault Fault::stallFor(std::chrono::milliseconds ms) {
    Fault f = of(Kind::Stall);
    f.stall = ms;
    return f;
}

Fault Fault::reply(int status, std::string body, std::string contentType) {
    Fault f = of(Kind::Reply);
    f.status = status;
    f.body = std::move(body);
    f.contentType = std::move(contentType);
    return f;
}

Fault Fault::html500() {
    return reply(500,
                 "<!DOCTYPE html>\n<html><head><title>500 Internal Server Error</title></head>"
                 "<body><h1>Internal Server Error</h1><p>The server is busy, try again later."
                 "</p></body></html>\n",
                 "text/html; charset=utf-8");
}

// The target URL travels in body, which handle passes to set_redirect.
Fault Fault::redirect(std::string url) {
    Fault f = of(Kind::Redirect);
    f.status = 302;
    f.body = std::move(url);
    return f;
}

struct SimServer::Impl {
    // The first rule in the vector that matches a request is the one applied. A rule stays after
    // it has struck, until clearFaults.
    struct Rule {
        std::string path;
        int nth;
        Fault fault;
    };

    Certificates certs;

    // Guards the members from stopping to connections. It is not recursive, so code that holds it
    // must not call a SimServer method that locks it. The server, thread and port below are set by
    // start and stop without it.
    mutable std::mutex mutex;
    std::condition_variable wake;  // ends stalls when stopping
    bool stopping = false;
    // Never changed in place: setFixture swaps the pointer, and a request in progress keeps the
    // fixture it began with.
    std::shared_ptr<const Json> fixture;
    std::map<std::string, std::string> sessions;  // cookie value -> userName
    std::vector<Rule> rules;
    // Calls per path, counted for unknown paths too and whether or not a fault strikes.
    std::map<std::string, int> calls;
    std::vector<RecordedRequest> recorded;
    std::function<void(const RecordedRequest&)> recorder;
    std::map<const SSL*, int> open;    // connections past their handshake -> socket
    std::map<const SSL*, int> served;  // requests read on each open connection
    std::size_t connections = 0;

    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    // OpenSSL ex_data slots: the context points at its server, and a connection's
    // slot is set once its handshake is done so that SSL_free tells us it is gone.
    static int contextSlot() {
        // A function-local static reserves the index once for the whole process, even when several
        // servers start at once.
        static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return slot;
    }
    static int connectionSlot() {
        static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &onFreed);
        return slot;
    }

    static void onTlsInfo(const SSL* ssl, int where, int) {
        // OpenSSL can report a finished handshake more than once on a connection. A filled slot
        // means this one is already counted.
        if (!(where & SSL_CB_HANDSHAKE_DONE) || SSL_get_ex_data(ssl, connectionSlot())) return;
        auto* self = static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextSlot()));
        if (!self) return;
        SSL_set_ex_data(const_cast<SSL*>(ssl), connectionSlot(), self);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->open[ssl] = SSL_get_fd(ssl);
        ++self->connections;
    }

    // Runs in SSL_free, before httplib closes the socket: the descriptor is still ours.
    static void onFreed(void* parent, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
        // Null means the handshake never finished, so there is no entry to remove.
        if (!ptr) return;
        auto* self = static_cast<Impl*>(ptr);
        // This takes the mutex, so no connection may be freed, and no worker joined, by code that
        // holds it.
        std::lock_guard<std::mutex> lock(self->mutex);
        self->open.erase(static_cast<const SSL*>(parent));
        self->served.erase(static_cast<const SSL*>(parent));
    }

    void handle(const httplib::Request& req, httplib::Response& res, std::string body);
    void answer(const RecordedRequest& r, const std::vector<std::string>& tokens,
                httplib::Response& res);
    Json login(const Json& fx, const RecordedRequest& r, const std::vector<std::string>& tokens,
               httplib::Response& res);
};

// Does the bookkeeping under the lock, then carries out the fault or builds the reply without it.
// Drop, Reset, Reply and Redirect return before answer runs, so a login they strike opens no
// session; Stall and CutHalf go through the real answer.
void SimServer::Impl::handle(const httplib::Request& req, httplib::Response& res,
                             std::string body) {
    RecordedRequest r;
    r.path = req.path;
    for (const auto& [name, value] : req.headers) {
        // httplib adds the socket's addresses as pseudo headers; they were never sent.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT")
            continue;
        r.headers.emplace_back(name, value);
    }
    r.cookies = parseCookies(r.headers);
    r.form = parseForm(body);
    r.body = std::move(body);

    std::vector<std::string> tokens;
    // A client may send several cookies of this name. All are kept: the first with a live session
    // names the user, and a successful login ends them all.
    for (const auto& [name, value] : r.cookies)
        if (name == kCookie) tokens.push_back(value);

    bool faulty = false;
    Fault fault;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& token : tokens) {
            const auto it = sessions.find(token);
            if (it != sessions.end()) {
                r.user = it->second;
                break;
            }
        }
        // Counting, choosing the rule and recording share one locked section, so call numbers
        // agree with the order of the recorded requests.
        const int n = ++calls[r.path];
        // The counter rises on every request of a connection: the first gives 1 and is not reused,
        // the second gives 2 and is.
        const bool reused = req.ssl && ++served[req.ssl] > 1;
        for (const auto& rule : rules) {
            if (rule.path == r.path && (rule.nth == 0 || rule.nth == n) &&
                (reused || !rule.fault.reusedOnly)) {
                faulty = true;
                // Copied, because clearFaults or failOn may change the vector once the lock is
                // released.
                fault = rule.fault;
                break;
            }
        }
        recorded.push_back(r);
        // Called with the mutex held, so a recorder that calls a locking method of this server
        // would deadlock.
        if (recorder) recorder(recorded.back());
    }

    if (faulty) {
        switch (fault.kind) {
            case Fault::Kind::Drop:
                // Closing the socket under httplib makes its write fail, so not a
                // byte of the reply leaves.
                if (req.ssl) ::shutdown(SSL_get_fd(req.ssl), SHUT_RDWR);
                return;
            case Fault::Kind::Reset:
                // Disconnecting an established socket sends RST and leaves the
                // descriptor to httplib, whose write then fails.
                if (req.ssl) {
                    sockaddr unspecified{};
                    unspecified.sa_family = AF_UNSPEC;
                    ::connect(SSL_get_fd(req.ssl), &unspecified, sizeof unspecified);
                }
                return;
            case Fault::Kind::Reply:
                res.status = fault.status;
                res.set_content(fault.body, fault.contentType);
                return;
            case Fault::Kind::Redirect:
                res.set_redirect(fault.body, fault.status);
                return;
            case Fault::Kind::Stall: {
                std::unique_lock<std::mutex> lock(mutex);
                // The wait releases the mutex, so other requests go on meanwhile. The predicate
                // ignores spurious wakeups and returns at once if the server is already stopping.
                // Afterwards the normal answer is sent.
                wake.wait_for(lock, fault.stall, [this] { return stopping; });
                break;
            }
            case Fault::Kind::CutHalf:
                break;
        }
    }

    answer(r, tokens, res);

    if (faulty && fault.kind == Fault::Kind::CutHalf) {
        // Announce the whole length, send half, then fail: httplib drops the connection.
        auto full = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        // The header is taken out first because set_content_provider adds its own Content-Type,
        // and two would be sent otherwise.
        const std::string type = res.get_header_value("Content-Type");
        res.headers.erase("Content-Type");
        res.set_content_provider(full->size(), type,
                                 [full](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // For a body of 101 bytes the client is told 101 and gets 50.
                                     // The lambda shares ownership of the text because httplib
                                     // calls it after handle has returned.
                                     if (offset == 0) sink.write(full->data(), full->size() / 2);
                                     return false;
                                 });
    }
}

// Chooses the reply by path. Unknown paths get 404 even without a login; after that, everything
// but the login itself needs r.user. That was settled in handle, so forgetting sessions during a
// stall does not affect a request already under way.
void SimServer::Impl::answer(const RecordedRequest& r, const std::vector<std::string>& tokens,
                             httplib::Response& res) {
    std::shared_ptr<const Json> fx;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only the pointer is copied under the lock. The local fx then keeps the JSON alive for
        // the references and pointers taken into it below.
        fx = fixture;
    }
    const Json& courses = arrayAt(*fx, "courses");
    // Looked up only in the branches that need it; null when no course has the requested id.
    const auto course = [&] { return findBy(courses, "courseOpenId", r.field("courseOpenId")); };

    Json reply;
    res.status = 200;
    try {
        if (r.path != kLogin && r.path != kCourses && r.path != kModules && r.path != kTopics &&
            r.path != kCells && r.path != kActivity) {
            res.status = 404;
            reply = {{"code", 404}, {"msg", "not found"}};
        } else if (r.path == kLogin) {
            reply = login(*fx, r, tokens, res);
        } else if (r.user.empty()) {
            // Refusals of this kind keep HTTP status 200 and differ only in the code member.
            reply = {{"code", -100}, {"msg", "请先登录"}};
        } else if (r.path == kCourses) {
            Json list = Json::array();
            // The session may outlive its user when the fixture is replaced; the list is then
            // empty and the code still 1.
            if (const Json* user = findBy(arrayAt(*fx, "users"), "userName", r.user)) {
                // Every reference lists each fixture course with that id.
                for (const auto& ref : arrayAt(*user, "courses"))
                    for (const auto& c : courses)
                        if (c.is_object() && c.contains("courseOpenId") &&
                            text(c.at("courseOpenId")) == text(ref))
                            list.push_back(strip(c, "modules"));
            }
            reply = {{"code", 1}, {"courseList", list}};
        } else if (r.path == kModules) {
            // An unknown course gives an empty moduleList, not an error.
            const Json* c = course();
            reply = {
                {"code", 1},
                {"progress",
                 {{"moduleList", c ? stripped(arrayAt(*c, "modules"), "topics") : Json::array()}}}};
        } else if (r.path == kTopics) {
            // Stays empty when either the course or the module is not found.
            Json list = Json::array();
            if (const Json* c = course())
                if (const Json* m = findBy(arrayAt(*c, "modules"), "id", r.field("moduleId")))
                    list = stripped(arrayAt(*m, "topics"), "cells");
            reply = {{"code", 1}, {"topicList", list}};
        } else if (r.path == kCells) {
            Json list = Json::array();
            if (const Json* c = course()) {
                // The request is matched by topic alone, so every module of the course is searched
                // and the first topic with that id wins. Its cells go out whole, with nothing
                // stripped.
                for (const auto& m : arrayAt(*c, "modules")) {
                    if (const Json* t = findBy(arrayAt(m, "topics"), "id", r.field("topicId"))) {
                        list = arrayAt(*t, "cells");
                        break;
                    }
                }
            }
            reply = {{"code", 1}, {"cellList", list}};
        } else {
            // What remains is kActivity. It changes no state here; its only trace is the recorded
            // request.
            reply = {{"code", 1}, {"msg", "操作成功"}};
        }
    } catch (const std::exception& e) {
        // Only a fixture of a shape we never meant to serve gets here.
        res.status = 500;
        reply = {{"code", 500}, {"msg", std::string("fixture error: ") + e.what()}};
    }
    res.set_content(dump(reply), kJson);
}

// Checks the user name, then the password, then the fixture's loginCode. Each refusal returns
// before the session map is touched, so a failed login leaves an existing session alive.
Json SimServer::Impl::login(const Json& fx, const RecordedRequest& r,
                            const std::vector<std::string>& tokens, httplib::Response& res) {
    const Json* user = findBy(arrayAt(fx, "users"), "userName", r.field("userName"));
    if (!user) return {{"code", -1}, {"msg", "用户不存在"}};
    if (!user->contains("userPwd") || text(user->at("userPwd")) != r.field("userPwd"))
        return {{"code", -2}, {"msg", "密码错误"}};
    // Lets the fixture refuse a correct password: a loginCode of 5 without a loginMsg answers code
    // 5 with the default message. The comparison is by JSON type too, so the string "1" counts as
    // a refusal.
    if (user->contains("loginCode") && user->at("loginCode") != 1) {
        const Json msg = valueAt(*user, "loginMsg");
        return {{"code", user->at("loginCode")}, {"msg", msg.is_string() ? msg : Json("登录失败")}};
    }

    const std::string token = newToken();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Logging in again replaces the sessions the client presented, so its old cookies stop
        // working.
        for (const auto& old : tokens) sessions.erase(old);
        // Stored as text so that findBy can match it later even if the fixture holds a number.
        sessions[token] = text(user->at("userName"));
    }
    res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; Secure");
    return {{"code", 1},
            {"userId", valueAt(*user, "userId")},
            {"userName", valueAt(*user, "userName")},
            {"displayName", valueAt(*user, "displayName")},
            {"msg", "登录成功"}};
}

SimServer::SimServer(nlohmann::ordered_json fixture, Certificates certs) : d(new Impl) {
    d->certs = std::move(certs);
    d->fixture = std::make_shared<const Json>(std::move(fixture));
}

SimServer::~SimServer() {
    stop();
}

// Returns false when already started, or when the certificate, key or port cannot be used.
// d->server is set only at the end, so a failed start can be tried again.
bool SimServer::start(int port) {
    if (d->server) return false;

    // A length of -1 makes OpenSSL read up to the terminating NUL. The BIO only refers to the
    // text, which must outlive it.
    BIO* certBio = BIO_new_mem_buf(d->certs.certPem.data(), -1);
    BIO* keyBio = BIO_new_mem_buf(d->certs.keyPem.data(), -1);
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO_free(keyBio);
    std::unique_ptr<httplib::SSLServer> server;
    if (cert && key) server = std::make_unique<httplib::SSLServer>(cert, key);  // takes copies
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!server || !server->is_valid()) return false;

    // Both must be set before the server listens, or the first handshakes would go unnoticed and
    // stop could not end those connections.
    SSL_CTX_set_ex_data(server->ssl_context(), Impl::contextSlot(), d.get());
    SSL_CTX_set_info_callback(server->ssl_context(), &Impl::onTlsInfo);
    // Without nodelay every reply waits ~40 ms for a delayed ACK; the defaults
    // would also close a keep-alive connection every 5 requests or 5 idle seconds.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(100000);
    server->set_keep_alive_timeout(600);
    // Idle keep-alive connections each hold a worker.
    server->new_task_queue = [] { return new httplib::ThreadPool(32); };

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        d->handle(req, res, req.body);
    };
    // Reading the body ourselves: httplib refuses form bodies over 8 KiB.
    auto reading = [this](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
        std::string body;
        // Without a length a request has no body; httplib would wait for the
        // connection to close instead. One whose body never came whole (its
        // client died or gave up while sending) asked for nothing: not recorded.
        if ((req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) &&
            !reader([&body](const char* data, std::size_t size) {
                body.append(data, size);
                return true;
            }))
            return;
        d->handle(req, res, std::move(body));
    };
    // The pattern matches every path, so unknown ones also reach handle and are recorded before
    // they get their 404.
    server->Post(".*", reading).Put(".*", reading).Patch(".*", reading).Delete(".*", reading);
    server->Get(".*", handler).Options(".*", handler);

    const int bound = port == 0 ? server->bind_to_any_port("127.0.0.1")
                                : (server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return false;

    {
        // Only the call counts start afresh. Sessions, fault rules, recorded requests and the
        // connection total carry over from an earlier run.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = false;
        d->calls.clear();
    }
    d->port = bound;
    // Set when the listening call returns, so that the wait below also ends if it returns before
    // is_running was ever seen true. It is shared because the thread may still write it after
    // start has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    httplib::SSLServer* s = server.get();
    d->thread = std::thread([s, done] {
        s->listen_after_bind();
        *done = true;
    });
    // stop() is a no-op until the accept loop runs, so wait for it.
    while (!s->is_running() && !*done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The raw pointer in the thread stays valid, since the move changes the owner and not the
    // object, and stop joins before it destroys it.
    d->server = std::move(server);
    return true;
}

// Does nothing unless the server is started, so the destructor may call it after an explicit stop.
// The order counts: wake the stalled requests, stop accepting, cut open connections, then join.
void SimServer::stop() {
    if (!d->server) return;
    {
        // Set under the mutex so that a stall about to wait cannot miss the notification.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->server->stop();
    {
        // A connection idling in keep-alive would otherwise hold its worker
        // (and so this join) until the keep-alive timeout.
        std::lock_guard<std::mutex> lock(d->mutex);
        // While the lock is held, onFreed cannot finish, so httplib cannot yet close these sockets
        // and no number here can have passed to another file. Shutting down makes the blocked
        // reads return and leaves closing to httplib.
        for (const auto& [ssl, fd] : d->open) ::shutdown(fd, SHUT_RDWR);
    }
    // Must come after the lock is released: the ending workers free their connections, and onFreed
    // needs the mutex.
    d->thread.join();
    d->server.reset();
}

int SimServer::port() const {
    // 0 before the first successful start; after stop it still gives the last port.
    return d->port;
}

std::string SimServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(d->port);
}

const std::string& SimServer::caPem() const {
    // The reference is valid as long as this object.
    return d->certs.caPem;
}

void SimServer::setFixture(nlohmann::ordered_json fixture) {
    // Built before the lock is taken, so requests wait only for the pointer swap. Sessions are
    // kept.
    auto next = std::make_shared<const Json>(std::move(fixture));
    std::lock_guard<std::mutex> lock(d->mutex);
    d->fixture = std::move(next);
}

// Calls made before the rule was added count as well: after three calls of a path, nth 4 strikes
// the next one.
void SimServer::failOn(const std::string& path, int nth, Fault fault) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.push_back({path, nth, std::move(fault)});
}

void SimServer::clearFaults() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->rules.clear();
}

void SimServer::forgetSessions() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->sessions.clear();
}

std::vector<RecordedRequest> SimServer::requests() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    // A copy, so the caller can read it while requests keep arriving.
    return d->recorded;
}

std::vector<RecordedRequest> SimServer::requests(const std::string& path) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : d->recorded)
        if (r.path == path) out.push_back(r);
    return out;
}

void SimServer::clearRequests() {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recorded.clear();
    // With the counts back at 0, an nth rule can strike again: one for call 2 hits the second call
    // after this.
    d->calls.clear();
}

std::size_t SimServer::connections() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    // Counts finished handshakes and never goes down when connections close.
    return d->connections;
}

// Replaces any earlier recorder; an empty function turns recording calls off, since handle tests
// it first.
void SimServer::setRecorder(std::function<void(const RecordedRequest&)> recorder) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->recorder = std::move(recorder);
}

}  // namespace sim
