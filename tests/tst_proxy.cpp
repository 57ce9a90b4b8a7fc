// The login through a proxy named by libcurl's environment (https_proxy, and
// no_proxy for the exceptions), as a campus network has one: the proxy of
// tests/connect_proxy.py says who went through it, or answers each CONNECT
// with a refusal.
#include <QtTest>

#include "fixtures.h"
#include "testsupport.h"

Q_DECLARE_METATYPE(std::optional<QuorvelError::Kind>)

namespace {

// connect_proxy.py in a process of its own.
class ConnectProxy {
public:
    explicit ConnectProxy(const QStringList& arguments) {
        process.start(QStringLiteral(PYTHON3),
                      QStringList{QStringLiteral(CONNECT_PROXY)} + arguments);
        const QByteArray first = readLine(30000);
        if (!first.startsWith("port ")) qFatal("connect proxy did not start: %s", first.data());
        port = first.mid(5).toInt();
    }
    ~ConnectProxy() {
        process.kill();
        process.waitForFinished(30000);
    }
    // The proxy prints each request before it answers it: once the client
    // has its answer, the line is in the pipe.
    QByteArray nextLine() { return readLine(0); }

    int port = 0;

private:
    QByteArray readLine(int waitMs) {
        while (!process.canReadLine())
            if (!process.waitForReadyRead(waitMs)) return QByteArray();
        return process.readLine().trimmed();
    }

    QProcess process;
};

// Sets an environment variable for one test; "" unsets it.
class Variable {
public:
    Variable(const char* name, const QByteArray& value)
        : variable(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name)) {
        value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
    }
    ~Variable() { had ? qputenv(variable, old) : qunsetenv(variable); }

private:
    const char* variable;
    QByteArray old;
    bool had;
};

}  // namespace

class TestProxy : public QObject {
    Q_OBJECT

private slots:
    void login_data();
    void login();
};

void TestProxy::login_data() {
    QTest::addColumn<QStringList>("proxyArguments");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<bool>("through");
    QTest::addColumn<std::optional<QuorvelError::Kind>>("failure");

    const std::optional<QuorvelError::Kind> none;
    QTest::newRow("through https_proxy") << QStringList() << QByteArray() << true << none;
    QTest::newRow("an exception in no_proxy")
        << QStringList() << QByteArray("example.test,127.0.0.1") << false << none;
    QTest::newRow("the proxy wants a password")
        << QStringList{"--answer", "407"} << QByteArray() << true
        << std::optional(QuorvelError::Kind::ProxyAuth);
    QTest::newRow("the proxy refuses the platform")
        << QStringList{"--answer", "403"} << QByteArray() << true
        << std::optional(QuorvelError::Kind::Proxy);
}

void TestProxy::login() {
    QFETCH(QStringList, proxyArguments);
    QFETCH(QByteArray, noProxy);
    QFETCH(bool, through);
    QFETCH(std::optional<QuorvelError::Kind>, failure);

    ConnectProxy proxy(proxyArguments);
    const Variable https("https_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port));
    const Variable upper("HTTPS_PROXY", {});
    const Variable all("all_proxy", {});
    const Variable allUpper("ALL_PROXY", {});
    const Variable exceptions("no_proxy", noProxy);
    const Variable exceptionsUpper("NO_PROXY", {});
    TempCwd cwd;
    SimClient sim(sim::demoFixture());
    std::optional<QuorvelError> error;
    const int result = sim.client->login("demo", "demo-pass-2026", "", &error);
    QCOMPARE(error ? std::optional(error->kind()) : std::nullopt, failure);
    QCOMPARE(result, failure ? 0 : 1);
    if (!failure) QCOMPARE(sim.client->getCourseList().size(), 3);
    const QByteArray connect = "CONNECT 127.0.0.1:" + QByteArray::number(sim.server.port());
    QCOMPARE(proxy.nextLine(), through ? connect : QByteArray());
    // One tunnel carried the login and the course list.
    QCOMPARE(proxy.nextLine(), QByteArray());
}

QTEST_GUILESS_MAIN(TestProxy)
#include "tst_proxy.moc"
