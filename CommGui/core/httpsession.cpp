#include "httpsession.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <QTextCodec>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "httpsession_p.h"
#include "netsettings.h"
#include "runstop.h"

namespace {

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/72.0.3626.119 Safari/537.36";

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

// One transfer of h through multi, waited for: the session's requests all go
// through its multi handle, so that they share one set of connections.
CURLcode performIn(CURLM* multi, CURL* h) {
    if (curl_multi_add_handle(multi, h) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode rc = CURLE_OK;
    for (bool done = false; !done;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE || message->easy_handle != h) continue;
            rc = message->data.result;
            done = true;
        }
        if (!done) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi, h);
    return rc;
}

}  // namespace

void HttpSession::Handle::addHeader(const std::string& line) {
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (!list) throw std::bad_alloc();
    headers.release();
    headers.reset(list);
}

namespace curlsession {

size_t collect(char* data, size_t size, size_t count, void* userdata) {
    auto* reply = static_cast<Reply*>(userdata);
    const size_t n = size * count;
    reply->batchFull = reply->batchBytes && *reply->batchBytes + n > kMaxBatchBytes;
    if (reply->body.size() + n > kMaxReplyBytes || reply->batchFull) {
        reply->tooLarge = true;
        return 0;  // makes curl abort the transfer
    }
    reply->body.append(data, n);
    if (reply->batchBytes) *reply->batchBytes += n;
    return n;
}

int checkStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return stop && static_cast<const RunStop*>(stop)->requested() ? 1 : 0;
}

void configure(CURL* h, const Endpoint& ep, curl_slist* headers, CURLSH* share,
               const std::string& proxy) {
    curl_easy_setopt(h, CURLOPT_SHARE, share);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine, in the share
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkStop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    if (!ep.caPem.empty()) {
        curl_blob blob{const_cast<char*>(ep.caPem.data()), ep.caPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    } else if (!ep.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ep.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    applyNetworkSettings(h, proxy);
}

QuorvelError failureOf(CURL* h, const std::string& url, const std::string& path, CURLcode rc,
                       const Reply& reply, const char* error, bool sent) {
    const auto mib = [](size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; };
    const std::string why =
        reply.tooLarge
            ? (reply.batchFull
                   ? "replies of one level larger than " + mib(kMaxBatchBytes) + " together"
                   : "reply larger than " + mib(kMaxReplyBytes))
        : rc == CURLE_SEND_FAIL_REWIND
            ? "the connection broke off after the request was sent, before any reply"
        : error && error[0] ? error
                            : curl_easy_strerror(rc);
    const QuorvelError::Kind kind =
        proxyFailure(h, rc, url).value_or(kindOf(rc, reply.tooLarge, sent));
    return QuorvelError(kind, "request " + path + " failed: " + why);
}

std::string textOf(CURL* h, Reply&& reply) {
    char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return toUtf8(std::move(reply.body), charsetOf(contentType));
}

}  // namespace curlsession

using namespace curlsession;

HttpSession::HttpSession(Endpoint endpoint, TimeLimits timeLimits)
    : ep(std::move(endpoint)),
      limits(timeLimits),
      handle((curlGlobalInit(), std::make_unique<Handle>())) {
    CURL* h = handle->curl.get();
    CURLSH* share = handle->share.get();
    if (!h || !share || !handle->multi) throw std::bad_alloc();

    handle->addHeader("Origin: " + ep.siteOrigin);
    handle->addHeader("Referer: " + ep.siteOrigin + "/");
    handle->addHeader(std::string("User-Agent: ") + kUserAgent);
    handle->addHeader("X-Requested-With: XMLHttpRequest");
    handle->addHeader("Content-Type: application/x-www-form-urlencoded");
    handle->addHeader("Expect:");

    // One login for every handle: the cookies, TLS sessions and names are the
    // session's, whichever handle uses them; its connections are the multi
    // handle's, through which every request goes. One thread at a time uses
    // the session (its mutex), so the share needs no locks.
    for (curl_lock_data data :
         {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS})
        curl_share_setopt(share, CURLSHOPT_SHARE, data);
    // At most what a browser opens to one host.
    curl_multi_setopt(handle->multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, kPoolConnections);
    curl_multi_setopt(handle->multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, kPoolConnections);
    // Kept open between levels and for the posts, however few handles run.
    curl_multi_setopt(handle->multi.get(), CURLMOPT_MAXCONNECTS, kPoolConnections);
    handle->proxy = sessionProxyFor(ep.apiOrigin);
    configure(h, ep, handle->headers.get(), share, handle->proxy);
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
    const CURLcode rc = performIn(handle->multi.get(), h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);

    long made = 0;
    if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) connects += made;
    if (rc != CURLE_OK) {
        long requestBytes = 0;
        curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &requestBytes);
        // Of a post, what counts is its body: without it nothing can be made.
        throw failureOf(h, url, path, rc, reply, error, postOnce ? once.read : requestBytes > 0);
    }
    return textOf(h, std::move(reply));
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
