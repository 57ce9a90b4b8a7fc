#include "netsettings.h"

std::optional<QuorvelError::Kind> proxyFailure(CURL* handle, CURLcode rc, const std::string& url) {
    using Kind = QuorvelError::Kind;
    if (rc == CURLE_OK) return std::nullopt;
    if (rc == CURLE_COULDNT_RESOLVE_PROXY) return Kind::Proxy;
    // The proxy's answer to this transfer's CONNECT; 0 when it made none (a
    // reused tunnel, or no proxy), 200 when the tunnel was made.
    long answer = 0;
    curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &answer);
    if (answer == 407) return Kind::ProxyAuth;
    if (answer >= 300) return Kind::Proxy;
    // Connecting is connecting to the proxy when there is one. Only a proxy
    // of the system's is known here; libcurl's from the environment, the
    // user's own, is named in the message.
    if (rc == CURLE_COULDNT_CONNECT && !systemProxyFor(url).empty()) return Kind::Proxy;
    return std::nullopt;
}
