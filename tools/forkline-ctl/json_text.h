// A JSON value as the --json commands build it, and its text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ctl {

class Json {
public:
    static Json Null() { return Json(Kind::Null); }
    static Json Boolean(bool value);
    static Json Number(long long value);
    static Json String(std::string value);
    // A string, or null for "": what a field the program left empty means.
    static Json StringOrNull(const std::string& value);
    // A count the program wrote as digits, else the text as it stands.
    static Json CountOrString(const std::string& value);
    static Json Array() { return Json(Kind::Array); }
    static Json Object() { return Json(Kind::Object); }

    // Appends to an array.
    Json& Add(Json item);
    // Sets an object's member, kept in the order first set.
    Json& Set(const std::string& key, Json value);

    // The value's text with two-space indentation, no line feed at the end.
    std::string Text() const;

private:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    explicit Json(Kind kind) : kind_(kind) {}
    void Write(std::string& out, int depth) const;

    Kind kind_;
    bool boolean_ = false;
    long long number_ = 0;
    std::string text_;
    std::vector<Json> items_;
    std::vector<std::pair<std::string, Json>> members_;
};

// `text` as a JSON string, quotes included.
std::string JsonQuoted(const std::string& text);

} // namespace ctl
