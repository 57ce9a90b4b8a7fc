// The status line's texts and the time-left estimate: plain functions, no
// server and no window.
#include <QtTest>

#include "quorvelcore.h"
#include "statustext.h"

using Kind = QuorvelError::Kind;
using End = RunOutcome::End;
// Test columns keep their values as QVariant, which finds a type through QMetaType, so both
// enumerations are declared before addColumn and QFETCH use them. The macro has to stand at global
// scope, outside any class or function.
Q_DECLARE_METATYPE(QuorvelError::Kind)
Q_DECLARE_METATYPE(RunOutcome::End)

class TestStatusText : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its rows by the _data suffix: the data function runs first, then
    // the test once for each row. Renaming only one of a pair leaves QFETCH without data.
    void loginRefused_data();
    void loginRefused();
    void listingFailed_data();
    void listingFailed();
    void ended_data();
    void ended();
    void noticeTitle_data();
    void noticeTitle();
    void started_data();
    void started();
    void retrying_data();
    void retrying();
    void timeLeft_data();
    void timeLeft();
};

// A negative result is the platform's own refusal and picks the text by itself; a result of 0
// leaves the choice to failure. The rows with a negative result pass NoConnection to show that its
// wording does not come through.
void TestStatusText::loginRefused_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<Kind>("failure");
    QTest::addColumn<QString>("text");
    // The platform's own refusals say the same whatever failure is passed.
    QTest::newRow("wrong password") << -2 << Kind::NoConnection << "登录失败：密码错误";
    QTest::newRow("unknown user") << -1 << Kind::NoConnection << "登录失败：用户不存在";
    QTest::newRow("verify code") << -16 << Kind::NoConnection
                                 << "登录失败：平台要求输入验证码。请先在课程网站上登录一次，"
                                    "再回到这里登录";
    QTest::newRow("no connection")
        << 0 << Kind::NoConnection << "登录失败：无法连接到平台，或连接中断";
    QTest::newRow("timed out") << 0 << Kind::TimedOut << "登录失败：平台在时限内没有回复";
    QTest::newRow("certificate") << 0 << Kind::Certificate << "登录失败：平台的证书不受信任";
    QTest::newRow("proxy") << 0 << Kind::Proxy
                           << "登录失败：代理服务器无法连接，或拒绝了到平台的连接";
    QTest::newRow("proxy wants a password")
        << 0 << Kind::ProxyAuth << "登录失败：代理服务器要求用户名和密码";
    QTest::newRow("aborted") << 0 << Kind::Aborted << "登录失败：请求已中止";
    QTest::newRow("not JSON") << 0 << Kind::NotThePlatform << "登录失败：收到的回复不是平台的回复";
    // With result 0, Refused shares its text with NotThePlatform: a refusal without a code that
    // has its own wording is reported as a reply not understood.
    QTest::newRow("unknown code") << 0 << Kind::Refused << "登录失败：收到的回复不是平台的回复";
}

void TestStatusText::loginRefused() {
    QFETCH(int, result);
    QFETCH(Kind, failure);
    QFETCH(QString, text);
    QCOMPARE(StatusText::loginRefused(result, failure), text);
}

void TestStatusText::listingFailed_data() {
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("why");
    // The client's own words for an empty list stand as they are; a transport
    // failure is said plainly; any other message is not shown raw.
    QTest::newRow("no courses") << Kind::NoCourses << "未找到任何课程"
                                << "未找到任何课程";
    QTest::newRow("no connection") << Kind::NoConnection << "request failed: refused"
                                   << "无法连接到平台，或连接中断";
    QTest::newRow("timed out") << Kind::TimedOut << "request failed: timeout"
                               << "平台在时限内没有回复";
    QTest::newRow("missing member") << Kind::NotThePlatform << "missing member courseList"
                                    << "收到的回复不是平台的回复";
    // A local file that failed is not blamed on the platform.
    QTest::newRow("file.json unreadable")
        << Kind::RecordsUnreadable << "cannot read file.json: Is a directory"
        << "file.json 无法读取";
    QTest::newRow("file.json not a map") << Kind::NoRecords << "file.json does not hold an object"
                                         << "file.json 中没有可用的记录";
    // The system's reason, here the full disk, is left out of this text, whereas ended() quotes it
    // for a save that fails during a run.
    QTest::newRow("file.json not saved")
        << Kind::SaveFailed << "cannot write file.json: No space left on device"
        << "文件无法写入";
}

