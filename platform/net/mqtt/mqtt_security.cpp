/*
 * Turns two environment variables, each holding a file path, into an MqttSecurity.
 * ReadMqttSecurity clears the result, loads the credentials and then checks the CA file, stopping
 * at the first failure with a reason that starts with the variable's name. The password file's
 * first line is copied into the result, while the CA file is only looked into and its path kept.
 */
#include "net/mqtt/mqtt_security.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/secret_file.h"

namespace platform::net {
namespace {

constexpr char PasswordVariable[] = "FORKLINE_MQTT_PASSWORD_FILE";
constexpr char CaVariable[] = "FORKLINE_MQTT_CA_FILE";
// A CA bundle is a few hundred KiB at most; the first certificate is all that is looked for.
constexpr size_t CaHeadBytes = 64 * 1024;

// An unset variable and an empty one both give "", which ReadMqttSecurity takes as not configured.
std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value != nullptr ? value : "";
}

bool ReadCredentials(const std::string& path, MqttSecurity& security, std::string& why) {
    std::string line;
    std::string error;
    if (!kernel::ReadSecretLine(path, "the MQTT password file", line, error)) {
        why = std::string(PasswordVariable) + ": " + error;
        return false;
    }
    // The first colon splits the line, so "gps:a:b" gives the user gps and the password a:b.
    // "gps:" passes with an empty password, but ":x" is refused, since an empty user means that no
    // credentials are sent.
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        why = std::string(PasswordVariable) + ": the MQTT password file " + path +
              " does not begin with a USER:PASSWORD line";
        return false;
    }
    security.user = line.substr(0, colon);
    security.password = line.substr(colon + 1);
    std::fill(line.begin(), line.end(), '\0');
    return true;
}

// Opened without blocking, so a FIFO named by mistake cannot hold the start.
bool CheckCaFile(const std::string& path, std::string& why) {
    const std::string named = std::string(CaVariable) + ": the CA file " + path;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        why = named + " cannot be read: " + strerror(errno);
        return false;
    }
    struct stat status {};
    std::string head(CaHeadBytes, '\0');
    ssize_t got = -1;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        got = read(fd, head.data(), head.size());
    }
    // Saved before close, which may change errno.
    const int readError = errno;
    close(fd);
    if (!S_ISREG(status.st_mode)) {
        why = named + " is not a plain file";
        return false;
    }
    if (got < 0) {
        why = named + " cannot be read: " + strerror(readError);
        return false;
    }
    // Cut to the bytes read, so an empty file is searched as an empty text and gets the PEM
    // reason. Only the marker is looked for; the certificate is not parsed.
    head.resize(static_cast<size_t>(got));
    if (head.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        why = named + " holds no PEM certificate";
        return false;
    }
    return true;
}

} // namespace

bool ReadMqttSecurity(MqttSecurity& security, std::string& why) {
    security = {};
    if (const std::string path = Environment(PasswordVariable); !path.empty()) {
        if (!ReadCredentials(path, security, why)) {
            return false;
        }
    }
    if (const std::string path = Environment(CaVariable); !path.empty()) {
        if (!CheckCaFile(path, why)) {
            return false;
        }
        security.caFile = path;
    }
    return true;
}

} // namespace platform::net
