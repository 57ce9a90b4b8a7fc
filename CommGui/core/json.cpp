#include "json.h"

#include "error.h"
#include "log.h"

namespace {

// Calls outside(i) for each character of text that stands outside a string
// literal; escapes inside strings are skipped whole.
template <typename F>
void forEachOutsideStrings(const std::string& text, F outside) {
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (!outside(i)) {
            return;
        }
    }
}

QuorvelError notThePlatform(const std::string& message) {
    return QuorvelError(QuorvelError::Kind::NotThePlatform, message);
}

}  // namespace

const Json& member(const Json& object, const char* name) {
    if (!object.is_object()) throw notThePlatform(std::string("no object holding ") + name);
    auto it = object.find(name);
    if (it == object.end()) throw notThePlatform(std::string("missing member ") + name);
    return *it;
}

bool isNonEmptyList(const Json& value, const char* name) {
    if (value.is_null() || (value.is_array() && value.empty())) return false;
    if (!value.is_array()) throwNotAList(name);
    return true;
}

void throwNotAList(const char* name) {
    throw notThePlatform(std::string("member ") + name + " is not a list");
}

bool jsonDepthWithin(const std::string& text, int limit) {
    int depth = 0;
    bool within = true;
    forEachOutsideStrings(text, [&](size_t i) {
        const char c = text[i];
        if (c == '[' || c == '{') {
            within = ++depth <= limit;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        return within;
    });
    return within;
}

// nlohmann's compact form with ", " and ": " between members. With ensure_ascii
// the compact text is pure ASCII and every quote inside a string is escaped, so
// separators are exactly the commas and colons outside strings.
std::string oneLine(const Json& value) {
    const std::string compact = value.dump(-1, ' ', true);
    std::string out;
    out.reserve(compact.size() + compact.size() / 4);
    size_t copied = 0;
    forEachOutsideStrings(compact, [&](size_t i) {
        if (compact[i] == ',' || compact[i] == ':') {
            out.append(compact, copied, i + 1 - copied);
            out += ' ';
            copied = i + 1;
        }
        return true;
    });
    out.append(compact, copied, std::string::npos);
    return out;
}

std::string readable(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string readableHead(const Json& value, size_t maxBytes) {
    return boundedText(readable(value), maxBytes);
}

size_t utf8CutAt(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}
