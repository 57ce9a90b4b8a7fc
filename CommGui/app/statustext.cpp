/*
 * Turns login results, listing errors, run progress and a run's outcome into the Chinese sentences
 * of the status line. Nothing here keeps state: each function builds its text from its arguments
 * alone. Failures with a kind go through because(), which swaps the kind for plain words, and
 * ended() chooses its sentence by how the run ended, quoting the saved progress where a later
 * start can resume. At the end, estimateSecondsLeft works out the seconds that posting() then
 * words through duration().
 */
#include "statustext.h"

#include "runoutcome.h"

namespace {

const QString kStartAgain = QStringLiteral("再次点击“一键开始”将从这里继续");

// Why a request or an operation failed, in plain words. No kind: a failure
// that is not the client's own, said in its own words.
QString because(std::optional<QuorvelError::Kind> failure, const QString& error) {
    using Kind = QuorvelError::Kind;
    // Without a kind the error's own text is shown, and a fixed phrase stands in when that is
    // empty, so the brackets around it in ended() are not left blank.
    if (!failure) return error.isEmpty() ? QStringLiteral("未知错误") : error;
    switch (*failure) {
        case Kind::Unreachable:
        case Kind::NoConnection:
            return QStringLiteral("无法连接到平台，或连接中断");
        case Kind::TimedOut:
            return QStringLiteral("平台在时限内没有回复");
        case Kind::Certificate:
            return QStringLiteral("平台的证书不受信任");
        case Kind::Proxy:
            return QStringLiteral("代理服务器无法连接，或拒绝了到平台的连接");
        case Kind::ProxyAuth:
            return QStringLiteral("代理服务器要求用户名和密码");
        case Kind::Aborted:
            return QStringLiteral("请求已中止");
        case Kind::NoCourses:
        case Kind::NoModules:
        case Kind::RunningElsewhere:
            return error;  // the client's own words
        case Kind::NoRecords:
            return QStringLiteral("file.json 中没有可用的记录");
        case Kind::RecordsUnreadable:
            return QStringLiteral("file.json 无法读取");
        case Kind::FileUnreadable:
            return QStringLiteral("文件无法读取");
        case Kind::SaveFailed:
            return QStringLiteral("文件无法写入");
        case Kind::StoreFailed:
            return QStringLiteral("系统密码库不可用");
        case Kind::StoreTimedOut:
            return QStringLiteral("系统密码库没有响应");
        // These leave the switch for the sentence below it, which serves as the general answer for
        // a reply that made no sense.
        case Kind::NotThePlatform:
        case Kind::Refused:
            break;
    }
    return QStringLiteral("收到的回复不是平台的回复");
}

// Counts what was saved, not what was posted, since the record is where a later start resumes:
// saved 7 of total 20 gives "7/20".
QString progressOf(const RunOutcome& outcome) {
    return QStringLiteral("%1/%2").arg(outcome.saved).arg(outcome.total);
}

}  // namespace

