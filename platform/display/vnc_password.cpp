/*
 * Delegates to the shared secret-line reader, adding only the phrase that names this file.
 */
#include "display/vnc_password.h"

#include "kernel/secret_file.h"

namespace platform::display {

bool ReadVncPassword(const std::string& path, std::string& password, std::string& error) {
    return kernel::ReadSecretLine(path, "the VNC password file", password, error);
}

} // namespace platform::display
