// JSON as the client holds it: key order kept, members read by name, depth bounded.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// Reads a member of a reply, failing with its name when it is missing.
const Json& member(const Json& object, const char* name);
// Whether a member of a reply holds a list with something in it: null and []
// do not; any other value that is not a list fails with the member's name.
bool isNonEmptyList(const Json& value, const char* name);
[[noreturn]] void throwNotAList(const char* name);

// Replies and the record file nested deeper than this are refused. Copying,
// comparing and printing a Json recurse once per level: 100000 levels, some
// 200 KB of brackets, overflowed the stack.
constexpr int kMaxJsonDepth = 512;
// Whether no array or object opens more than limit levels deep in the text,
// strings aside: a linear scan, never more lenient than the parser.
bool jsonDepthWithin(const std::string& text, int limit = kMaxJsonDepth);

// The program's files' one-line form: ", " and ": ", non-ASCII as \uXXXX.
std::string oneLine(const Json& value);
// A reply or record as the log shows it: compact, readable UTF-8.
std::string readable(const Json& value);
// The same, cut after at most maxBytes (at a character's end) with the count
// of bytes left out.
std::string readableHead(const Json& value, size_t maxBytes);
// How many bytes of UTF-8 text to keep so that at most maxBytes remain and the
// cut falls at a character's end.
size_t utf8CutAt(const std::string& text, size_t maxBytes);

inline std::string utf8(const QString& s) {
    return s.toStdString();
}
