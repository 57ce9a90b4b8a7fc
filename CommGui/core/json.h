// JSON as the client holds it: key order kept, members read by name, depth
// bounded, and one reader for every reply and file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.h"
#include "utf8.h"  // members are set from QStrings

using Json = nlohmann::ordered_json;

// Reads a member of a reply, failing with its name when it is missing.
const Json& member(const Json& object, const char* name);
// Whether a member of a reply holds a list with something in it: null and []
// do not; any other value that is not a list fails with the member's name.
bool isNonEmptyList(const Json& value, const char* name);
[[noreturn]] void throwNotAList(const char* name);

// Text nested deeper than this is refused. Copying, comparing and printing a
// Json recurse once per level: 100000 levels, some 200 KB of brackets,
// overflowed the stack.
constexpr int kMaxJsonDepth = 512;
// Whether no array or object opens more than limit levels deep in the text,
// strings aside: a linear scan, never more lenient than the parser.
bool jsonDepthWithin(std::string_view text, int limit = kMaxJsonDepth);

// Reads JSON text, a reply or a file alike: key order kept; a repeated key
// keeps its first place and takes the last value, as Python's json module
// does; nothing nested deeper than kMaxJsonDepth. A failure is of kind
// notJson, its message "is not JSON" or "is nested too deeply", to follow the
// text's name.
Result<Json> readJson(std::string_view text, QuorvelError::Kind notJson);
// Adds members that object does not hold yet (the caller knows), in order,
// without ordered_json's search of every earlier key for each of them.
void appendNewMembers(Json& object, std::vector<std::pair<std::string, Json>> members);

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
