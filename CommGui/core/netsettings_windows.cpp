// Without winsock.h, which would clash with the winsock2.h of curl.h.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winhttp.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "log.h"
#include "netsettings.h"

// libcurl on Windows knows only the https_proxy variable, which nobody sets
// there: the user's proxy is in Internet Options, read here as Windows' own
// programs read it.
namespace {

QString text(const wchar_t* s) {
    return s ? QString::fromWCharArray(s) : QString();
}

// The current user's Internet Options; WinHTTP hands out its strings to be
// freed with GlobalFree.
struct UserSettings {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};

    UserSettings() {
        if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) config = {};
    }
    ~UserSettings() {
        for (wchar_t* s : {config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass})
            if (s) GlobalFree(s);
    }
    UserSettings(const UserSettings&) = delete;
    UserSettings& operator=(const UserSettings&) = delete;
};

QString withScheme(const QString& server, const char* scheme) {
    return server.contains(QLatin1String("://")) ? server
                                                 : QStringLiteral("%1://%2").arg(scheme, server);
}

// The proxy for an https URL in a WinINet proxy list: a plain "host:port"
// serves every scheme; among "scheme=host:port" entries the https one does,
// else a SOCKS one (version 4, as WinINet speaks it).
QString httpsProxyOf(const QString& list) {
    static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
    QString plain, socks;
    for (const QString& entry : list.split(separators, Qt::SkipEmptyParts)) {
        const int eq = entry.indexOf(QLatin1Char('='));
        const QString scheme = eq < 0 ? QString() : entry.left(eq).toLower();
        const QString server = entry.mid(eq + 1);
        if (server.isEmpty()) continue;
        if (scheme == QLatin1String("https")) return withScheme(server, "http");
        if (eq < 0 && plain.isEmpty()) plain = server;
        if (scheme == QLatin1String("socks") && socks.isEmpty()) socks = server;
    }
    if (!plain.isEmpty()) return withScheme(plain, "http");
    return socks.isEmpty() ? QString() : withScheme(socks, "socks4");
}

// A WinINet exception: '*' stands for any run of characters.
bool wildcardMatch(const QString& pattern, const QString& s) {
    int p = 0, t = 0, star = -1, resume = 0;
    while (t < s.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == s[t]) {
            ++p;
            ++t;
        } else if (star >= 0) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
    return p == pattern.size();
}

bool isLoopback(const QString& host) {
    return host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")) ||
           host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

// Whether the exceptions of the manual proxy ("Do not use the proxy server
// for addresses beginning with", ProxyOverride) send url direct: "<local>"
// for names without a dot, wildcards with an optional scheme and port. The
// computer itself is always direct, as in Windows and Chrome, unless the list
// says "<-loopback>".
bool bypassed(const QUrl& url, const QString& list) {
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    static const QRegularExpression withPort(QStringLiteral("^(\\[[^\\]]*\\]|[^:]*):(\\d+)$"));
    const QString host = url.host().toLower();
    bool loopback = true;
    for (QString entry : list.toLower().split(separators, Qt::SkipEmptyParts)) {
        if (entry == QLatin1String("<-loopback>")) {
            loopback = false;
            continue;
        }
        if (entry == QLatin1String("<local>")) {
            if (!host.contains(QLatin1Char('.')) && !host.contains(QLatin1Char(':'))) return true;
            continue;
        }
        const int scheme = entry.indexOf(QLatin1String("://"));
        if (scheme >= 0) {
            if (entry.left(scheme) != url.scheme()) continue;
            entry = entry.mid(scheme + 3);
        }
        const QRegularExpressionMatch port = withPort.match(entry);
        if (port.hasMatch()) {
            if (port.captured(2).toInt() != url.port(443)) continue;
            entry = port.captured(1);
        }
        entry.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        if (wildcardMatch(entry, host)) return true;
    }
    return loopback && isLoopback(host);
}

// WinHTTP keeps what detection and a configuration script found with its
// session, so one session serves every lookup of the process.
HINTERNET autoProxySession() {
    static const HINTERNET session = [] {
        const HINTERNET opened = WinHttpOpen(L"Brisvane", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
        // Windows fetches the script with the session's limits; the caller
        // waits meanwhile, and the login waits 20 s at most.
        if (opened) WinHttpSetTimeouts(opened, 5000, 5000, 5000, 5000);
        return opened;
    }();
    return session;
}

// What automatic detection (WPAD) or the configuration script (PAC) says for
// url: a proxy, or "" for direct; nothing when neither gave an answer.
std::optional<QString> autoProxyOf(const QString& url,
                                   const WINHTTP_CURRENT_USER_IE_PROXY_CONFIG& settings) {
    const HINTERNET session = autoProxySession();
    if (!session) return std::nullopt;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.fAutoDetect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (settings.lpszAutoConfigUrl) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    const std::wstring target = url.toStdWString();
    if (!WinHttpGetProxyForUrl(session, target.c_str(), &options, &info)) return std::nullopt;
    const QString proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                              ? httpsProxyOf(text(info.lpszProxy))
                              : QString();
    if (info.lpszProxy) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
    return proxy;
}

}  // namespace

std::string systemProxyFor(const std::string& url) {
    const QString target = QString::fromStdString(url);
    const UserSettings user;
    if (user.config.fAutoDetect || user.config.lpszAutoConfigUrl)
        if (const std::optional<QString> found = autoProxyOf(target, user.config))
            return found->toStdString();
    // The manual proxy, also where detection and the script found nothing,
    // as Windows' own programs fall back to it.
    if (user.config.lpszProxy && !bypassed(QUrl(target), text(user.config.lpszProxyBypass)))
        return httpsProxyOf(text(user.config.lpszProxy)).toStdString();
    return {};
}

std::string sessionProxyFor(const std::string& url) {
    const std::string proxy = systemProxyFor(url);
    if (!proxy.empty())
        Log::line(QStringLiteral("网络：经系统设置的代理服务器 %1 连接 %2")
                      .arg(QString::fromStdString(proxy), QString::fromStdString(url)));
    return proxy;
}

void applyNetworkSettings(CURL* handle, const std::string& proxy) {
    if (!proxy.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
        // A proxy that asks who is there gets the Windows account's own
        // answer (Kerberos or NTLM, through SSPI), as the system's programs
        // give it; never a password typed here.
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
        curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, ":");
    }
    // No online revocation check, as Chrome makes none. Schannel fetches the
    // revocation lists inside the handshake, which nothing here can cut
    // short: where a firewall lets only the platform through, the fetch waits
    // out Windows' own limits (15 s a list by default), and under Wine it
    // never ended, libcurl's best-effort mode included; the window waits with
    // it. Certificates and host names are still verified.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NO_REVOKE));
    curl_easy_setopt(handle, CURLOPT_PROXY_SSL_OPTIONS, long(CURLSSLOPT_NO_REVOKE));
}
