/*
 * Resolves a group setting to its id through the system's group database, first as a name and then
 * as a number, so a group whose name is all digits wins over the id it spells.
 */
#include "kernel/port_group.h"

#include <grp.h>

#include <cerrno>
#include <vector>

namespace platform::kernel {
namespace {

bool AllDigits(const std::string& text) {
    // Ten digits hold any 32-bit id, and the cap keeps stoul within a 64-bit unsigned long.
    return !text.empty() && text.size() <= 10 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

std::optional<uint32_t> ParsePortGroup(const std::string& text, std::string& problem) {
    std::vector<char> buffer(65536);
    struct group entry {};
    struct group* found = nullptr;
    int error = getgrnam_r(text.c_str(), &entry, buffer.data(), buffer.size(), &found);
    // An error of 0 without an entry means the name is unknown; a failed lookup is reported
    // instead of being retried as a number.
    if (found == nullptr && error == 0 && AllDigits(text)) {
        const unsigned long number = std::stoul(text);
        if (number <= UINT32_MAX) {
            error = getgrgid_r(static_cast<gid_t>(number), &entry, buffer.data(), buffer.size(),
                               &found);
        }
    }
    if (found == nullptr) {
        problem = error != 0 ? "cannot be looked up (error " + std::to_string(error) + ")"
                             : "names no group of this system";
        return std::nullopt;
    }
    return static_cast<uint32_t>(entry.gr_gid);
}

} // namespace platform::kernel
