// The user's proxy settings of Windows (Internet Options, kept in the current
// user's registry) as the client takes them: the proxy each URL goes through,
// and a login through a CONNECT proxy named there. It changes those settings
// and puts them back; ctest runs it alone.
//
// Set by the caller, besides the simulated platform's BRISVANE_TEST_SIM_ORIGIN
// and BRISVANE_TEST_SIM_CA: BRISVANE_TEST_PROXY, the port of
// tests/connect_proxy.py on 127.0.0.1; BRISVANE_TEST_PROXY_LOG, the file it
// writes each CONNECT it serves into; BRISVANE_TEST_PAC_URL, where
// tests/windows/proxy.pac is served.
// Without winsock.h, which would clash with the winsock2.h of curl.h.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <QtTest>
#include <optional>

#include "filebytes.h"
#include "netsettings.h"
#include "quorvelcore.h"
#include "tempcwd.h"

Q_DECLARE_METATYPE(std::optional<QuorvelError::Kind>)

namespace {

const wchar_t* const kConnections =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// What Windows' proxy settings keep for the user, and put back as they were
// when it goes: the value DefaultConnectionSettings, which the Settings app
// and Internet Options write and WinHTTP reads (the values ProxyEnable and
// ProxyServer beside it are older copies).
class InternetSettings {
public:
    InternetSettings() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kConnections, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) != ERROR_SUCCESS)
            qFatal("cannot open the Internet settings");
        DWORD size = 0;
        if (RegQueryValueExW(key, kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            saved.emplace(size, '\0');
            RegQueryValueExW(key, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(saved->data()),
                             &size);
        }
    }
    ~InternetSettings() {
        if (saved)
            RegSetValueExW(key, kValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(saved->data()),
                           DWORD(saved->size()));
        else
            RegDeleteValueW(key, kValue);
        RegCloseKey(key);
    }
    InternetSettings(const InternetSettings&) = delete;
    InternetSettings& operator=(const InternetSettings&) = delete;

    // "Use a proxy server" (enabled, with server and its exceptions), "Use
    // setup script" (a non-empty script address), "Automatically detect".
    void set(bool enabled, const QString& server, const QString& exceptions, const QString& script,
             bool detect = false) {
        const quint32 flags = 1 | (enabled ? 2 : 0) | (script.isEmpty() ? 0 : 4) | (detect ? 8 : 0);
        QByteArray blob;
        const auto number = [&](quint32 n) { blob.append(reinterpret_cast<const char*>(&n), 4); };
        const auto text = [&](const QString& t) {
            number(quint32(t.toLatin1().size()));
            blob.append(t.toLatin1());
        };
        number(0x46);  // the layout's version
        number(++counter);
        number(flags);
        text(server);
        text(exceptions);
        text(script);
        blob.append(32, '\0');  // what detection last found: nothing
        RegSetValueExW(key, kValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(blob.data()),
                       DWORD(blob.size()));
    }

private:
    static constexpr const wchar_t* kValue = L"DefaultConnectionSettings";
    HKEY key = nullptr;
    std::optional<std::string> saved;
    quint32 counter = 0;
};

QString env(const char* name) {
    return qEnvironmentVariable(name);
}

Endpoint platform() {
    return Endpoint{env("BRISVANE_TEST_SIM_ORIGIN").toStdString(), "https://www.quorvel.test",
                    env("BRISVANE_TEST_SIM_CA").toStdString(), ""};
}

// The CONNECT lines the test's proxy has served so far.
QStringList connects() {
    QStringList lines;
    for (const QByteArray& line : readAll(env("BRISVANE_TEST_PROXY_LOG")).split('\n'))
        if (line.startsWith("CONNECT ")) lines << QString::fromLatin1(line.trimmed());
    return lines;
}

}  // namespace

class TestSystemProxy : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void route_data();
    void route();
    void login_data();
    void login();
};

void TestSystemProxy::initTestCase() {
    for (const char* name :
         {"BRISVANE_TEST_SIM_ORIGIN", "BRISVANE_TEST_SIM_CA", "BRISVANE_TEST_PROXY",
          "BRISVANE_TEST_PROXY_LOG", "BRISVANE_TEST_PAC_URL"})
        if (qEnvironmentVariableIsEmpty(name))
            QFAIL(qPrintable(QString("%1 is not set").arg(name)));
}

