/*
 * Splits command lines into arguments and turns texts into their quoted form and back.
 * SplitArguments walks the line with one position and lends it to UnquoteText at each opening
 * quote, so the walk resumes right behind the closing one. QuoteText writes the escapes that
 * UnquoteText undoes, which lets a text with line breaks travel within one line.
 */
#include "automation/command_text.h"

namespace platform::automation {
namespace {

char UnescapedCharacter(char escaped) {
    switch (escaped) {
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    default:
        // Every other character stands for itself, which covers the quote, the backslash and the
        // extra separator that QuoteText may escape.
        return escaped;
    }
}

} // namespace

std::optional<std::vector<std::string>> SplitArguments(std::string_view line) {
    std::vector<std::string> arguments;
    size_t position = 0;
    while (position < line.size()) {
        if (line[position] == ' ') {
            ++position;
            continue;
        }
        // A quote opens a quoted argument only where an argument begins: ab"c d" gives the two
        // arguments ab"c and d". An empty pair of quotes gives an empty argument, which spaces
        // alone cannot.
        if (line[position] == '"') {
            std::optional<std::string> quoted = UnquoteText(line, position);
            if (!quoted) {
                return std::nullopt;
            }
            arguments.push_back(std::move(*quoted));
            continue;
        }
        size_t end = line.find(' ', position);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        arguments.emplace_back(line.substr(position, end - position));
        position = end;
    }
    return arguments;
}

std::string QuoteText(std::string_view text, char alsoEscape) {
    std::string quoted = "\"";
    for (char character : text) {
        switch (character) {
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '"':
        case '\\':
            quoted += '\\';
            quoted += character;
            break;
        default:
            if (alsoEscape != '\0' && character == alsoEscape) {
                quoted += '\\';
            }
            quoted += character;
            break;
        }
    }
    quoted += '"';
    return quoted;
}

std::optional<std::string> UnquoteText(std::string_view text, size_t& position) {
    if (position >= text.size() || text[position] != '"') {
        return std::nullopt;
    }
    std::string value;
    for (size_t index = position + 1; index < text.size(); ++index) {
        char character = text[index];
        if (character == '"') {
            position = index + 1;
            return value;
        }
        if (character == '\\') {
            // A backslash at the very end escapes nothing and leaves the field open. On this and
            // every other refusal `position` keeps its old value.
            if (++index == text.size()) {
                break;
            }
            value += UnescapedCharacter(text[index]);
            continue;
        }
        value += character;
    }
    return std::nullopt;
}

} // namespace platform::automation
