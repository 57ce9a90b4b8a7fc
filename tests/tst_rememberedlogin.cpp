// The remembered login against a real credential store (a private Secret
// Service): the bytes of userInfo.json, the store's entry, broken files.
#include <QDir>
#include <QtTest>

#include "filebytes.h"
#include "json.h"
#include "keychainstore.h"
#include "logcapture.h"
#include "rememberedlogin.h"
#include "storeresults.h"
#include "tempcwd.h"
#include "windowsupport.h"

namespace {

// A relative name, so it resolves against whatever working directory is current at each call;
// init() sets up a TempCwd before a test touches it.
const QString kFile = QStringLiteral("userInfo.json");

// A file that cannot be opened gives "<missing>", so a failed comparison tells it apart from an
// empty file, which gives no bytes at all.
QByteArray fileBytes() {
    QFile f(kFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The store's entry is compared with this byte for byte, so RememberedLogin has to write these two
// members, and no others, in the form dump() gives without arguments.
QByteArray entryFor(const QString& user, const QString& pwd) {
    Json entry = Json::object();
    entry["user"] = user.toStdString();
    entry["pwd"] = pwd.toStdString();
    return QByteArray::fromStdString(entry.dump());
}

}  // namespace

// Qt Test runs init() and cleanup() around each test function and, for those with a _data()
// function, around each row. No row therefore sees the file or the remembered entry of the row
// before it.
class TestRememberedLogin : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void storeRoundTrip();
    void readFile_data();
    void readFile();
    void saveAndReadBack_data();
    void saveAndReadBack();
    void forgetRemovesEntry();
    void entryOfAnotherAccountIsIgnored();
    void unwritableFile();

private:
    std::unique_ptr<TempCwd> cwd;
    std::unique_ptr<KeychainStore> store;
};

void TestRememberedLogin::init() {
    cwd = std::make_unique<TempCwd>();
    store = std::make_unique<KeychainStore>(testService(), kTestStoreLimit);
    // The store outlives the process, so a run that was cut off may have left an entry. Removing
    // one that is not there also succeeds, as storeRoundTrip() checks.
    QVERIFY(store->remove(RememberedLogin::entryKey).ok());
}

void TestRememberedLogin::cleanup() {
    // The result is ignored because a test may already have removed the entry, or never written
    // one. This has to come before the store object is released.
    store->remove(RememberedLogin::entryKey);
    store.reset();
    cwd.reset();
}

void TestRememberedLogin::storeRoundTrip() {
    const QString key = QStringLiteral("round-trip");
    // The length is given because the text holds a NUL: counted up to it, the secret would be 6
    // bytes instead of 12. The store must treat secrets as bytes, not as C strings.
    const QByteArray secret("p\xC3\xA4ss \x00 word", 12);
    QCOMPARE(entryOf(store->read(key)), QByteArray("<none>"));
    QVERIFY(store->write(key, secret).ok());
    const Result<std::optional<QByteArray>> read = store->read(key);
    QVERIFY2(read.ok(), qPrintable(whyNot(read)));
    QCOMPARE(entryOf(read), secret);
    // A second write under the same key replaces the entry instead of failing or adding another.
    QVERIFY(store->write(key, "second").ok());
    QCOMPARE(entryOf(store->read(key)), QByteArray("second"));
    QVERIFY(store->remove(key).ok());
    QCOMPARE(entryOf(store->read(key)), QByteArray("<none>"));
    QVERIFY(store->remove(key).ok());  // already gone
    // Another service does not see this one's entries.
    QVERIFY(store->write(key, "mine").ok());
    // Same key, different service name: entries are told apart by both.
    KeychainStore other(testService() + "-other", kTestStoreLimit);
    QCOMPARE(entryOf(other.read(key)), QByteArray("<none>"));
    // cleanup() removes only RememberedLogin's entry. A "round-trip" entry left here would fail
    // the first check of the next run.
    QVERIFY(store->remove(key).ok());
}

void TestRememberedLogin::readFile_data() {
    QTest::addColumn<QByteArray>("bytes");  // "<none>": no file
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QString>("logged");  // the one log line, "" for none

    QTest::newRow("missing") << QByteArray("<none>") << false << ""
                             << ""
                             << "";
    // An empty pwd is what save() writes, and it sends the reader to the store. init() has emptied
    // that, so the password stays empty.
    QTest::newRow("written form") << QByteArray(R"({"user": "alice", "pwd": ""})") << true
                                  << "alice"
                                  << ""
                                  << "";
    QTest::newRow("plain pwd of an older file")
        << QByteArray(R"({"user": "alice", "pwd": "s3cret"})") << true << "alice"
        << "s3cret"
        << "";
    QTest::newRow("escaped non-ASCII")
        << QByteArray(R"({"user": "\u674e\u56db", "pwd": "\u5bc6 x"})") << true << "李四"
        << "密 x"
        << "";
    QTest::newRow("raw UTF-8, other order, extra member")
        << QByteArray("{\"x\": 1, \"pwd\": \"\", \"user\": \"\xE6\x9D\x8E\"}") << true << "李"
        << ""
        << "";
    // Numbers are accepted and turned into their digits. 13800138000 does not fit in 32 bits, so a
    // narrower conversion would change the account name.
    QTest::newRow("numbers as text")
        << QByteArray(R"({"user": 13800138000, "pwd": 1234})") << true << "13800138000"
        << "1234"
        << "";
    // Nothing is trimmed, and a password of one blank counts as a password.
    QTest::newRow("blanks kept") << QByteArray(R"({"user": " a ", "pwd": " "})") << true << " a "
                                 << " "
                                 << "";
    // Unlike a missing file, which is silent, an empty one is logged as broken.
    QTest::newRow("empty file") << QByteArray("") << false << ""
                                << ""
                                << "userInfo.json 不是 JSON";
    QTest::newRow("not JSON") << QByteArray("{user: alice}") << false << ""
                              << ""
                              << "userInfo.json 不是 JSON";
    QTest::newRow("cut short") << QByteArray(R"({"user": "al)") << false << ""
                               << ""
                               << "userInfo.json 不是 JSON";
    // The bytes FF and FE never occur in UTF-8. The whole file is refused rather than read with
    // replacement characters in the user name.
    QTest::newRow("bad UTF-8") << QByteArray("{\"user\": \"\xFF\xFE\", \"pwd\": \"\"}") << false
                               << ""
                               << ""
                               << "userInfo.json 不是 JSON";
    // Read as replies and file.json are: the last of a repeated key, and no
    // deeper than they may be.
    QTest::newRow("repeated key") << QByteArray(R"({"user": "a", "pwd": "", "user": "b"})") << true
                                  << "b"
                                  << ""
                                  << "";
    // The object itself is one level and the lists add kMaxJsonDepth more, so the text goes one
    // level past the limit while being well formed otherwise.
    QTest::newRow("nested too deeply")
        << QByteArray(R"({"user": "a", "pwd": "", "x": )" + QByteArray(kMaxJsonDepth, '[') +
                      QByteArray(kMaxJsonDepth, ']') + "}")
        << false << ""
        << ""
        << "userInfo.json 不是 JSON";
    QTest::newRow("a list") << QByteArray(R"(["alice", ""])") << false << ""
                            << ""
                            << "userInfo.json 不是 JSON 对象";
    QTest::newRow("a text") << QByteArray(R"("alice")") << false << ""
                            << ""
                            << "userInfo.json 不是 JSON 对象";
    QTest::newRow("no user") << QByteArray(R"({"pwd": ""})") << false << ""
                             << ""
                             << "userInfo.json：缺少成员 \"user\"";
    // Both members are required, even though an empty pwd is the normal written form.
    QTest::newRow("no pwd") << QByteArray(R"({"user": "alice"})") << false << ""
                            << ""
                            << "userInfo.json：缺少成员 \"pwd\"";
    // Null is refused, not read as an empty text; of the values that are not strings, the rows
    // above accept numbers.
    QTest::newRow("user null") << QByteArray(R"({"user": null, "pwd": ""})") << false << ""
                               << ""
                               << "userInfo.json：成员 \"user\" 不是文本";
    QTest::newRow("pwd an object") << QByteArray(R"({"user": "a", "pwd": {}})") << false << ""
                                   << ""
                                   << "userInfo.json：成员 \"pwd\" 不是文本";
}

void TestRememberedLogin::readFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    QFETCH(QString, user);
    QFETCH(QString, pwd);
    QFETCH(QString, logged);

