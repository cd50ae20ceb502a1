#include "answer_fields.h"

#include <cctype>

namespace ctl {

namespace {

bool IsKeyCharacter(char character) {
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '_';
}

bool IsBlank(char character) {
    return std::isspace(static_cast<unsigned char>(character)) != 0;
}

char Unescaped(char escaped) {
    return escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
}

// The end of the quoted value whose opening quote is at `open` (the closing quote's
// position), or npos when no unescaped quote closes it.
size_t ClosingQuote(const std::string& line, size_t open) {
    for (size_t index = open + 1; index < line.size(); ++index) {
        if (line[index] == '\\') {
            ++index;
        } else if (line[index] == '"') {
            return index;
        }
    }
    return std::string::npos;
}

std::string UnescapedRange(const std::string& line, size_t begin, size_t end) {
    std::string text;
    text.reserve(end - begin);
    for (size_t index = begin; index < end; ++index) {
        if (line[index] == '\\' && index + 1 < end) {
            text += Unescaped(line[++index]);
        } else {
            text += line[index];
        }
    }
    return text;
}

// A value that starts at `start`: quoted when a quote closes it, else up to the next blank.
// Moves `position` past it; false when there is no value (a blank or the end follows '=').
bool ReadValue(const std::string& line, size_t start, size_t& position, std::string& value) {
    if (start < line.size() && line[start] == '"') {
        const size_t close = ClosingQuote(line, start);
        if (close != std::string::npos) {
            value = UnescapedRange(line, start + 1, close);
            position = close + 1;
            return true;
        }
    }
    size_t end = start;
    while (end < line.size() && !IsBlank(line[end])) {
        ++end;
    }
    if (end == start) {
        position = start;
        return false;
    }
    value = line.substr(start, end - start);
    position = end;
    return true;
}

} // namespace

Fields ParseFields(const std::string& line) {
    Fields fields;
    size_t position = 0;
    while (position < line.size()) {
        if (!IsKeyCharacter(line[position])) {
            ++position;
            continue;
        }
        const size_t keyStart = position;
        while (position < line.size() && IsKeyCharacter(line[position])) {
            ++position;
        }
        if (position >= line.size() || line[position] != '=') {
            continue;
        }
        const std::string key = line.substr(keyStart, position - keyStart);
        std::string value;
        if (ReadValue(line, position + 1, position, value)) {
            fields[key] = std::move(value);
        }
    }
    return fields;
}

} // namespace ctl
