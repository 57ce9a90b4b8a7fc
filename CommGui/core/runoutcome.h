// How a bulk run ended, for the window and the log to say so.
#pragma once

#include <QString>
#include <optional>

#include "error.h"

struct RunOutcome {
    enum class End {
        Finished,           // every cell posted, or skipped as done before
        WalkFailed,         // the course could not be read
        PostFailed,         // a post failed at the transport or its reply was not readable
        Refused,            // the platform refused a post; reason holds its message
        SaveFailed,         // the count could not be saved
        RecordsUnreadable,  // the record file exists but cannot be read
        RunningElsewhere,   // another process posts the same account; reason names it
        Stopped,            // a stop was requested
    };
    End end = End::Finished;
    int total = 0;    // cells of the course; 0 when the walk failed
    int skipped = 0;  // cells done before the run, by the stored count
    int count = 0;    // processed count at the end
    int saved = 0;    // the count file.json holds for the run at the end
    // Why it did not finish: the kind and the words of the error, or the
    // platform's; no kind when it finished or the failure is not the client's.
    std::optional<QuorvelError::Kind> failure;
    QString reason;

    bool finished() const { return end == End::Finished; }
    // A post went out and its reply never came: the platform may have made it.
    bool postUnknown() const {
        return end == End::PostFailed && (failure == QuorvelError::Kind::TimedOut ||
                                          failure == QuorvelError::Kind::NoConnection);
    }
};

// How a run ends on an error of that kind, once its walk is done.
RunOutcome::End endOf(QuorvelError::Kind kind);
// A run that did not finish ends with the error that stopped it; the kinds the
// log must explain get their line there.
void endWith(RunOutcome& outcome, const QuorvelError& error);