    if (bytes != "<none>") writeAll(kFile, bytes);
    RememberedLogin remembered(*store);
    LogCapture log;
    const std::optional<Login> login = remembered.read();
    QCOMPARE(login.has_value(), found);
    if (found) {
        QCOMPARE(login->user, user);
        QCOMPARE(login->pwd, pwd);
    }
    // An empty text cannot go through the other branch: QStringList{""} is a list of one line,
    // which differs from a log without lines.
    if (logged.isEmpty()) {
        QCOMPARE(log.lines(), QStringList());
    } else {
        QCOMPARE(log.lines(), QStringList{logged});
    }
}

void TestRememberedLogin::saveAndReadBack_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pwd");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII") << "alice"
                           << "s3cret" << QByteArray(R"({"user": "alice", "pwd": ""})");
    QTest::newRow("non-ASCII escaped")
        << "李四"
        << "密码 with \"quotes\"" << QByteArray(R"({"user": "\u674e\u56db", "pwd": ""})");
    // Two blanks are still a password: the entry must be written, not removed as it is for an
    // empty one.
    QTest::newRow("blanks") << " bob "
                            << "  " << QByteArray(R"({"user": " bob ", "pwd": ""})");
}

// The file never holds the password; the store does, and reading joins them.
void TestRememberedLogin::saveAndReadBack() {
    QFETCH(QString, user);
    QFETCH(QString, pwd);
    QFETCH(QByteArray, bytes);

    // The old file holds a plain password, so the exact comparison below also shows that saving
    // wipes it.
    writeAll(kFile, R"({"user": "old", "pwd": "plain"})");
    RememberedLogin remembered(*store);
    LogCapture log;
    QVERIFY(remembered.save({user, pwd}));
    QCOMPARE(fileBytes(), bytes);
    QCOMPARE(entryOf(store->read(RememberedLogin::entryKey)), entryFor(user, pwd));

    // A new object reads back, so the password can only come from the file and the store, not from
    // something the saving object kept.
    const std::optional<Login> back = RememberedLogin(*store).read();
    QVERIFY(back);
    QCOMPARE(back->user, user);
    QCOMPARE(back->pwd, pwd);
    QCOMPARE(log.lines(), QStringList());
}

