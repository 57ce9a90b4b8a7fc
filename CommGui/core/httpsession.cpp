#include "httpsession.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "netsettings.h"
#include "runstop.h"

namespace {

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/72.0.3626.119 Safari/537.36";

// Replies are small JSON objects, a few KB a topic; anything this large is
// not one of them. Parsed, a reply takes some 20 to 60 times its size.
constexpr size_t kMaxReplyBytes = 4 * 1024 * 1024;

struct Reply {
    std::string body;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* userdata) {
    auto* reply = static_cast<Reply*>(userdata);
    const size_t n = size * count;
    if (reply->body.size() + n > kMaxReplyBytes) {
        reply->tooLarge = true;
        return 0;  // makes curl abort the transfer
    }
    reply->body.append(data, n);
    return n;
}

// A post's body, handed to curl once. curl sends a body again by itself when a
// reused connection dies before the reply; a body it cannot rewind makes it
// fail instead, since the platform may already have made the post.
struct OnceBody {
    const std::string& text;
    size_t offset = 0;
    bool read = false;  // whether curl has taken any of it, on any connection
};

size_t readBody(char* buffer, size_t size, size_t count, void* userdata) {
    auto* body = static_cast<OnceBody*>(userdata);
    const size_t n = std::min(size * count, body->text.size() - body->offset);
    std::memcpy(buffer, body->text.data() + body->offset, n);
    body->offset += n;
    body->read = true;
    return n;
}

// Only a body not yet taken may start again: nothing of it went out.
int seekBody(void* userdata, curl_off_t offset, int origin) {
    const auto* body = static_cast<const OnceBody*>(userdata);
    return offset == 0 && origin == SEEK_SET && !body->read ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Called by curl during a transfer, about once a second even while it waits.
int checkStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return stop && static_cast<const RunStop*>(stop)->requested() ? 1 : 0;
}

// sent: whether any byte of the request went out, on any connection curl
// tried. Before that the platform cannot have acted on it, so it may be sent
// again whatever it does; after it, a failure to connect again leaves the
// first connection's outcome unknown.
QuorvelError::Kind kindOf(CURLcode rc, bool tooLarge, bool sent) {
    using Kind = QuorvelError::Kind;
    if (tooLarge) return Kind::NotThePlatform;
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
            return sent ? Kind::NoConnection : Kind::Unreachable;
        case CURLE_SEND_FAIL_REWIND:  // a post's body went out and its connection died
            return Kind::NoConnection;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
            return sent ? Kind::NoConnection : Kind::Unreachable;
        case CURLE_OPERATION_TIMEDOUT:
            return sent ? Kind::TimedOut : Kind::Unreachable;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return Kind::Certificate;
        case CURLE_ABORTED_BY_CALLBACK:
            return Kind::Aborted;
        default:
            return Kind::NoConnection;
    }
}

void curlGlobalInit() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)rc;
}

// The charset named in a Content-Type value, lower-cased; "" when none.
std::string charsetOf(const char* contentType) {
    if (!contentType) return {};
    const QString type = QString::fromLatin1(contentType).toLower();
    const int at = type.indexOf(QLatin1String("charset="));
    if (at < 0) return {};
    QString cs = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
    cs.remove(QLatin1Char('"'));
    return cs.toStdString();
}

std::string toUtf8(std::string body, const std::string& charset) {
    if (charset.empty() || charset == "utf-8" || charset == "utf8") return body;
    QTextCodec* codec = QTextCodec::codecForName(QByteArray::fromStdString(charset));
    if (!codec) return body;  // unknown charset: try it as UTF-8
    return codec->toUnicode(QByteArray::fromStdString(body)).toStdString();
}

}  // namespace

// Members go in reverse: the handle that uses the header list before the list.
struct HttpSession::Handle {
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr,
                                                                        curl_slist_free_all};
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl{curl_easy_init(), curl_easy_cleanup};

    void addHeader(const std::string& line) {
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (!list) throw std::bad_alloc();
        headers.release();
        headers.reset(list);
    }
};

