// The message box icons, drawn as shapes: a yellow triangle with "!" for warnings, a red
// circle with a cross for errors, a blue circle with "i" or "?" for information and questions.
#pragma once

#include <windef.h>

#include "display/framebuffer.h"

namespace platform::display {

enum class SystemIcon { None, Warning, Error, Information, Question };

// From a message box's MB_ICON* flags.
SystemIcon SystemIconFor(UINT messageBoxType);

inline constexpr int SystemIconSize = 32;

// Draws the icon in the square of SystemIconSize at `left`, `top`.
void DrawSystemIcon(Framebuffer& framebuffer, SystemIcon icon, int left, int top);

} // namespace platform::display
