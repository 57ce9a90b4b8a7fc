#include "json.h"

#include <iterator>
#include <memory>
#include <unordered_map>

#include "error.h"
#include "log.h"

namespace {

// Calls outside(i) for each character of text that stands outside a string
// literal; escapes inside strings are skipped whole.
template <typename F>
void forEachOutsideStrings(std::string_view text, F outside) {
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

using Members = std::vector<std::pair<std::string, Json>>;

// Builds an ordered_json with a hash index per large open object. ordered_json's
// own parser checks each new key against all earlier ones, which made a file of
// 100k counts take over a second. An object's members are gathered apart and
// become the object when it closes, each key once.
class OrderedBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return place(Json()); }
    bool boolean(bool v) override { return place(v); }
    bool number_integer(number_integer_t v) override { return place(v); }
    bool number_unsigned(number_unsigned_t v) override { return place(v); }
    bool number_float(number_float_t v, const string_t&) override { return place(v); }
    bool string(string_t& v) override { return place(std::move(v)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override {
        Frame& top = stack.back();
        *top.value = Json::object_t(std::make_move_iterator(top.members.begin()),
                                    std::make_move_iterator(top.members.end()));
        stack.pop_back();
        return true;
    }
    bool end_array() override {
        stack.pop_back();
        return true;
    }
    bool key(string_t& k) override {
        Frame& top = stack.back();
        const size_t at = position(top, k);
        if (at == top.members.size()) top.members.emplace_back(std::move(k), Json());
        slot = &top.members[at].second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    // Small objects are searched in place; a large one gets a hash index.
    static constexpr size_t kIndexFrom = 16;
    struct Frame {
        Json* value;
        Members members;  // of an object, until it closes
        std::unique_ptr<std::unordered_map<std::string, size_t>> index;
    };

    static size_t position(Frame& frame, const std::string& k) {
        const Members& members = frame.members;
        if (!frame.index && members.size() < kIndexFrom) {
            for (size_t i = 0; i < members.size(); ++i)
                if (members[i].first == k) return i;
            return members.size();
        }
        if (!frame.index) {
            frame.index = std::make_unique<std::unordered_map<std::string, size_t>>();
            for (size_t i = 0; i < members.size(); ++i) frame.index->emplace(members[i].first, i);
        }
        auto it = frame.index->find(k);
        if (it != frame.index->end()) return it->second;
        frame.index->emplace(k, members.size());
        return members.size();
    }

    // Where the next value goes: the root, the end of an array or the member
    // just keyed. Neither moves while the value is open: its parent grows only
    // after it closes.
    Json* target() {
        if (stack.empty()) return &root;
        Json* top = stack.back().value;
        if (top->is_array()) {
            top->get_ref<Json::array_t&>().emplace_back();
            return &top->back();
        }
        return slot;
    }
    bool place(Json v) {
        *target() = std::move(v);
        return true;
    }
    bool open(Json empty) {
        Json* at = target();
        *at = std::move(empty);
        stack.push_back({at, {}, nullptr});
        return true;
    }

    std::vector<Frame> stack;
    Json* slot = nullptr;
};

}  // namespace

Result<Json> readJson(std::string_view text, QuorvelError::Kind notJson) {
    // Scanned first, so that a text too deep is refused as such before any of
    // it is built.
    if (!jsonDepthWithin(text)) return Failure{notJson, QStringLiteral("is nested too deeply")};
    OrderedBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        return Failure{notJson, QStringLiteral("is not JSON")};
    return std::move(builder.root);
}

void appendNewMembers(Json& object, std::vector<std::pair<std::string, Json>> members) {
    if (members.empty()) return;
    auto& old = object.get_ref<Json::object_t&>();
    Members all;
    all.reserve(old.size() + members.size());
    for (auto& [key, value] : old) all.emplace_back(key, std::move(value));
    for (auto& added : members) all.push_back(std::move(added));
    object =
        Json::object_t(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
}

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

bool jsonDepthWithin(std::string_view text, int limit) {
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
