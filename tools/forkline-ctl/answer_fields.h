// The fields of one line of an automation answer: `key=value key="quoted value" ...`, as
// `windows`, `controls`, `tray` and `state` write them.
#pragma once

#include <map>
#include <string>

namespace ctl {

using Fields = std::map<std::string, std::string>;

// Every `key=value` of the line, a quoted value unescaped (\n, \r, and \x for any other x).
// Text that is no field is passed over. One pass over the line, so a value of any length is
// read in the same small amount of stack.
Fields ParseFields(const std::string& line);

} // namespace ctl