void TestStatusText::listingFailed() {
    QFETCH(Kind, kind);
    QFETCH(QString, message);
    QFETCH(QString, why);
    // The rows hold only the part after the colon; the fixed beginning, which says that the login
    // itself succeeded, is added here for all of them.
    QCOMPARE(StatusText::listingFailed(QuorvelError(kind, message.toStdString())),
             "登录成功，但获取课程列表失败：" + why);
}

void TestStatusText::ended_data() {
    QTest::addColumn<End>("end");
    QTest::addColumn<Kind>("failure");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("total");
    // In these rows skipped is what earlier runs had done, count how far posting has come and
    // saved how far file.json has. Saved trails count, by one, only where a save failed after its
    // post; elsewhere the two are equal.
    QTest::addColumn<int>("skipped");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("saved");
    QTest::addColumn<QString>("text");
    // Stands in the rows that finished, where no failure may reach the text. A finished run that
    // mentioned its failure would show the wording for NotThePlatform and fail the comparison.
    const Kind none = Kind::NotThePlatform;
    // Ends the texts of runs that can go on from the saved count. Rows where the walk failed,
    // file.json could not be read or a save failed have endings of their own.
    const QString again = QStringLiteral("再次点击“一键开始”将从这里继续");

    QTest::newRow("a fresh run posted every cell")
        << End::Finished << none << "" << 3 << 0 << 3 << 3 << "完成：共 3 个课件，全部已发布";
    QTest::newRow("a resumed run finished, earlier cells skipped")
        << End::Finished << none << "" << 10 << 4 << 10 << 10
        << "完成：共 10 个课件，其中 4 个此前已完成，已跳过";
    QTest::newRow("nothing left to post") << End::Finished << none << "" << 3 << 3 << 3 << 3
                                          << "完成：没有需要发布的课件（共 3 个，此前均已完成）";
    // A stored count of 7 in a course of 3 must not show: skipped is already limited to 3, and the
    // text takes its number from total.
    QTest::newRow("stored count past the course's end")
        << End::Finished << none << "" << 3 << 3 << 7 << 7
        << "完成：没有需要发布的课件（共 3 个，此前均已完成）";
    QTest::newRow("a course without cells") << End::Finished << none << "" << 0 << 0 << 0 << 0
                                            << "完成：没有需要发布的课件（共 0 个，此前均已完成）";
    QTest::newRow("a course without modules, in the client's words")
        << End::WalkFailed << Kind::NoModules << "没有获取到任何模块信息" << 0 << 0 << 0 << 0
        << "已停止：读取课程失败（没有获取到任何模块信息）。进度未变，可再次点击“一键开始”重试";
    QTest::newRow("the course not read: no connection")
        << End::WalkFailed << Kind::NoConnection << "request failed" << 0 << 0 << 0 << 0
        << "已停止：读取课程失败（无法连接到平台，或连接中断）。进度未变，可再次点击“一键开始”重试";
    QTest::newRow("the course not read: a reply not the platform's")
        << End::WalkFailed << Kind::NotThePlatform << "member Id missing" << 0 << 0 << 0 << 0
        << "已停止：读取课程失败（收到的回复不是平台的回复）。进度未变，可再次点击“一键开始”重试";
    // A post that went out without a reply may have been made: the cell is named.
    QTest::newRow("a post unanswered in time: its result unknown")
        << End::PostFailed << Kind::TimedOut << "request failed" << 5 << 0 << 2 << 2
        << "已停止：发布失败（平台在时限内没有回复）。第 3 个课件已提交但没有收到回复，结果未知；"
           "已保存进度 2/5，" +
               again;
    // The cell in doubt is the one after the last counted: with count 3 it is the 4th, while the
    // saved progress stays at 3/5.
    QTest::newRow("the connection lost after a post went out")
        << End::PostFailed << Kind::NoConnection << "request failed" << 5 << 1 << 3 << 3
        << "已停止：发布失败（无法连接到平台，或连接中断）。第 4 个课件已提交但没有收到回复，"
           "结果未知；已保存进度 3/5，" +
               again;
    // Unlike the two rows above, no cell is named as having an unknown result; the text gives the
    // outage and the saved progress only.
    QTest::newRow("an outage outlasting every retry of a post")
        << End::PostFailed << Kind::Unreachable << "connection refused" << 5 << 0 << 2 << 2
        << "已停止：网络中断，多次重试后仍无法连接到平台。已保存进度 2/5，" + again;
    // The same kind as in the row above, but the walk had not yet given a total, so the text has
    // no count and reads as a plain lack of connection.
    QTest::newRow("an outage outlasting every retry of the walk")
        << End::WalkFailed << Kind::Unreachable << "connection refused" << 0 << 0 << 0 << 0
        << "已停止：读取课程失败（无法连接到平台，或连接中断）。进度未变，可再次点击“一键开始”重试";
    // The failed post is not called unknown here: only the saved progress follows the cause. Count
    // equals skipped, so this run had added nothing of its own.
    QTest::newRow("the certificate not trusted mid-run")
        << End::PostFailed << Kind::Certificate << "request failed" << 5 << 1 << 1 << 1
        << "已停止：发布失败（平台的证书不受信任）。已保存进度 1/5，" + again;
    QTest::newRow("refused post, platform's message")
        << End::Refused << Kind::Refused << "请先登录" << 5 << 0 << 2 << 2
        << "已停止：平台拒绝了发布（请先登录）。已保存进度 2/5，" + again;
    // The platform's words are shown up to 2 KiB, cut at a character's end.
    const QString big = QString(3 * 1024 * 1024, QChar(0x62d2));  // 拒, 3 bytes each
    // The limit of 2048 bytes holds 682 whole characters of 3 bytes, 2046 bytes; a 683rd would be
    // cut in two. The reason has 3145728 characters, 9437184 bytes, which leaves 9437184 - 2046 =
    // 9435138 not shown.
    QTest::newRow("refused at length")
        << End::Refused << Kind::Refused << big << 5 << 0 << 2 << 2
        << "已停止：平台拒绝了发布（" + QString(682, QChar(0x62d2)) +
               "…（另有 9435138 字节未显示））。已保存进度 2/5，" + again;
    // Were the text filled by chained QString::arg() calls, a %1 or %3 inside the reason would be
    // taken for a placeholder by a later call. The reason has to come through unchanged.
    QTest::newRow("save failed: a placeholder in the reason stays")
        << End::SaveFailed << Kind::SaveFailed << "disk %1 %3 full" << 5 << 0 << 3 << 2
        << "已停止：进度无法保存（disk %1 %3 full）。file.json 记到 2/5；第 3 "
           "个已发布但未记入，下次会再次发布";
    // Count 3 and saved 2 mean that the 3rd cell is posted but not recorded. The next run starts
    // after the 2nd and posts the 3rd again, so the text warns of that instead of promising to
    // continue.
    QTest::newRow("progress not saved: the posted cell posts again")
        << End::SaveFailed << Kind::SaveFailed << "No space left on device" << 5 << 0 << 3 << 2
        << "已停止：进度无法保存（No space left on device）。file.json 记到 2/5；第 3 "
           "个已发布但未记入，下次会再次发布";
    QTest::newRow("file.json unreadable")
        << End::RecordsUnreadable << Kind::RecordsUnreadable << "cannot read file.json: EIO" << 5
        << 0 << 0 << 0
        << "已停止：file.json 无法读取（cannot read file.json: EIO），未发布任何课件";
    // End and reason are those of the row for a cell that posts again; only count equal to saved
    // tells them apart. No posted cell is missing from file.json, so no repeat is announced.
    QTest::newRow("progress not saved before the first post")
        << End::SaveFailed << Kind::SaveFailed << "No space left on device" << 5 << 0 << 2 << 2
        << "已停止：进度无法保存（No space left on device），未发布任何课件";
    // The reason is a whole sentence with the other process's number, so it follows the colon
    // directly, without brackets or a cause before it. The stored 2 of 5 is not mentioned, as this
    // run posted nothing.
    QTest::newRow("the same run under way in another window")
        << End::RunningElsewhere << Kind::RunningElsewhere
        << "这一账号、课程和项目正在另一个窗口中发布（进程 4242）" << 5 << 0 << 2 << 2
        << "已停止：这一账号、课程和项目正在另一个窗口中发布（进程 4242），未发布任何课件";
    // The reason "run stopped" is not shown; the end alone gives the wording.
    QTest::newRow("the window closed mid-run")
        << End::Stopped << Kind::Aborted << "run stopped" << 5 << 0 << 3 << 3
        << "已停止：窗口已关闭。已保存进度 3/5，" + again;
}

