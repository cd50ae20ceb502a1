/*
 * Rebuilds the key tree from registry text in one forward pass. Read checks the encoding, then
 * takes logical lines one by one; a section line picks the key that the value lines after it fill.
 * The small parsers report failure through their result, which travels up until Read turns it into
 * a message with a line number. Reading stops at the first bad line, and what was added before it
 * stays in the tree, so a false result can leave `roots` partly filled.
 */
#include "registry/reg_text.h"

#include <vector>

#include <winreg.h>

#include "kernel/utf.h"
#include "registry/key_names.h"

namespace platform::registry {
namespace {

constexpr std::string_view Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char character) {
    return character == ' ' || character == '\t';
}

std::string_view TrimmedStart(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view TrimmedEnd(std::string_view text) {
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

int HexDigit(char character) {
    if (character >= '0' && character <= '9') {
        return character - '0';
    }
    if (character >= 'a' && character <= 'f') {
        return character - 'a' + 10;
    }
    if (character >= 'A' && character <= 'F') {
        return character - 'A' + 10;
    }
    return -1;
}

// 1 to `maximumDigits` hex digits, the whole of `text`.
bool ParseHexNumber(std::string_view text, size_t maximumDigits, DWORD& number) {
    // Callers allow at most 8 digits, so the shifts below cannot push a digit out of the 32-bit
    // number. "1f" gives 1, then 1 * 16 + 15 = 31.
    if (text.empty() || text.size() > maximumDigits) {
        return false;
    }
    number = 0;
    for (char character : text) {
        const int digit = HexDigit(character);
        if (digit < 0) {
            return false;
        }
        number = (number << 4) | static_cast<DWORD>(digit);
    }
    return true;
}

// "aa,bb,cc" (blanks allowed around the bytes); an empty list is no data.
bool ParseHexBytes(std::string_view text, std::vector<BYTE>& data) {
    data.clear();
    text = TrimmedEnd(TrimmedStart(text));
    if (text.empty()) {
        return true;
    }
    for (;;) {
        const size_t comma = text.find(',');
        DWORD byte = 0;
        // Without a further comma, npos makes substr take the whole rest. A doubled or trailing
        // comma, as in "01,", leaves an empty item, which ParseHexNumber refuses.
        if (!ParseHexNumber(TrimmedEnd(TrimmedStart(text.substr(0, comma))), 2, byte)) {
            return false;
        }
        data.push_back(static_cast<BYTE>(byte));
        if (comma == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(comma + 1);
    }
}

// A quoted text at the start of `rest`, with \\ and \" escapes; `rest` moves past it.
bool ParseQuoted(std::string_view& rest, std::u16string& text) {
    if (rest.empty() || rest.front() != '"') {
        return false;
    }
    // Collected as UTF-8 bytes and converted once at the closing quote. Searching byte by byte for
    // '"' and '\' works because UTF-8 has no byte below 0x80 inside a longer character.
    std::string bytes;
    for (size_t index = 1; index < rest.size(); ++index) {
        const char character = rest[index];
        if (character == '"') {
            text = Utf8ToUtf16(bytes);
            rest.remove_prefix(index + 1);
            return true;
        }
        if (character == '\\') {
            if (index + 1 >= rest.size() || (rest[index + 1] != '\\' && rest[index + 1] != '"')) {
                return false;
            }
            // Steps onto the escaped character, so the push below stores it and an escaped quote
            // is not taken for the end of the text.
            ++index;
        }
        bytes.push_back(rest[index]);
    }
    return false;
}

// Builds REG_SZ data from a quoted text: little-endian units and a two-byte zero terminator, so
// "A" becomes 41 00 00 00. The writer's IsCleanString accepts this same shape, which keeps the
// round trip exact.
std::vector<BYTE> StringBytes(std::u16string_view text) {
    std::vector<BYTE> data;
    data.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        data.push_back(static_cast<BYTE>(unit & 0xFF));
        data.push_back(static_cast<BYTE>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// The start of the text chooses the type: a quote, "dword:", "hex:" or "hex(" with a type number.
// Blanks before it are not skipped, so a space after '=' makes the line invalid.
bool ParseData(std::string_view text, DWORD& type, std::vector<BYTE>& data) {
    if (!text.empty() && text.front() == '"') {
        std::u16string string;
        // ParseQuoted has moved `text` past the closing quote, so this allows nothing but blanks
        // after it.
        if (!ParseQuoted(text, string) || !TrimmedEnd(text).empty()) {
            return false;
        }
        type = REG_SZ;
        data = StringBytes(string);
        return true;
    }
    if (text.starts_with("dword:")) {
        DWORD number = 0;
        if (!ParseHexNumber(TrimmedEnd(text.substr(6)), 8, number)) {
            return false;
        }
        type = REG_DWORD;
        // Stored little-endian whatever the host's byte order: dword:00000003 becomes 03 00 00 00.
        data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
        return true;
    }
    if (text.starts_with("hex:")) {
        type = REG_BINARY;
        return ParseHexBytes(text.substr(4), data);
    }
    if (text.starts_with("hex(")) {
        // In hex(7):41,00 the "):" is found at index 5, so the type is the single digit at index 4
        // and the bytes start at index 7.
        const size_t close = text.find("):");
        return close != std::string_view::npos &&
               ParseHexNumber(text.substr(4, close - 4), 8, type) &&
               ParseHexBytes(text.substr(close + 2), data);
    }
    return false;
}

class RegTextReader {
public:
    explicit RegTextReader(Roots& roots) : roots_(roots) {}

    bool Read(std::string_view text, std::string& problem) {
        // Converting to UTF-16 and back must reproduce the input exactly. Bytes that do not
        // survive this would otherwise silently change names or values.
        if (Utf16ToUtf8(Utf8ToUtf16(text)) != text) {
            problem = "it is not UTF-8 text";
            return false;
        }
        if (text.starts_with(ByteOrderMark)) {
            text.remove_prefix(ByteOrderMark.size());
        }
        size_t lineNumber = 0;
        bool first = true;
        while (!text.empty()) {
            // Remembered before joining, so a fault in a continued hex list is reported at the
            // line where the list begins.
            const size_t startLine = lineNumber + 1;
            const std::string line = NextLogicalLine(text, lineNumber);
            if (TrimmedStart(line).empty() || line.front() == ';') {
                continue;
            }
            // The header counts only as the first line that is neither blank nor a comment. It may
            // be missing, but in a later place it goes to ReadLine and is refused.
            const bool isHeader = first && line == Header;
            first = false;
            if (!isHeader && !ReadLine(line)) {
                problem = "line " + std::to_string(startLine) + " is not understood";
                return false;
            }
        }
        return true;
    }

private:
    // One line, with hex lists continued over several lines (",\" at the end) joined.
    static std::string NextLogicalLine(std::string_view& text, size_t& lineNumber) {
        std::string line;
        for (;;) {
            const size_t end = text.find('\n');
            std::string_view physical = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++lineNumber;
            if (physical.ends_with('\r')) {
                physical.remove_suffix(1);
            }
            // Continuation lines lose their indentation. The first physical line keeps its own, so
            // an indented section or value is refused by ReadLine.
            if (!line.empty()) {
                physical = TrimmedStart(physical);
            }
            line += physical;
            // A '\' at the very end of the text has nothing to join, so it stays in the line and
            // the loop ends.
            if (!line.ends_with('\\') || text.empty()) {
                return line;
            }
            line.pop_back();
        }
    }

    bool ReadLine(std::string_view line) {
        if (line.front() == '[') {
            return ReadSection(line);
        }
        if (line.front() == '"' || line.front() == '@') {
            return ReadValue(line);
        }
        return false;
    }

    bool ReadSection(std::string_view line) {
        if (!line.ends_with(']')) {
            return false;
        }
        // Owns the characters that `rest` and each component point into, so it must outlive the
        // loop below.
        const std::u16string inner = Utf8ToUtf16(line.substr(1, line.size() - 2));
        std::u16string_view rest = inner;
        const size_t separator = rest.find(u'\\');
        const std::optional<size_t> root = RootIndexByName(rest.substr(0, separator));
        if (!root) {
            return false;
        }
        KeyPath path;
        // Each pass drops everything up to the next '\' and checks the component after it. For
        // HKEY_LOCAL_MACHINE\Drivers\forkcom3 the path becomes Drivers, forkcom3; a root name
        // alone skips the loop and leaves the path empty.
        while (rest.find(u'\\') != std::u16string_view::npos) {
            rest.remove_prefix(rest.find(u'\\') + 1);
            const std::u16string_view component = rest.substr(0, rest.find(u'\\'));
            if (!IsValidKeyName(component) || path.size() >= MaximumKeyDepth) {
                return false;
            }
            path.emplace_back(component);
        }
        inSection_ = true;
        // A section rebuilt at boot gets a null key: its values are still parsed and can still
        // fail, but are not stored.
        current_ = IsRebuiltAtBoot(*root, path) ? nullptr : CreatePath(*roots_[*root], path);
        return true;
    }

    // Existing subkeys are reused, so a repeated section adds to the same key and missing parents
    // are created on the way. The returned raw pointer relies on the tree keeping its subkeys
    // alive.
    static Key* CreatePath(Key& root, const KeyPath& path) {
        Key* key = &root;
        for (const std::u16string& component : path) {
            std::shared_ptr<Key> subkey = key->FindSubkey(component);
            key = subkey ? subkey.get() : key->AddSubkey(component).get();
        }
        return key;
    }

    bool ReadValue(std::string_view line) {
        // A null current_ cannot stand for "no section yet", since it also marks a skipped one;
        // hence the separate flag.
        if (!inSection_) {
            return false;
        }
        std::u16string name;
        // '@' leaves the name empty, which is the default value's name. A quoted empty name, ""=,
        // ends up the same.
        if (line.front() == '@') {
            line.remove_prefix(1);
        } else if (!ParseQuoted(line, name)) {
            return false;
        }
        if (line.empty() || line.front() != '=') {
            return false;
        }
        line.remove_prefix(1);
        DWORD type = 0;
        std::vector<BYTE> data;
        if (!ParseData(line, type, data) || !IsValidValueName(name) ||
            data.size() > MaximumValueSize) {
            return false;
        }
        if (current_ != nullptr) {
            current_->SetValue(name, type, data);
        }
        return true;
    }

    Roots& roots_;
    bool inSection_ = false;
    Key* current_ = nullptr; // null inside a skipped section
};

} // namespace

bool ReadRegText(std::string_view text, Roots& roots, std::string& problem) {
    return RegTextReader(roots).Read(text, problem);
}

} // namespace platform::registry
