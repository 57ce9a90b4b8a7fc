// The credential store itself, as each platform has it: the Secret Service on
// Linux (a private one, from the test session), Windows' Credential Manager
// (Wine's, when cross-built). What is written is read back byte for byte and
// is gone once removed.
#include <QCoreApplication>
#include <QtTest>

#include "keychainstore.h"
#include "storeresults.h"

class TestCredentialStore : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void missing();

private:
    // One service per process: a second run never finds the first one's entries.
    KeychainStore store{QStringLiteral("Brisvane test %1").arg(QCoreApplication::applicationPid()),
                        std::chrono::seconds(10)};
};

void TestCredentialStore::roundTrip_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("ASCII") << "demo" << QByteArray("demo-pass-2026");
    QTest::newRow("Chinese key and secret")
        << QStringLiteral("张三") << QStringLiteral("密码 2026").toUtf8();
    // Longer secrets than 511 bytes (mingw's CRED_MAX_CREDENTIAL_BLOB_SIZE)
    // QtKeychain spreads over the credential's attributes, which Wine's
    // Credential Manager does not keep.
    QTest::newRow("a long one") << "long" << QByteArray(500, 'x');
}

void TestCredentialStore::roundTrip() {
    QFETCH(QString, key);
    QFETCH(QByteArray, secret);
    const Result<void> written = store.write(key, secret);
    QVERIFY2(written.ok(), qPrintable(whyNot(written)));
    // Written over: the newer secret is what is read.
    QVERIFY(store.write(key, secret + "!").ok());
    const Result<std::optional<QByteArray>> read = store.read(key);
    QVERIFY2(read.ok(), qPrintable(whyNot(read)));
    QCOMPARE(entryOf(read), secret + "!");
    QVERIFY(store.remove(key).ok());
    QCOMPARE(entryOf(store.read(key)), QByteArray("<none>"));
}

// Nothing stored: not found, and removing it is no error.
void TestCredentialStore::missing() {
    QCOMPARE(entryOf(store.read(QStringLiteral("nobody"))), QByteArray("<none>"));
    QVERIFY(store.remove(QStringLiteral("nobody")).ok());
}

QTEST_GUILESS_MAIN(TestCredentialStore)
#include "tst_credentialstore.moc"
