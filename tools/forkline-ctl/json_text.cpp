/*
 * Builds JSON values as a tree and writes the tree out as indented text. The kind a factory sets
 * decides which one field Write reads; Add and Set fill the children of arrays and objects. Text
 * starts Write at depth 0, and Write calls itself one level deeper for each child.
 */
#include "json_text.h"

#include <cstdio>

namespace ctl {

namespace {

// Long enough for any count the program writes, short enough to fit in a long long.
constexpr size_t LongestCount = 18;

// At most 18 digits pass, so std::stoll in CountOrString cannot overflow or throw. "", "-5" and
// "1.5" are no counts and stay strings; "007" is one and becomes 7.
bool IsCount(const std::string& text) {
    return !text.empty() && text.size() <= LongestCount &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

void Indent(std::string& out, int depth) {
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

} // namespace

Json Json::Boolean(bool value) {
    Json json(Kind::Boolean);
    json.boolean_ = value;
    return json;
}

Json Json::Number(long long value) {
    Json json(Kind::Number);
    json.number_ = value;
    return json;
}

Json Json::String(std::string value) {
    Json json(Kind::String);
    json.text_ = std::move(value);
    return json;
}

Json Json::StringOrNull(const std::string& value) {
    return value.empty() ? Null() : String(value);
}

Json Json::CountOrString(const std::string& value) {
    return IsCount(value) ? Number(std::stoll(value)) : String(value);
}

// Does not check the kind: on a value that is no array the item is stored, but Write never shows
// it.
Json& Json::Add(Json item) {
    items_.push_back(std::move(item));
    return *this;
}

// A key set twice keeps its first place and takes the new value: setting a, b, then a again writes
// a before b. This also keeps keys unique.
Json& Json::Set(const std::string& key, Json value) {
    for (auto& [name, member] : members_) {
        if (name == key) {
            member = std::move(value);
            return *this;
        }
    }
    members_.emplace_back(key, std::move(value));
    return *this;
}

std::string Json::Text() const {
    std::string out;
    Write(out, 0);
    return out;
}

// The values the commands build are a few levels deep, so writing them by recursion is
// bounded by the code, not by what the program answered.
void Json::Write(std::string& out, int depth) const {
    switch (kind_) {
    case Kind::Null:
        out += "null";
        return;
    case Kind::Boolean:
        out += boolean_ ? "true" : "false";
        return;
    case Kind::Number:
        out += std::to_string(number_);
        return;
    case Kind::String:
        out += JsonQuoted(text_);
        return;
    case Kind::Array:
        out += '[';
        for (size_t index = 0; index < items_.size(); ++index) {
            out += index == 0 ? "" : ",";
            Indent(out, depth + 1);
            items_[index].Write(out, depth + 1);
        }
        // An empty array stays "[]" on one line; otherwise the closing bracket goes on its own
        // line at the parent's depth.
        if (!items_.empty()) {
            Indent(out, depth);
        }
        out += ']';
        return;
    case Kind::Object:
        out += '{';
        for (size_t index = 0; index < members_.size(); ++index) {
            out += index == 0 ? "" : ",";
            Indent(out, depth + 1);
            out += JsonQuoted(members_[index].first) + ": ";
            members_[index].second.Write(out, depth + 1);
        }
        if (!members_.empty()) {
            Indent(out, depth);
        }
        out += '}';
        return;
    }
}

std::string JsonQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char character : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // < 0x20 below; as unsigned it is copied unchanged.
        const auto byte = static_cast<unsigned char>(character);
        switch (character) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                quoted += escaped;
            } else {
                quoted += character;
            }
        }
    }
    return quoted + "\"";
}

} // namespace ctl
