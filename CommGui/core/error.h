// The one error type of the client: what failed, as a kind a caller can act
// on, and a message that says it in words.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

class QuorvelError : public std::runtime_error {
public:
    enum class Kind {
        Unreachable,        // the request never reached the platform: name, connection, TLS
        NoConnection,       // the connection broke off after the request went out
        TimedOut,           // no complete reply within the time limit
        Certificate,        // the server's certificate is not trusted
        Proxy,              // the proxy could not be reached or refused the tunnel to the platform
        ProxyAuth,          // the proxy asked for a password
        Aborted,            // a stop of the run cut it short
        NotThePlatform,     // a reply that the platform does not send (not JSON, a member missing)
        NoCourses,          // the platform lists no course
        NoModules,          // the course has no module
        Refused,            // the platform refused; the message is its own
        NoRecords,          // file.json, or the entry asked for, is not there
        RecordsUnreadable,  // file.json is there but cannot be read, or its lock cannot be had
        SaveFailed,         // a file could not be written
        RunningElsewhere,   // another process runs the account, or its run lock cannot be made
        FileUnreadable,     // a file is there but cannot be read (file.json's: RecordsUnreadable)
        StoreFailed,        // the system's credential store failed or refused
        StoreTimedOut,      // the credential store did not answer within its time limit
    };

    // The message is UTF-8.
    QuorvelError(Kind kind, const std::string& message)
        : std::runtime_error(message), errorKind(kind) {}
    Kind kind() const { return errorKind; }

private:
    Kind errorKind;
};

// Any failure as the client's error: what is not one already is a reply that
// broke the client's expectations.
QuorvelError asQuorvelError(std::exception_ptr failure);
// A kind of failure in plain Chinese words, UTF-8 ("无法连接到平台，或连接中断").
const char* failureWords(QuorvelError::Kind kind);
// For the log: the failure named in words first, then the message, whose
// words are often a library's ("平台在时限内没有回复（request ... failed: ...）");
// a message that is the client's or the platform's own words stands alone.
std::string describeFailure(const QuorvelError& error);
