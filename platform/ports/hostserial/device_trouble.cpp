/*
 * Puts a serial device's errno value into words and prints them on standard error.
 * DeviceTroubleReason joins the system's text with a hint picked by Hint, which for permission
 * errors looks at the device's group and the user's memberships. ReportOpenFailure takes a
 * finished reason, since some refusals have no errno, while ReportDeviceFailure builds its own.
 */
#include "ports/hostserial/device_trouble.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::ports {
namespace {

bool IsMemberOf(gid_t group) {
    // Checked apart from the list below, because getgroups need not include the effective group.
    if (getegid() == group) {
        return true;
    }
    // A size of 0 only asks for the count. If the second call returns another number or fails, the
    // answer is "not a member".
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) == count) {
        for (gid_t member : groups) {
            if (member == group) {
                return true;
            }
        }
    }
    return false;
}

// Serial devices are usually opened through a group (dialout, uucp): name it when this
// user is not in it.
std::string AccessHint(const std::string& path) {
    struct stat status {};
    // The group is worth naming only if its mode bits grant it something: a node with mode 0660
    // gets the longer hint, one with 0600 the short one.
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & S_IRWXG) == 0 ||
        IsMemberOf(status.st_gid)) {
        return "it is not this user's";
    }
    const group* owner = getgrgid(status.st_gid);
    // A group without a name in the database is shown by its number.
    const std::string name = owner != nullptr ? owner->gr_name : std::to_string(status.st_gid);
    return "it is not this user's: it is open to group " + name + ", and this user is not in it";
}

std::string Hint(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "it is missing: unplugged, or another name?";
    case EACCES:
    case EPERM:
        return AccessHint(path);
    case EBUSY:
        return "it is in use by another program";
    case ENXIO:
    case ENODEV:
        return "no device answers behind it: unplugged?";
    case EIO:
        return "the device went away: unplugged?";
    case ENOTTY:
        return "it is not a serial device";
    default:
        return {};
    }
}

} // namespace

std::string DeviceTroubleReason(int error, const std::string& path) {
    std::string reason = strerror(error);
    const std::string hint = Hint(error, path);
    return hint.empty() ? reason : reason + " (" + hint + ")";
}

std::string DeviceLockedReason() {
    return "it is in use by another program, which holds its lock";
}

void ReportOpenFailure(const std::string& path, const std::string& reason) {
    fprintf(stderr, "forkline: cannot open the serial device %s: %s\n", path.c_str(),
            reason.c_str());
}

void ReportDeviceFailure(const std::string& path, int error) {
    // A hang-up comes without an errno value, and the system's words for 0 would read as success.
    if (error == 0) {
        fprintf(stderr,
                "forkline: the serial device %s hung up (unplugged, or the other end of its "
                "line closed)\n",
                path.c_str());
    } else {
        fprintf(stderr, "forkline: the serial device %s failed: %s\n", path.c_str(),
                DeviceTroubleReason(error, path).c_str());
    }
}

} // namespace platform::ports
