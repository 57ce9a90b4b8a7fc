// The program's command line, run as a user runs it: help, the version and
// mistakes answer at once, with no display, no window and no file left behind;
// a start with a window marks itself in brisvane.log.
#include <QtTest>

#include "filebytes.h"

// Each row of the first test starts the built program with its own arguments and locale, then
// checks the exit status, both outputs and the directory it ran in. The second test starts it
// twice without arguments in one shared directory, so the log is seen to grow.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void startMarksLogFile();
};

void TestCommandLine::answersWithoutWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // patterns the whole output must match
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("locale");  // LANG and LC_ALL; LANGUAGE its language

    // Rows put this into a pattern through escape(), since a dot in it would otherwise match any
    // character.
    const QString version = QStringLiteral("brisvane " BRISVANE_VERSION "\n");
    // A dot does not match a newline here, so (.+\n)+ takes a run of non-blank lines and the \n
    // after it the blank line before Options. The -v line has to be the last one.
    const QString help = QStringLiteral(
        "^Usage: brisvane \\[options\\]\n(.+\n)+\nOptions:\n(.*\n)*  -v, --version .*\n$");
    const QString unknown =
        QStringLiteral("^brisvane: Unknown option '%1'\\.\nTry 'brisvane --help'\\.\n$");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help << "^$"
                            << "C";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help << "^$"
                        << "C";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << help << "^$"
                                << "C";
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << "^" + QRegularExpression::escape(version) + "$"
                               << "^$"
                               << "C";
    QTest::newRow("-v") << QStringList{"-v"} << 0 << "^" + QRegularExpression::escape(version) + "$"
                        << "^$"
                        << "C";
    // Qt's own options are the application object's, not mistakes.
    QTest::newRow("Qt's options, then --version")
        << QStringList{"-style", "fusion", "-platform", "offscreen", "-reverse", "--version"} << 0
        << "^" + QRegularExpression::escape(version) + "$"
        << "^$"
        << "C";
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << 2 << "^$" << unknown.arg("bogus") << "C";
    QTest::newRow("unknown short option")
        << QStringList{"-x"} << 2 << "^$" << unknown.arg("x") << "C";
    // A mistake outranks a request for help: though --help comes first, the status is 2 and the
    // help text is not printed.
    QTest::newRow("unknown option after --help")
        << QStringList{"--help", "--bogus"} << 2 << "^$" << unknown.arg("bogus") << "C";
    QTest::newRow("an argument") << QStringList{"file.json"} << 2 << "^$"
                                 << "^brisvane: unexpected argument 'file.json'\n"
                                    "Try 'brisvane --help'\\.\n$"
                                 << "C";
    // The pattern has no closing $, so it fixes the first line and leaves open what follows it.
    QTest::newRow("a value missing") << QStringList{"-style"} << 2 << "^$"
                                     << "^brisvane: Missing value after '-style'\\.\n"
                                     << "C";
    // Under a Chinese locale, in Chinese: Qt's texts from its translations, the
    // program's own alike. The glibc locale need not exist.
    const QString helpZh = QStringLiteral(
        "^用法：brisvane \\[选项\\]\n在 Quorvel 课程的每个课件上发布一条活动。\n(.+\n)*\n选项：\n"
        "(.*\n)*  -v, --version  显示版本信息。\n$");
    // Appended to each Chinese mistake pattern; it also brings the closing $ that anchors the end.
    const QString again = QStringLiteral("请用“brisvane --help”查看用法。\n$");
    QTest::newRow("--help, zh_CN") << QStringList{"--help"} << 0 << helpZh << "^$"
                                   << "zh_CN";
    QTest::newRow("--version, zh_CN")
        << QStringList{"--version"} << 0 << "^" + QRegularExpression::escape(version) + "$"
        << "^$"
        << "zh_CN";
    QTest::newRow("unknown option, zh_CN") << QStringList{"--bogus"} << 2 << "^$"
                                           << "^brisvane：未知选项“bogus”。\n" + again << "zh_CN";
    QTest::newRow("an argument, zh_CN") << QStringList{"file.json"} << 2 << "^$"
                                        << "^brisvane：多余的参数“file.json”\n" + again << "zh_CN";
    QTest::newRow("a value missing, zh_CN")
        << QStringList{"-style"} << 2 << "^$"
        << "^brisvane：“-style”之后缺少值。\n" + again << "zh_CN";
}