void TestStatusText::ended() {
    QFETCH(End, end);
    QFETCH(Kind, failure);
    QFETCH(QString, reason);
    QFETCH(int, total);
    QFETCH(int, skipped);
    QFETCH(int, count);
    QFETCH(int, saved);
    QFETCH(QString, text);
    RunOutcome outcome;
    outcome.end = end;
    outcome.failure = failure;
    outcome.reason = reason;
    outcome.total = total;
    outcome.skipped = skipped;
    outcome.count = count;
    outcome.saved = saved;
    QCOMPARE(StatusText::ended(outcome), text);
}

void TestStatusText::noticeTitle_data() {
    QTest::addColumn<End>("end");
    QTest::addColumn<QString>("title");
    QTest::newRow("finished") << End::Finished << "发布完成：高等数学2026秋";
    QTest::newRow("refused") << End::Refused << "发布已停止：高等数学2026秋";
    QTest::newRow("walk failed") << End::WalkFailed << "发布已停止：高等数学2026秋";
}

// Named by the course, so that two windows' notices differ.
void TestStatusText::noticeTitle() {
    QFETCH(End, end);
    QFETCH(QString, title);
    // Only end is set, as the title depends on nothing else in the outcome: Finished gives one
    // wording, and both failing ends tried here give the other.
    RunOutcome outcome;
    outcome.end = end;
    QCOMPARE(StatusText::noticeTitle(outcome, QStringLiteral("高等数学2026秋")), title);
}

