// The opener of an MQTT input port: its subscription (see MqttSource) behind the serial
// requests every network source serves, a lost broker waited for as every lost network
// source is (see NetSourcePort).
#pragma once

#include <memory>

#include "kernel/input_wait.h"
#include "ports/serial/driver_shell.h"

namespace platform::ports {

// `address.hostPath` is the port's URL, "mqtt://HOST[:PORT]/TOPIC"; `address.portName` names
// the port in its lines, on the status board and in the client id. A broker that cannot be
// had says so on standard error, naming it and the reason, and fails with
// ERROR_DEV_NOT_EXIST (nobody there, or refused) or ERROR_BAD_NETPATH (no such URL).
std::unique_ptr<SerialPort> OpenMqttPort(const PortAddress& address, kernel::InputWait wait,
                                         DWORD& error);

} // namespace platform::ports
