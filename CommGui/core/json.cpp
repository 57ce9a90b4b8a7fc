#include "json.h"

#include "error.h"

namespace {

// nlohmann's compact form with ", " and ": " between members. With ensure_ascii
// the compact text is pure ASCII and every quote inside a string is escaped, so
// separators are exactly the commas and colons outside strings.
std::string spaced(const std::string& compact) {
    std::string out;
    out.reserve(compact.size() + compact.size() / 4);
    bool inString = false;
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        out += c;
        if (inString) {
            if (c == '\\')
                out += compact[++i];
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ',' || c == ':') {
            out += ' ';
        }
    }
    return out;
}

}  // namespace

const Json& member(const Json& object, const char* name) {
    if (!object.is_object()) throw QuorvelError(std::string("no object holding ") + name);
    auto it = object.find(name);
    if (it == object.end()) throw QuorvelError(std::string("missing member ") + name);
    return *it;
}

bool jsonDepthWithin(const std::string& text, int limit) {
    int depth = 0;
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
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::string oneLine(const Json& value) {
    return spaced(value.dump(-1, ' ', true));
}
