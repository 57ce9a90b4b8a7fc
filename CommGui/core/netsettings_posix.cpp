#include "netsettings.h"

// libcurl itself takes the proxy from https_proxy (or all_proxy) and its
// exceptions from no_proxy, as every command-line tool here does; OpenSSL
// checks no revocation online, so there is nothing to bound.
std::string sessionProxyFor(const std::string&) {
    return {};
}

void applyNetworkSettings(CURL*, const std::string&) {}

std::string systemProxyFor(const std::string&) {
    return {};
}
