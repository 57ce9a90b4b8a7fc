// The error types of the client: a failed platform or file operation.
#pragma once

#include <stdexcept>

// A failure of a platform operation; the message is UTF-8.
class QuorvelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file that is there but cannot be read (a folder, a dangling link, an I/O
// error): unlike a missing one, it must not be taken as empty.
class UnreadableFileError : public QuorvelError {
public:
    using QuorvelError::QuorvelError;
};

// Why a request failed, in terms a user can act on.
enum class RequestFailure {
    None,            // the request got a reply (which may still not be the platform's)
    NoConnection,    // no connection, or it broke off
    TimedOut,        // no complete reply within the time limit
    Certificate,     // the server's certificate is not trusted
    Aborted,         // abortRequests cut it off
    NotThePlatform,  // an answer that no platform sends (too large)
};
