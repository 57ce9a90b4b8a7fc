/*
 * Turns the error that stopped a run into the outcome's end, kind and words, and logs the cases
 * that need explaining. The end is settled before logging, because postUnknown() reads it together
 * with the failure kind.
 */
#include "runoutcome.h"

#include "log.h"

RunOutcome::End endOf(QuorvelError::Kind kind) {
    using Kind = QuorvelError::Kind;
    switch (kind) {
        case Kind::Aborted:
            return RunOutcome::End::Stopped;
        case Kind::Refused:
            return RunOutcome::End::Refused;
        case Kind::SaveFailed:
            return RunOutcome::End::SaveFailed;
        case Kind::RecordsUnreadable:
            return RunOutcome::End::RecordsUnreadable;
        case Kind::RunningElsewhere:
            return RunOutcome::End::RunningElsewhere;
        // TimedOut and NoConnection land here, which is what postUnknown() builds on.
        default:
            return RunOutcome::End::PostFailed;
    }
}

void endWith(RunOutcome& outcome, const QuorvelError& error) {
    outcome.failure = error.kind();
    outcome.reason = QString::fromUtf8(error.what());
    // A walk that failed stays so, whatever its error's kind.
    if (outcome.end != RunOutcome::End::WalkFailed) outcome.end = endOf(error.kind());
    // In the last case count holds the cells already processed, so with 12 done the post in doubt
    // is number 13.
    if (error.kind() == QuorvelError::Kind::Refused)
        Log::line("平台拒绝了提交：" + boundedText(std::string(error.what())));
    else if (error.kind() == QuorvelError::Kind::RecordsUnreadable)
        Log::line("进度记录无法读取：" + boundedText(std::string(error.what())));
    else if (outcome.postUnknown())
        Log::line(QStringLiteral("第 %1 个课件的提交已发出但没有收到回复，结果未知：%2")
                      .arg(outcome.count + 1)
                      .arg(boundedText(QString::fromStdString(describeFailure(error)))));
}
