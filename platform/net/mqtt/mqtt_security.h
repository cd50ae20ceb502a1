// What a broker connection needs beside its URL, from the host settings: the credentials in
// FORKLINE_MQTT_PASSWORD_FILE (its first line "USER:PASSWORD", a private file of this user,
// read as every secret file is) and the CA that FORKLINE_MQTT_CA_FILE names for mqtts://
// (the system's CAs when it is unset). Read afresh by each user of a connection; the
// password is never put in a reason.
#pragma once

#include <string>

namespace platform::net {

struct MqttSecurity {
    std::string user; // empty: no credentials are sent
    std::string password;
    std::string caFile; // empty: the system's CAs
};

// False with `why` ("FORKLINE_MQTT_CA_FILE: cannot read ...") when a file that a setting
// names cannot be used.
bool ReadMqttSecurity(MqttSecurity& security, std::string& why);

} // namespace platform::net
