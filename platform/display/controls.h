// The child controls of a window in the device's look, each inside its own rectangle.
#pragma once

#include "display/framebuffer.h"
#include "display/icons.h"
#include "user/screen_model.h"

namespace platform::display {

void DrawControl(Framebuffer& framebuffer, const user::ControlView& control,
                 const IconSource& icons);

// The open list of a combo box, drawn after every control of its window so that it covers
// the controls below it.
void DrawDropDownList(Framebuffer& framebuffer, const user::ControlView& comboBox);

// Kinds, drawn by the files named after them.
void DrawPushButton(Framebuffer& framebuffer, const user::ControlView& button);
void DrawGroupBox(Framebuffer& framebuffer, const user::ControlView& groupBox);
void DrawStaticText(Framebuffer& framebuffer, const user::ControlView& control);
void DrawIconStatic(Framebuffer& framebuffer, const user::ControlView& control,
                    const IconSource& icons);
void DrawEditField(Framebuffer& framebuffer, const user::ControlView& edit);
void DrawComboBox(Framebuffer& framebuffer, const user::ControlView& comboBox);
void DrawListBox(Framebuffer& framebuffer, const user::ControlView& listBox);

} // namespace platform::display
