// JSON as the client holds it: key order kept, members read by name, depth bounded.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

using Json = nlohmann::ordered_json;

// Reads a member of a reply, failing with its name when it is missing.
const Json& member(const Json& object, const char* name);

// Replies and the record file nested deeper than this are refused. Copying,
// comparing and printing a Json recurse once per level: 100000 levels, some
// 200 KB of brackets, overflowed the stack.
constexpr int kMaxJsonDepth = 512;
// Whether no array or object opens more than limit levels deep in the text,
// strings aside: a linear scan, never more lenient than the parser.
bool jsonDepthWithin(const std::string& text, int limit = kMaxJsonDepth);

// The program's files' one-line form: ", " and ": ", non-ASCII as \uXXXX.
std::string oneLine(const Json& value);
