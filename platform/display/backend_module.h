// The back ends that need libraries of their own (SDL and X for the window, the VNC library
// for viewers and browsers) are modules, loaded when the back end is chosen: a program that
// shows no screen never maps those libraries. A module is display/NAME.so beside
// libcoredll.so and exports one table of entry points under a name of its own.
#pragma once

#include <string>

namespace platform::display {

// The module's table, or null with `error` saying why (missing, or not a module of ours).
// A loaded module stays loaded for the process's life: its back end's code may run until
// the exit handlers are done.
const void* LoadBackendModule(const std::string& name, const char* tableSymbol, std::string& error);

template <typename Table>
const Table* LoadBackendTable(const std::string& name, const char* tableSymbol,
                              std::string& error) {
    return static_cast<const Table*>(LoadBackendModule(name, tableSymbol, error));
}

} // namespace platform::display