void TestStatusText::started_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("text");
    QTest::newRow("fresh") << 10 << 0 << "共 10 个课件，开始发布…";
    // The cell named is the next to post, skipped + 1: with 4 done it is the 5th.
    QTest::newRow("resumed") << 10 << 4 << "共 10 个课件，其中 4 个此前已完成，从第 5 个继续…";
    QTest::newRow("all done") << 10 << 10 << "共 10 个课件，此前均已完成";
    // Here skipped is 0, as in a fresh run, but it also equals total. The all-done case has to
    // win, or an empty course would be announced as starting.
    QTest::newRow("empty") << 0 << 0 << "共 0 个课件，此前均已完成";
}

void TestStatusText::started() {
    QFETCH(int, total);
    QFETCH(int, skipped);
    QFETCH(QString, text);
    QCOMPARE(StatusText::started(total, skipped), text);
}

void TestStatusText::retrying_data() {
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("retry");
    QTest::addColumn<QString>("text");
    QTest::newRow("counting down") << 5 << 1 << "网络中断，5 秒后重试…（第 1 次重试）";
    QTest::newRow("last second") << 1 << 7 << "网络中断，1 秒后重试…（第 7 次重试）";
    // At 0 seconds the countdown gives way to the try itself, so "0 秒后" is never shown; the retry
    // number stays that of the countdown before it.
    QTest::newRow("the try under way") << 0 << 7 << "网络中断，正在第 7 次重试…";
}

