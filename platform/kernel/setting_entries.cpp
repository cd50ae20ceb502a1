/*
 * Cuts a list at its commas, then each piece at its first equals sign. The entries are views into
 * the caller's text, which must outlive them.
 */
#include "kernel/setting_entries.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

SettingEntry ReadEntry(std::string_view text) {
    SettingEntry entry;
    entry.text = text;
    // Only the first '=' separates, so "COM1=a=b" gives the name "COM1" and the value "a=b".
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return entry;
    }
    entry.name = Trimmed(text.substr(0, equals));
    entry.value = Trimmed(text.substr(equals + 1));
    entry.named = true;
    return entry;
}

} // namespace

std::vector<SettingEntry> SplitSettingEntries(std::string_view setting) {
    std::vector<SettingEntry> entries;
    while (!setting.empty()) {
        const size_t comma = setting.find(',');
        const std::string_view text = Trimmed(setting.substr(0, comma));
        // Without a comma the piece above was the whole rest, and the empty view ends the loop.
        // "A=1,,B=2" yields pieces "A=1", "" and "B=2", of which two are kept.
        setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
        if (!text.empty()) {
            entries.push_back(ReadEntry(text));
        }
    }
    return entries;
}

} // namespace platform
