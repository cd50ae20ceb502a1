#include "automation/screen_text.h"

#include <cstdint>

#include "automation/command_text.h"
#include "kernel/utf.h"

namespace platform::automation {
namespace {

std::string Flag(bool value) {
    return value ? "1" : "0";
}

bool HasItems(const user::ControlView& control) {
    return control.kind == user::ControlKind::ComboBox ||
           control.kind == user::ControlKind::ListBox;
}

// Each item is quoted on its own so that bars inside it are escaped, then loses its outer quotes,
// and one pair is put around the whole list. Items a and b give "a|b"; an empty item leaves
// nothing between its bars.
std::string ItemsText(const user::ControlView& control) {
    std::string joined;
    for (size_t index = 0; index < control.items.size(); ++index) {
        if (index > 0) {
            joined += '|';
        }
        // The separator inside an item is escaped, so split on unescaped bars only.
        std::string item = QuoteText(Utf16ToUtf8(control.items[index]), '|');
        joined += item.substr(1, item.size() - 2);
    }
    return "\"" + joined + "\"";
}

} // namespace

std::string HandleText(HWND handle) {
    // Room for "0x", the 16 digits of a 64-bit handle and the terminating zero.
    char text[32];
    snprintf(text, sizeof text, "0x%llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    return text;
}

// Edges become a size: left 10, top 20, right 110, bottom 70 reads "10,20,100,50".
std::string RectText(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
           std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top);
}

std::string WindowLine(const user::WindowView& window) {
    return "hwnd=" + HandleText(window.handle) + " pid=" + std::to_string(window.processId) +
           " title=" + QuoteText(Utf16ToUtf8(window.title)) +
           " class=" + Utf16ToUtf8(window.className) + " visible=" + Flag(window.visible) +
           " enabled=" + Flag(window.enabled) + " rect=" + RectText(window.rect);
}

std::string ControlLine(const user::ControlView& control) {
    std::string line =
        "id=" + std::to_string(control.id) + " class=" + Utf16ToUtf8(control.className) +
        " text=" + QuoteText(Utf16ToUtf8(control.text)) + " enabled=" + Flag(control.enabled) +
        " visible=" + Flag(control.visible) + " rect=" + RectText(control.rect);
    if (HasItems(control)) {
        line += " items=" + ItemsText(control) + " sel=" + std::to_string(control.selection);
    }
    // Where an open drop-down list shows, so a client that taps by itself (a viewer, a
    // browser) can find an item: rows of `row` pixels from `top`, inside a one-pixel border.
    if (control.kind == user::ControlKind::ComboBox && control.droppedDown) {
        line += " list=" + RectText(control.dropRect) + " top=" + std::to_string(control.topIndex) +
                " row=" + std::to_string(control.itemHeight);
    }
    return line;
}

} // namespace platform::automation
