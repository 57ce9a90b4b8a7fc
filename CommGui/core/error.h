// The one error type of the client: a failed platform or file operation.
#pragma once

#include <stdexcept>

// A failure of a platform operation; the message is UTF-8.
class QuorvelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