namespace StatusText {

QString initial() {
    return QStringLiteral("登录后选择课程和项目，一键开始");
}

QString loggedIn(int courses) {
    return QStringLiteral("登陆成功，共 %1 门课程").arg(courses);
}

QString loggedOut() {
    return QStringLiteral("已注销");
}

QString loggingIn() {
    return QStringLiteral("正在登录…");
}

QString loginRefused(int result, QuorvelError::Kind failure) {
    switch (result) {
        case -2:
            return QStringLiteral("登录失败：密码错误");
        case -1:
            return QStringLiteral("登录失败：用户不存在");
        case -16:
            return QStringLiteral(
                "登录失败：平台要求输入验证码。请先在课程网站上登录一次，再回到这里登录");
        // Results without a sentence of their own are explained by failure. No error text goes
        // with it, so because() has only the kind to work from.
        default:
            return QStringLiteral("登录失败：%1").arg(because(failure, QString()));
    }
}

// The what() text shows only for the kinds that because() passes through in the client's own
// words; the others get its fixed sentences.
QString listingFailed(const QuorvelError& error) {
    return QStringLiteral("登陆成功，但获取课程列表失败：%1")
        .arg(because(error.kind(), QString::fromUtf8(error.what())));
}

QString notKept(bool remember, const QString& why) {
    return remember ? QStringLiteral("登陆成功，但密码未能记住：%1").arg(why)
                    : QStringLiteral("登陆成功，但记住的密码未能清除：%1").arg(why);
}

QString recordsSetAside(const QString& loggedInText, const QString& path) {
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside loggedInText is not taken for a place to fill.
    return QStringLiteral("%1。file.json 无法解析，原内容已另存为 %2，进度从零开始")
        .arg(loggedInText, path);
}

QString reading() {
    return QStringLiteral("正在读取课程…");
}

QString started(int total, int skipped) {
    // Tested first, so that a course with everything done, or with no cells at all, never
    // announces a cell beyond the last. With total 40 and skipped 12 the next branch says the run
    // continues from cell 13.
    if (skipped >= total) return QStringLiteral("共 %1 个课件，此前均已完成").arg(total);
    if (skipped > 0)
        return QStringLiteral("共 %1 个课件，其中 %2 个此前已完成，从第 %3 个继续…")
            .arg(total)
            .arg(skipped)
            .arg(skipped + 1);
    return QStringLiteral("共 %1 个课件，开始发布…").arg(total);
}

QString posting(int count, int total, int secondsLeft) {
    const QString done = QStringLiteral("正在发布：第 %1 / %2 个课件").arg(count).arg(total);
    // A negative value means no estimate exists yet, so the sentence ends after the count.
    if (secondsLeft < 0) return done;
    return done + QStringLiteral("，预计还需%1").arg(duration(secondsLeft));
}

QString retrying(int seconds, int retry) {
    // At zero the wait is over and the try itself is running, so the text drops the countdown and
    // keeps only the retry's number.
    if (seconds <= 0) return QStringLiteral("网络中断，正在第 %1 次重试…").arg(retry);
    return QStringLiteral("网络中断，%1 秒后重试…（第 %2 次重试）").arg(seconds).arg(retry);
}

QString duration(int seconds) {
    // From an hour up the seconds are dropped: 3900 gives 1 hour 5 minutes, while 3599 still reads
    // 59 minutes 59 seconds.
    if (seconds >= 3600)
        return QStringLiteral("约 %1 小时 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
    if (seconds >= 60) return QStringLiteral("约 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("约 %1 秒").arg(seconds);
}

QString ended(const RunOutcome& outcome) {
    using End = RunOutcome::End;
    // Each case returns its own sentence, so a new End needs a case here or it falls through to
    // the empty text at the end.
    switch (outcome.end) {
        case End::Finished:
            // Must come before the test for skipped > 0, which would also hold when everything was
            // skipped.
            if (outcome.skipped >= outcome.total)
                return QStringLiteral("完成：没有需要发布的课件（共 %1 个，此前均已完成）")
                    .arg(outcome.total);
            if (outcome.skipped > 0)
                return QStringLiteral("完成：共 %1 个课件，其中 %2 个此前已完成，已跳过")
                    .arg(outcome.total)
                    .arg(outcome.skipped);
            return QStringLiteral("完成：共 %1 个课件，全部已发布").arg(outcome.total);
        case End::WalkFailed:
            return QStringLiteral("已停止：读取课程失败（%1）。进度未变，可再次点击“一键开始”重试")
                .arg(because(outcome.failure, outcome.reason));
        case End::PostFailed:
            // Only an outage that outlasted every retry ends a run so.
            if (outcome.failure == QuorvelError::Kind::Unreachable)
                return QStringLiteral(
                           "已停止：网络中断，多次重试后仍无法连接到平台。已保存进度 %1，%2")
                    .arg(progressOf(outcome), kStartAgain);
            // The cell after the last counted one was sent but never answered: with count 7, the
            // text names cell 8 as the one in doubt.
            if (outcome.postUnknown())
                return QStringLiteral(
                           "已停止：发布失败（%1）。第 %2 个课件已提交但没有收到回复，结果未知；"
                           "已保存进度 %3，%4")
                    .arg(because(outcome.failure, outcome.reason))
                    .arg(outcome.count + 1)
                    .arg(progressOf(outcome), kStartAgain);
            return QStringLiteral("已停止：发布失败（%1）。已保存进度 %2，%3")
                .arg(because(outcome.failure, outcome.reason), progressOf(outcome), kStartAgain);
        case End::Refused:
            return QStringLiteral("已停止：平台拒绝了发布（%1）。已保存进度 %2，%3")
                .arg(outcome.reason, progressOf(outcome), kStartAgain);
        case End::SaveFailed:
            // Equal counts mean no post is ahead of the record. Otherwise the cell numbered count
            // is posted but unrecorded: with saved 7, count 8 and total 20, the file stands at
            // 7/20 and cell 8 will be posted again.
            if (outcome.count == outcome.saved)
                return QStringLiteral("已停止：进度无法保存（%1），未发布任何课件")
                    .arg(outcome.reason);
            return QStringLiteral(
                       "已停止：进度无法保存（%1）。file.json 记到 %2；第 %3 个已发布但未记入，"
                       "下次会再次发布")
                .arg(outcome.reason, progressOf(outcome))
                .arg(outcome.count);
        case End::RunningElsewhere:
            return QStringLiteral("已停止：%1，未发布任何课件").arg(outcome.reason);
        case End::RecordsUnreadable:
            return QStringLiteral("已停止：file.json 无法读取（%1），未发布任何课件")
                .arg(outcome.reason);
        case End::Stopped:
            return QStringLiteral("已停止：窗口已关闭。已保存进度 %1，%2")
                .arg(progressOf(outcome), kStartAgain);
    }
    return QString();
}

}  // namespace StatusText

int estimateSecondsLeft(int firstCount, int firstPauseSeconds, int count, int pauseSeconds,
                        int total) {
    const int cycles = count - firstCount;
    // Also keeps the division below from dividing by zero.
    if (cycles <= 0) return -1;
    // The average pause per whole cycle times the cells left. From count 3 at 10 s to count 5 at
    // 50 s, with total 15, that is 40 * 10 / 2 = 200 s. Multiplying first, in 64 bits, keeps the
    // fraction until the end and the product from overflowing int.
    return static_cast<int>(static_cast<qint64>(pauseSeconds - firstPauseSeconds) *
                            (total - count) / cycles);
}