void TestRememberedLogin::forgetRemovesEntry() {
    RememberedLogin remembered(*store);
    QVERIFY(remembered.save({"alice", "s3cret"}));
    QCOMPARE(entryOf(store->read(RememberedLogin::entryKey)), entryFor("alice", "s3cret"));

    // Saving with either field empty means forgetting: the entry goes, while the file keeps the
    // user name given, if there is one.
    for (const Login& forget : {Login{}, Login{"alice", ""}, Login{"", "s3cret"}}) {
        // Saved anew in each round, since the round before removed the entry and there would be
        // nothing left to forget.
        QVERIFY(remembered.save({"alice", "s3cret"}));
        QVERIFY(remembered.save(forget));
        // These user names are plain ASCII, so they can be joined in without escapes. For the last
        // login the file is {"user": "", "pwd": ""}, which still reads back as a login.
        QCOMPARE(fileBytes(),
                 QByteArray::fromStdString(R"({"user": ")" + forget.user.toStdString() +
                                           R"(", "pwd": ""})"));
        QCOMPARE(entryOf(store->read(RememberedLogin::entryKey)), QByteArray("<none>"));
        const std::optional<Login> back = remembered.read();
        QVERIFY(back);
        QCOMPARE(back->pwd, QString());
    }
}

void TestRememberedLogin::entryOfAnotherAccountIsIgnored() {
    // The entry carries its own user name, which has to match the file's. Here bob's password must
    // not be handed to alice.
    QVERIFY(store->write(RememberedLogin::entryKey, entryFor("bob", "bobs")).ok());
    writeAll(kFile, R"({"user": "alice", "pwd": ""})");
    std::optional<Login> login = RememberedLogin(*store).read();
    QVERIFY(login);
    QCOMPARE(login->user, QStringLiteral("alice"));
    QCOMPARE(login->pwd, QString());

    // A file's plain password wins over the entry, also for the same account.
    writeAll(kFile, R"({"user": "bob", "pwd": "from-file"})");
    login = RememberedLogin(*store).read();
    QCOMPARE(login->pwd, QStringLiteral("from-file"));

    // An entry that is not ours in shape gives no password and one log line.
    QVERIFY(store->write(RememberedLogin::entryKey, "bobs").ok());
    // The file's pwd is empty again, as a plain one would win and the malformed entry would not
    // decide the result.
    writeAll(kFile, R"({"user": "bob", "pwd": ""})");
    LogCapture log;
    login = RememberedLogin(*store).read();
    QCOMPARE(login->pwd, QString());
    QCOMPARE(log.lines(), QStringList{QStringLiteral("系统密码库中记住的条目无法识别")});
}

// A folder in the file's place: neither readable nor replaceable.
void TestRememberedLogin::unwritableFile() {
    // A folder blocks reading and replacing for every user, whereas permission bits would not stop
    // a test run as root.
    QVERIFY(QDir().mkdir(kFile));
    RememberedLogin remembered(*store);
    LogCapture log;
    QVERIFY(!remembered.read());
    QCOMPARE(log.lines().size(), 1);
    // In Chinese, with the system's reason after the colon.
    QVERIFY2(log.lines()[0].startsWith(kFile + QStringLiteral(" 无法读取：")),
             qPrintable(log.lines()[0]));
    // False tells that the file was not written; it does not mean that nothing was saved, as the
    // last check shows.
    QVERIFY(!remembered.save({"alice", "s3cret"}));
    QCOMPARE(log.lines().size(), 2);
    QVERIFY2(log.lines()[1].startsWith(kFile + QStringLiteral(" 无法写入：")),
             qPrintable(log.lines()[1]));
    // The store's part is still done.
    QCOMPARE(entryOf(store->read(RememberedLogin::entryKey)), entryFor("alice", "s3cret"));
}

QTEST_GUILESS_MAIN(TestRememberedLogin)
#include "tst_rememberedlogin.moc"
