// The opener of an MQTT input port: its subscription (see MqttSource) behind the serial
// requests every network source serves (see NetSourcePort).
#pragma once

#include <memory>
#include <string>

#include "ports/serial/serial_port.h"

namespace platform::ports {

// `entry` is the port's FORKLINE_PORTS entry, "COM2=mqtt://HOST[:PORT]/TOPIC". A broker that
// cannot be had says so on standard error, naming it and the reason, and fails with
// ERROR_DEV_NOT_EXIST (nobody there, or refused) or ERROR_BAD_NETPATH (no such URL).
std::unique_ptr<SerialPort> OpenMqttPort(const std::string& entry, DWORD& error);

} // namespace platform::ports