void TestCommandLine::answersWithoutWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, locale);

    // A new, empty directory for each row, so whatever the final listing finds was left by the
    // program.
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    QProcess program;
    program.setWorkingDirectory(cwd.path());
    // No display to open: a window, or even QApplication, would abort the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // xcb needs an X server, so an attempt to open a window fails here; offscreen would let it
    // pass unnoticed.
    env.insert("QT_QPA_PLATFORM", "xcb");
    // C goes in as it stands, another locale with its encoding: zh_CN becomes LANG=zh_CN.UTF-8 and
    // LANGUAGE=zh_CN.
    const bool chinese = locale != "C";
    env.insert("LANG", chinese ? locale + ".UTF-8" : locale);
    env.insert("LC_ALL", chinese ? locale + ".UTF-8" : locale);
    // Set in both cases, because a LANGUAGE inherited from the tester's environment could
    // otherwise choose the language of the texts.
    env.insert("LANGUAGE", chinese ? locale : QString());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(BRISVANE_PROGRAM), arguments);
    QVERIFY2(program.waitForFinished(20000), "the program did not end");
    const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
    const QString stdErr = QString::fromUtf8(program.readAllStandardError());
    // Comes before the status check because exitCode() means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    // One arg() call puts in both outputs, so a % sequence in the first is not taken for the
    // placeholder of the second.
    QVERIFY2(program.exitCode() == status,
             qPrintable(QStringLiteral("exit status %1; output:\n%2%3")
                            .arg(program.exitCode())
                            .arg(stdOut, stdErr)));
    QVERIFY2(QRegularExpression(out).match(stdOut).hasMatch(), qPrintable(stdOut));
    QVERIFY2(QRegularExpression(err).match(stdErr).hasMatch(), qPrintable(stdErr));
    // Not even the log file.
    QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// Each start adds one line to brisvane.log, after the local date and time:
// the version and the process; standard output does not get it.
void TestCommandLine::startMarksLogFile() {
    // Outside the loop: the second start must find the first one's log and add to it.
    QTemporaryDir cwd;
    QVERIFY(cwd.isValid());
    const QString log = cwd.filePath("brisvane.log");
    QStringList expected;
    for (int start = 0; start < 2; ++start) {
        QProcess program;
        program.setWorkingDirectory(cwd.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        // The log keeps whole seconds. A line written at 12:00:05.700 reads back as 12:00:05.000,
        // which would lie before a start at 12:00:05.600; less 999 ms the bound is 12:00:04.601
        // and the line passes.
        const QDateTime from = QDateTime::currentDateTime().addMSecs(-999);
        program.start(QStringLiteral(BRISVANE_PROGRAM), QStringList());
        // The expected line needs processId(), which is 0 until the process runs.
        QVERIFY(program.waitForStarted());
        expected << QStringLiteral("Brisvane " BRISVANE_VERSION " 启动（进程 %1）")
                        .arg(program.processId());
        // The program goes on running, so the log is polled. A newline ends each entry, so the
        // count reaches start + 1 only when the whole line is there.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(log).count('\n') == start + 1, 20000);
        const QDateTime to = QDateTime::currentDateTime();
        program.terminate();
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.readAllStandardOutput(), QByteArray());

        // Read again after the program has ended, so extra lines written while shutting down would
        // break the count too. The split leaves an empty piece after the last newline, which is
        // skipped.
        const QStringList lines = QString::fromUtf8(readAll(log)).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), start + 1);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d) (.*)$"))
                .match(lines.last());
        QVERIFY2(m.hasMatch(), qPrintable(lines.last()));
        const QDateTime at =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY2(at >= from && at <= to, qPrintable(lines.last()));
        QCOMPARE(m.captured(2), expected.last());
    }
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
