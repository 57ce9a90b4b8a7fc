// What a connection to the platform takes from the system it runs on: the
// user's proxy, and how the certificate's revocation is checked. Applied to
// every easy handle before its first transfer.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

#include "error.h"

// The proxy a session uses for url: systemProxyFor's, said in the log when
// there is one. Asked once a session, for all of its handles.
std::string sessionProxyFor(const std::string& url);
// Sets on handle that proxy (none: "") and the TLS options. On Windows the
// proxy is the user's (Internet Options: the manual proxy and its exceptions,
// or automatic detection and configuration scripts); elsewhere libcurl keeps
// its environment variables (https_proxy, no_proxy).
void applyNetworkSettings(CURL* handle, const std::string& proxy);

// The proxy that the system's settings name for url, as libcurl takes it
// ("http://host:port", "socks4://host:port"); "" when they name none, so
// that the connection goes direct or as libcurl's environment says.
std::string systemProxyFor(const std::string& url);

// Of a transfer on such a handle that failed with rc: Proxy when the proxy
// could not be reached or refused the tunnel to the platform, ProxyAuth when
// it asked for a password; nothing when the proxy was not the cause. Either
// way no byte of the request reached the platform.
std::optional<QuorvelError::Kind> proxyFailure(CURL* handle, CURLcode rc, const std::string& url);
