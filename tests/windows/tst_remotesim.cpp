// The platform client against the simulated platform in a process of its own
// (on Windows under Wine: the simulated platform runs natively), through the
// platform's TLS (Schannel on Windows): a certificate of another CA is
// refused; a whole run of three cells posts them all and saves the count.
//
// Set by the caller: BRISVANE_TEST_SIM_ORIGIN (https://localhost:PORT: Wine's
// Schannel checks names, not addresses), BRISVANE_TEST_SIM_CA (its CA file)
// and BRISVANE_TEST_OTHER_CA (a CA that did not sign its certificate);
// BRISVANE_TEST_CRL_SIM_ORIGIN and BRISVANE_TEST_CRL_SIM_CA, another simulated
// platform whose certificate names a revocation list on a server that takes
// each connection and never answers.
#include <QElapsedTimer>
#include <QtTest>
#include <memory>

#include "filebytes.h"
#include "quorvelcore.h"
#include "tempcwd.h"

namespace {

Endpoint endpoint(const char* caVariable, const char* originVariable = "BRISVANE_TEST_SIM_ORIGIN") {
    return Endpoint{qEnvironmentVariable(originVariable).toStdString(), "https://www.quorvel.test",
                    qEnvironmentVariable(caVariable).toStdString(), ""};
}

// Pauses at once: the run's pacing is not what is tested here.
class NoPauses : public Pacer {
public:
    bool sleepSeconds(int, RunStop& stop) override { return !stop.requested(); }
};

class FirstDraw : public RandomSource {
public:
    int uniform(int lo, int) override { return lo; }
};

}  // namespace

class TestRemoteSim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void trust_data();
    void trust();
    void wholeRun();
    void silentRevocationServer();
};

void TestRemoteSim::initTestCase() {
    for (const char* name :
         {"BRISVANE_TEST_SIM_ORIGIN", "BRISVANE_TEST_SIM_CA", "BRISVANE_TEST_OTHER_CA",
          "BRISVANE_TEST_CRL_SIM_ORIGIN", "BRISVANE_TEST_CRL_SIM_CA"})
        if (qEnvironmentVariableIsEmpty(name))
            QFAIL(qPrintable(QString("%1 is not set").arg(name)));
}

void TestRemoteSim::trust_data() {
    QTest::addColumn<QByteArray>("ca");
    QTest::addColumn<int>("login");
    QTest::newRow("the platform's CA") << QByteArray("BRISVANE_TEST_SIM_CA") << 1;
    QTest::newRow("another CA") << QByteArray("BRISVANE_TEST_OTHER_CA") << 0;
}

void TestRemoteSim::trust() {
    QFETCH(QByteArray, ca);
    QFETCH(int, login);
    TempCwd cwd;
    quorvel client(endpoint(ca.constData()));
    std::optional<QuorvelError> failure;
    QCOMPARE(client.login("demo", "demo-pass-2026", "", &failure), login);
    if (login == 1) {
        QVERIFY(!failure);
        QVERIFY(client.getCourseList().contains(QStringLiteral("Three cells2026春王老师")));
    } else {
        QVERIFY(failure);
        QCOMPARE(failure->kind(), QuorvelError::Kind::Certificate);
    }
}

void TestRemoteSim::wholeRun() {
    TempCwd cwd;
    quorvel client(endpoint("BRISVANE_TEST_SIM_CA"));
    client.setPacing(std::make_shared<NoPauses>(), std::make_shared<FirstDraw>());
    QCOMPARE(client.login("demo", "demo-pass-2026", ""), 1);
    QCOMPARE(client.getCourseList().size(), 3);
    RunStop stop;
    const RunOutcome outcome =
        client.doFlashComment1(QStringLiteral("Three cells2026春王老师"), 1, "", &stop);
    QVERIFY2(outcome.finished(), qPrintable(outcome.reason));
    QCOMPARE(outcome.total, 3);
    QCOMPARE(outcome.saved, 3);
    QCOMPARE(readAll("file.json"),
             QByteArray(R"({"demo": {"c-math": {"1": 0, "2": 0, "3": 0, "4": 0}, )"
                        R"("c-three": {"1": 3, "2": 0, "3": 0, "4": 0}, )"
                        R"("c-eng": {"1": 0, "2": 0, "3": 0, "4": 0}}})"));
}

// Where a firewall lets only the platform through, its certificate's
// revocation list cannot be fetched: the login ends within the time limit
// the window waits for it (Schannel's fetch inside the handshake waited for
// minutes under Wine, even in libcurl's best-effort mode).
void TestRemoteSim::silentRevocationServer() {
    TempCwd cwd;
    quorvel client(endpoint("BRISVANE_TEST_CRL_SIM_CA", "BRISVANE_TEST_CRL_SIM_ORIGIN"));
    QElapsedTimer clock;
    clock.start();
    std::optional<QuorvelError> failure;
    const int result = client.login("demo", "demo-pass-2026", "", &failure);
    const qint64 took = clock.elapsed();
    QVERIFY2(took < TimeLimits{}.waited.count(), qPrintable(QString("%1 ms").arg(took)));
    QVERIFY2(result == 1, failure ? failure->what() : "no failure");
}

QTEST_GUILESS_MAIN(TestRemoteSim)
#include "tst_remotesim.moc"