void TestSystemProxy::route_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("exceptions");
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("detect");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("proxy");

    const QString api = "https://api.example.test";
    const QString manual = "10.1.2.3:3128";
    const QString viaManual = "http://10.1.2.3:3128";
    // enabled, server, exceptions, script, detect, url: proxy
    QTest::newRow("no proxy") << false << ""
                              << "" << false << false << api << "";
    QTest::newRow("one proxy for every scheme")
        << true << manual << "" << false << false << api << viaManual;
    QTest::newRow("switched off") << false << manual << "" << false << false << api << "";
    QTest::newRow("one a scheme: the https one")
        << true << "http=10.0.0.1:80;https=10.0.0.2:8443"
        << "" << false << false << api << "http://10.0.0.2:8443";
    QTest::newRow("for http only: https goes direct") << true << "http=10.0.0.1:80"
                                                      << "" << false << false << api << "";
    QTest::newRow("SOCKS alone") << true << "socks=10.0.0.3:1080"
                                 << "" << false << false << api << "socks4://10.0.0.3:1080";
    QTest::newRow("an exception by wildcard")
        << true << manual << "intranet;*.example.test" << false << false << api << "";
    QTest::newRow("an exception of another port")
        << true << manual << "api.example.test:8443" << false << false << api << viaManual;
    QTest::newRow("names without a dot, <local>")
        << true << manual << "<local>" << false << false << "https://campus"
        << "";
    QTest::newRow("a dotted name is not local")
        << true << manual << "<local>" << false << false << api << viaManual;
    QTest::newRow("the computer itself goes direct")
        << true << manual << "" << false << false << "https://localhost:8443"
        << "";
    QTest::newRow("unless <-loopback>") << true << manual << "<-loopback>" << false << false
                                        << "https://localhost:8443" << viaManual;
    // The script's answer stands over the manual proxy, DIRECT included.
    QTest::newRow("the script's proxy")
        << true << manual << "" << true << false << "https://pac.example.test"
        << "http://127.0.0.1:3129";
    QTest::newRow("the script's DIRECT") << true << manual << "" << true << false << api << "";
    // Nothing to detect on this network: the manual proxy stands.
    QTest::newRow("detection finds nothing")
        << true << manual << "" << false << true << api << viaManual;
}

void TestSystemProxy::route() {
    QFETCH(bool, enabled);
    QFETCH(QString, server);
    QFETCH(QString, exceptions);
    QFETCH(bool, script);
    QFETCH(bool, detect);
    QFETCH(QString, url);
    QFETCH(QString, proxy);

    InternetSettings settings;
    settings.set(enabled, server, exceptions, script ? env("BRISVANE_TEST_PAC_URL") : QString(),
                 detect);
    QCOMPARE(QString::fromStdString(systemProxyFor(url.toStdString())), proxy);
}

void TestSystemProxy::login_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("exceptions");
    QTest::addColumn<bool>("through");
    QTest::addColumn<int>("login");
    QTest::addColumn<std::optional<QuorvelError::Kind>>("failure");

    const QString proxy = "127.0.0.1:" + env("BRISVANE_TEST_PROXY");
    // The simulated platform is on this computer: only <-loopback> sends it
    // through the proxy.
    QTest::newRow("through the system's proxy")
        << proxy << "<-loopback>" << true << 1 << std::optional<QuorvelError::Kind>();
    QTest::newRow("the computer itself direct")
        << proxy << "" << false << 1 << std::optional<QuorvelError::Kind>();
    // Nothing listens on port 1: said as the proxy's failure, not the platform's.
    QTest::newRow("the proxy refuses")
        << "127.0.0.1:1"
        << "<-loopback>" << false << 0 << std::optional(QuorvelError::Kind::Proxy);
}

void TestSystemProxy::login() {
    QFETCH(QString, server);
    QFETCH(QString, exceptions);
    QFETCH(bool, through);
    QFETCH(int, login);
    QFETCH(std::optional<QuorvelError::Kind>, failure);

    InternetSettings settings;
    settings.set(true, server, exceptions, QString());
    TempCwd cwd;
    const QStringList before = connects();
    quorvel client(platform());
    std::optional<QuorvelError> error;
    QCOMPARE(client.login("demo", "demo-pass-2026", "", &error), login);
    QCOMPARE(error ? std::optional(error->kind()) : std::nullopt, failure);
    if (login == 1) QCOMPARE(client.getCourseList().size(), 3);
    // The proxy writes each CONNECT before it answers it: a login that went
    // through it has its line there already.
    const QStringList added = connects().mid(before.size());
    QCOMPARE(added.size(), through ? 1 : 0);
    if (through)
        QCOMPARE(added.first(),
                 QString("CONNECT localhost:%1").arg(QUrl(env("BRISVANE_TEST_SIM_ORIGIN")).port()));
}

QTEST_GUILESS_MAIN(TestSystemProxy)
#include "tst_systemproxy.moc"
