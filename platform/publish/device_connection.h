// The bridge's opener of a program-activated port, through the platform's file and serial
// API: "COMn:" opened as a second opener, with reads that sleep in WaitCommEvent until
// bytes arrive.
#pragma once

#include <memory>
#include <string>

#include "publish/port_connection.h"

namespace platform::publish {

// `deviceName` as programs open it, e.g. u"COM3:".
std::unique_ptr<PortConnector> DeviceConnector(std::u16string deviceName);

// True on a thread while it opens a device for a bridge: that open is no program's.
bool OpeningForBridge();

} // namespace platform::publish
