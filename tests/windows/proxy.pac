// The proxy auto-config script of tst_systemproxy: one host through a proxy
// (which need not be there: only the lookup is tested), the rest direct.
function FindProxyForURL(url, host) {
    if (host == "pac.example.test") return "PROXY 127.0.0.1:3129";
    return "DIRECT";
}