HttpSession::HttpSession(Endpoint endpoint, TimeLimits timeLimits)
    : ep(std::move(endpoint)),
      limits(timeLimits),
      handle((curlGlobalInit(), std::make_unique<Handle>())) {
    CURL* h = handle->curl.get();
    if (!h) throw std::bad_alloc();

    handle->addHeader("Origin: " + ep.siteOrigin);
    handle->addHeader("Referer: " + ep.siteOrigin + "/");
    handle->addHeader(std::string("User-Agent: ") + kUserAgent);
    handle->addHeader("X-Requested-With: XMLHttpRequest");
    handle->addHeader("Content-Type: application/x-www-form-urlencoded");
    handle->addHeader("Expect:");

    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle->headers.get());
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (!ep.caPem.empty()) {
        curl_blob blob{const_cast<char*>(ep.caPem.data()), ep.caPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    } else if (!ep.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ep.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    applyNetworkSettings(h, ep.apiOrigin);
    setTimeLimits(timeLimits);
}

HttpSession::~HttpSession() = default;

void HttpSession::setTimeLimits(TimeLimits timeLimits) {
    std::lock_guard<std::mutex> lock(mutex);
    limits = timeLimits;
    curl_easy_setopt(handle->curl.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(timeLimits.connect.count()));
}

long HttpSession::connectionsMade() const {
    std::lock_guard<std::mutex> lock(mutex);
    return connects;
}

std::string HttpSession::encodeForm(const FormFields& fields) {
    std::string body;
    auto escape = [](const std::string& s) {
        char* e = curl_easy_escape(nullptr, s.data(), static_cast<int>(s.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    };
    for (const auto& [key, value] : fields) {
        if (!body.empty()) body += '&';
        body += escape(key) + '=' + escape(value);
    }
    return body;
}

std::string HttpSession::postText(const std::string& path, const FormFields& fields,
                                  const RunStop* stop, Waiter waiter, SendMode mode) {
    const std::string body = encodeForm(fields);
    std::lock_guard<std::mutex> lock(mutex);
    CURL* h = handle->curl.get();
    if (stop && stop->requested())
        throw QuorvelError(QuorvelError::Kind::Aborted,
                           "request " + path + " not sent: the run is stopping");
    Reply reply;
    char error[CURL_ERROR_SIZE] = {};
    const std::string url = ep.apiOrigin + path;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    OnceBody once{body};
    const bool postOnce = mode == SendMode::PostOnce;
    // A read's body stays with curl, which may send it again; a post's is read once.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, postOnce ? nullptr : body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, postOnce ? readBody : nullptr);
    curl_easy_setopt(h, CURLOPT_READDATA, postOnce ? &once : nullptr);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, postOnce ? seekBody : nullptr);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, postOnce ? &once : nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<RunStop*>(stop));
    const auto limit =
        waiter == Waiter::User ? std::min(limits.total, limits.waited) : limits.total;
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);

    long made = 0;
    if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) connects += made;
    if (rc != CURLE_OK) {
        long requestBytes = 0;
        curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes);
        std::string why = reply.tooLarge                 ? "reply larger than 4 MiB"
                          : rc == CURLE_SEND_FAIL_REWIND ? "the connection broke off after the "
                                                           "request was sent, before any reply"
                          : error[0]                     ? error
                                                         : curl_easy_strerror(rc);
        // Of a post, what counts is its body: without it nothing can be made.
        const bool sent = postOnce ? once.read : requestBytes > 0;
        const QuorvelError::Kind kind =
            proxyFailure(h, rc, url).value_or(kindOf(rc, reply.tooLarge, sent));
        throw QuorvelError(kind, "request " + path + " failed: " + why);
    }
    char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return toUtf8(std::move(reply.body), charsetOf(contentType));
}

Json HttpSession::parseReply(const std::string& path, const std::string& text) {
    const auto fail = [&](const std::string& why) {
        return QuorvelError(QuorvelError::Kind::NotThePlatform, "reply of " + path + " " + why);
    };
    Result<Json> reply = readJson(text, QuorvelError::Kind::NotThePlatform);
    if (!reply) throw fail(utf8(reply.failure().message));
    if (!reply->is_object()) throw fail("is not a JSON object");
    return std::move(reply.value());
}
