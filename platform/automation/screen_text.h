// How windows and controls of the screen snapshot read in the automation output.
#pragma once

#include <string>

#include "user/screen_model.h"

namespace platform::automation {

std::string HandleText(HWND handle);
// x,y,w,h
std::string RectText(const RECT& rect);
// hwnd=0x.. pid=N title="..." class=... visible=0/1 enabled=0/1 rect=x,y,w,h
std::string WindowLine(const user::WindowView& window);
// id=N class=... text="..." enabled=0/1 visible=0/1 rect=x,y,w,h [items="a|b" sel=N]
std::string ControlLine(const user::ControlView& control);

} // namespace platform::automation
