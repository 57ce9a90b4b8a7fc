/*
 * Turns a failed parse into an exception, quoting at most the text's first 200 bytes.
 */
#include "jsontext.h"

#include <stdexcept>

Json jsonOf(std::string_view text) {
    Result<Json> read = readJson(text, QuorvelError::Kind::NotThePlatform);
    if (!read)
        throw std::runtime_error("the text " + utf8(read.failure().message) + ": " +
                                 std::string(text.substr(0, 200)));
    return std::move(read.value());
}
