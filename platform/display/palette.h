// The colours of the device's standard look.
#pragma once

#include "display/framebuffer.h"

namespace platform::display::palette {

inline constexpr Color Window = 0xFFFFFF; // dialog and field background
inline constexpr Color WindowText = 0x000000;
inline constexpr Color GrayText = 0x808080; // the text of disabled controls
inline constexpr Color ButtonFace = 0xD6D3CE;
inline constexpr Color ButtonHighlight = 0xFFFFFF;
inline constexpr Color ButtonLight = 0xEBEAE7;
inline constexpr Color ButtonShadow = 0x848284;
inline constexpr Color ButtonDarkShadow = 0x424142;
inline constexpr Color Highlight = 0x0A5FC8; // selected list items
inline constexpr Color HighlightText = 0xFFFFFF;
inline constexpr Color FieldBorder = 0x7F9DB9;
inline constexpr Color GroupCaption = 0x0A3C8C;
inline constexpr Color TopBarTop = 0x1E5AB4;
inline constexpr Color TopBarBottom = 0x08306E;
inline constexpr Color TopBarText = 0xFFFFFF;
inline constexpr Color CaptionTop = 0x3C7EDC; // caption strip of a message box
inline constexpr Color DesktopTop = 0x2F6FC7;
inline constexpr Color DesktopBottom = 0xA8C8F0;
inline constexpr Color DesktopBand = 0xFFFFFF;
inline constexpr Color PanelBackground = 0xC8CCD4;
inline constexpr Color WarningYellow = 0xF8D030;
inline constexpr Color WarningEdge = 0xA07800;
inline constexpr Color ErrorRed = 0xD82020;
inline constexpr Color ErrorEdge = 0x8C0C0C;
inline constexpr Color InfoBlue = 0x2060D0;

} // namespace platform::display::palette
