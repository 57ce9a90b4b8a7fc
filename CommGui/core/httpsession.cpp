#include "httpsession.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <QTextCodec>

namespace {

const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/72.0.3626.119 Safari/537.36";

// Replies are small JSON objects; anything this large is not one of them.
constexpr size_t kMaxReplyBytes = 16 * 1024 * 1024;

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

// Called by curl during a transfer, about once a second even while it waits.
int checkAbort(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

RequestFailure failureOf(CURLcode rc, bool tooLarge) {
    if (tooLarge) return RequestFailure::NotThePlatform;
    switch (rc) {
        case CURLE_OK:
            return RequestFailure::None;
        case CURLE_OPERATION_TIMEDOUT:
            return RequestFailure::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return RequestFailure::Certificate;
        case CURLE_ABORTED_BY_CALLBACK:
            return RequestFailure::Aborted;
        default:
            return RequestFailure::NoConnection;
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

Endpoint Endpoint::fromBuild() {
    return Endpoint{BRISVANE_API_ORIGIN, BRISVANE_SITE_ORIGIN, BRISVANE_CA_BUNDLE, ""};
}

HttpSession::HttpSession(Endpoint endpoint, TimeLimits timeLimits) : ep(std::move(endpoint)) {
    curlGlobalInit();
    curl = curl_easy_init();
    if (!curl) throw QuorvelError("curl_easy_init failed");
    CURL* h = static_cast<CURL*>(curl);

    headers = curl_slist_append(headers, ("Origin: " + ep.siteOrigin).c_str());
    headers = curl_slist_append(headers, ("Referer: " + ep.siteOrigin + "/").c_str());
    headers = curl_slist_append(headers, (std::string("User-Agent: ") + kUserAgent).c_str());
    headers = curl_slist_append(headers, "X-Requested-With: XMLHttpRequest");
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");

    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &aborting);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    if (!ep.caPem.empty()) {
        curl_blob blob{const_cast<char*>(ep.caPem.data()), ep.caPem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    } else if (!ep.caFile.empty()) {
        curl_easy_setopt(h, CURLOPT_CAINFO, ep.caFile.c_str());
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    setTimeLimits(timeLimits);
}

HttpSession::~HttpSession() {
    curl_easy_cleanup(static_cast<CURL*>(curl));
    curl_slist_free_all(headers);
}

void HttpSession::setTimeLimits(TimeLimits timeLimits) {
    std::lock_guard<std::mutex> lock(mutex);
    CURL* h = static_cast<CURL*>(curl);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeLimits.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimits.total.count()));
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

std::string HttpSession::perform(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex);
    CURL* h = static_cast<CURL*>(curl);
    if (aborting) {
        failure = RequestFailure::Aborted;
        throw QuorvelError("request " + path + " not sent: the run is stopping");
    }
    Reply reply;
    char error[CURL_ERROR_SIZE] = {};
    const std::string url = ep.apiOrigin + path;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);

    long made = 0;
    if (curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK) connects += made;
    failure = failureOf(rc, reply.tooLarge);
    if (rc != CURLE_OK) {
        std::string why = reply.tooLarge ? "reply larger than 16 MiB"
                          : error[0]     ? error
                                         : curl_easy_strerror(rc);
        throw QuorvelError("request " + path + " failed: " + why);
    }
    char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return toUtf8(std::move(reply.body), charsetOf(contentType));
}

std::string HttpSession::postText(const std::string& path, const FormFields& fields) {
    return perform(path, encodeForm(fields));
}

Json HttpSession::post(const std::string& path, const FormFields& fields) {
    return parseReply(path, postText(path, fields));
}

Json HttpSession::parseReply(const std::string& path, const std::string& text) {
    if (!jsonDepthWithin(text)) throw QuorvelError("reply of " + path + " is nested too deeply");
    Json reply = Json::parse(text, nullptr, false);
    if (reply.is_discarded()) throw QuorvelError("reply of " + path + " is not JSON");
    if (!reply.is_object()) throw QuorvelError("reply of " + path + " is not a JSON object");
    return reply;
}