void TestStatusText::retrying() {
    QFETCH(int, seconds);
    QFETCH(int, retry);
    QFETCH(QString, text);
    QCOMPARE(StatusText::retrying(seconds, retry), text);
}

// The estimate is the pause since the first post, divided by the cells posted since, times the
// cells left: (pause - firstPause) * (total - count) / (count - firstCount).
void TestStatusText::timeLeft_data() {
    QTest::addColumn<int>("firstCount");
    QTest::addColumn<int>("firstPause");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pause");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("secondsLeft");
    QTest::addColumn<QString>("shown");
    // firstPause: the seconds of pause taken when the first cell of the run was posted.
    QTest::newRow("first post: no whole cycle yet")
        << 1 << 1 << 1 << 1 << 10 << -1 << "已发布 1 / 10 个课件";
    // (7 - 1) / (3 - 1) = 3 s a cell, times 10 - 3 = 7 cells, gives 21 s.
    QTest::newRow("two cycles of 3 s, 7 cells left")
        << 1 << 1 << 3 << 7 << 10 << 21 << "已发布 3 / 10 个课件，预计还需约 21 秒";
    // Only this run's cells count: (9 - 1) / (7 - 5) = 4 s, times 93 cells left, is 372 s.
    // Dividing by all 7 posted cells would make the estimate far too short.
    QTest::newRow("after a resume, counted from the first post of this run")
        << 5 << 1 << 7 << 9 << 100 << 372 << "已发布 7 / 100 个课件，预计还需约 6 分 12 秒";
    // The last pauses: no "约 0 秒" through them.
    QTest::newRow("last cell: nothing left")
        << 1 << 2 << 10 << 29 << 10 << 0 << "已发布 10 / 10 个课件";
    QTest::newRow("one cell left, under the shortest estimate")
        << 1 << 2 << 9 << 26 << 10 << 3 << "已发布 9 / 10 个课件";
    // 5 s over 2 cells is 2.5 s each, so 2 cells left take 5 s. Dividing first in whole numbers
    // would give 2 * 2 = 4, so the product has to come before the division.
    QTest::newRow("the shortest estimate shown")
        << 1 << 1 << 3 << 6 << 5 << 5 << "已发布 3 / 5 个课件，预计还需约 5 秒";
    QTest::newRow("minutes") << 1 << 1 << 2 << 5 << 30 << 112
                             << "已发布 2 / 30 个课件，预计还需约 1 分 52 秒";
    // 50000 s of pauses times 87499 cells left is past what an int holds.
    QTest::newRow("a long course does not overflow")
        << 1 << 0 << 12501 << 50000 << 100000 << 349996
        << "已发布 12501 / 100000 个课件，预计还需约 97 小时 13 分";
}

void TestStatusText::timeLeft() {
    QFETCH(int, firstCount);
    QFETCH(int, firstPause);
    QFETCH(int, count);
    QFETCH(int, pause);
    QFETCH(int, total);
    QFETCH(int, secondsLeft);
    QFETCH(QString, shown);
    // The estimate goes straight into the text, so each row checks both functions together. The -1
    // for no estimate and the 0 at the end must also pass through posting() without a time being
    // shown.
    const int left = estimateSecondsLeft(firstCount, firstPause, count, pause, total);
    QCOMPARE(left, secondsLeft);
    QCOMPARE(StatusText::posting(count, total, left), shown);
}

// Runs the tests without creating an application object, so a test added here cannot rely on an
// event loop or on widgets.
QTEST_APPLESS_MAIN(TestStatusText)
#include "tst_statustext.moc"
