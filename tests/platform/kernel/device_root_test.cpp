/*
 * Checks the translation between device paths and host paths. ResolveDevicePath follows links all
 * the way, ResolveDeviceEntry leaves the last name unfollowed, and DevicePathOf goes from host to
 * device. The fixture lays out folders and links under the configured root, plus a folder outside
 * it, and the tables pair device paths with the host path or the error code they must give.
 */
#include "kernel/device_root.h"

#include <cstdlib>
#include <filesystem>

#include <winerror.h>

#include <gtest/gtest.h>

#include "kernel/host_settings.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Works in the root named by the host settings, not in a folder of its own. Making a link throws
// when its name is already taken, so the constructor needs a root that does not hold these links
// yet. The root is made canonical because the results are compared with it as text.
class DeviceRootTest : public testing::Test {
protected:
    DeviceRootTest() : root_(fs::canonical(platform::GetHostSettings().rootFolder)) {
        fs::create_directories(root_ / "drivers");
        fs::create_directories(root_ / "data" / "inner");
        fs::create_directory_symlink(outside_.Path(), root_ / "out");
        fs::create_directory_symlink(root_ / "data", root_ / "data-link");
        fs::create_symlink(root_ / "nowhere", root_ / "dangling");
        // Climbing above the top folder stays at the top, so the surplus of ".." steps leads out
        // of the root even when it lies several folders deep.
        fs::create_symlink("../../../../../../../../../../../etc/passwd", root_ / "data" / "up");
    }

    fs::path root_;
    testing_support::TempFolder outside_{"forkline-outside"};
};

struct Resolved {
    const char16_t* devicePath;
    const char* hostPath; // relative to the root
};

TEST_F(DeviceRootTest, PathsInsideTheRootResolveUnderIt) {
    // Both kinds of slash work and the leading one is optional. Names that do not exist yet still
    // resolve, a link that stays inside is replaced by its target, and "..." is an ordinary name.
    const Resolved cases[] = {
        {u"\\forkcom.dll", "forkcom.dll"},
        {u"forkcom.dll", "forkcom.dll"},
        {u"/forkcom.dll", "forkcom.dll"},
        {u"\\drivers\\forkcom.dll", "drivers/forkcom.dll"},
        {u"drivers/forkcom.dll", "drivers/forkcom.dll"},
        {u"\\new\\deeper\\file.txt", "new/deeper/file.txt"},
        {u"\\data-link\\inner", "data/inner"},
        {u"\\data\\...", "data/..."},
        {u"\\Settings.dat", "Settings.dat"},
        {u"\\", ""},
    };
    for (const Resolved& c : cases) {
        DWORD error = 0xdeadbeef;
        std::optional<std::string> hostPath = platform::ResolveDevicePath(c.devicePath, error);
        ASSERT_TRUE(hostPath.has_value()) << c.hostPath;
        // Appending an empty path would leave a trailing slash, so the root itself is compared as
        // it is.
        fs::path expected = *c.hostPath != '\0' ? root_ / c.hostPath : root_;
        EXPECT_EQ(*hostPath, expected.string());
    }
}

struct Refused {
    const char16_t* devicePath;
    DWORD error;
};

TEST_F(DeviceRootTest, PathsThatLeaveTheRootOrAreMalformedAreRefused) {
    // Leaving the root gives ERROR_ACCESS_DENIED, a malformed name ERROR_INVALID_NAME and a null
    // pointer ERROR_INVALID_PARAMETER. A ".." is refused even in "data/../x", which would end up
    // inside the root again.
    const Refused cases[] = {
        {u"\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
        {u"..", ERROR_ACCESS_DENIED},
        {u"\\data\\..\\..\\x", ERROR_ACCESS_DENIED},
        {u"data/../x", ERROR_ACCESS_DENIED},
        {u"\\out\\secret", ERROR_ACCESS_DENIED}, // link to a folder outside
        {u"\\out", ERROR_ACCESS_DENIED},
        {u"\\data\\up", ERROR_ACCESS_DENIED}, // relative link climbing out
        {u"\\dangling", ERROR_ACCESS_DENIED}, // cannot tell where it leads
        {u"C:\\forkcom.dll", ERROR_INVALID_NAME},
        {u"\\COM1:", ERROR_INVALID_NAME},
        {u"\\\\server\\share", ERROR_INVALID_NAME},
        {u"\\a\\\\b", ERROR_INVALID_NAME},
        {u"\\drivers\\", ERROR_INVALID_NAME},
        {u"\\.\\x", ERROR_INVALID_NAME},
        {u"\\bad\u0001name", ERROR_INVALID_NAME},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Refused& c : cases) {
        // Starts with a value that no row expects, so a match proves that the call set the code.
        DWORD error = 0xdeadbeef;
        EXPECT_FALSE(platform::ResolveDevicePath(c.devicePath, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

// Deleting or renaming a link must take the link: its last name is not followed, the
// folders above it still are, and still must stay inside the root.
TEST_F(DeviceRootTest, AnEntryIsTheLinkItselfInsideAFolderOfTheRoot) {
    // The first three are links that ResolveDevicePath refuses in the test above; here the link's
    // own path comes back. In "\data-link\inner" the link is a folder on the way, so it is
    // followed to "data".
    const Resolved entries[] = {
        {u"\\dangling", "dangling"},          {u"\\out", "out"},
        {u"\\data\\up", "data/up"},           {u"\\data-link\\inner", "data/inner"},
        {u"\\new\\file.txt", "new/file.txt"},
    };
    for (const Resolved& c : entries) {
        DWORD error = 0xdeadbeef;
        std::optional<std::string> hostPath = platform::ResolveDeviceEntry(c.devicePath, error);
        ASSERT_TRUE(hostPath.has_value()) << c.hostPath;
        EXPECT_EQ(*hostPath, (root_ / c.hostPath).string());
    }
    // The root itself is refused here although ResolveDevicePath accepts it: it is not an entry of
    // any folder inside the root.
    const Refused refusals[] = {
        {u"\\", ERROR_ACCESS_DENIED},       {u"\\out\\secret", ERROR_ACCESS_DENIED},
        {u"\\..\\x", ERROR_ACCESS_DENIED},  {u"\\a\\\\b", ERROR_INVALID_NAME},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Refused& c : refusals) {
        DWORD error = 0xdeadbeef;
        EXPECT_FALSE(platform::ResolveDeviceEntry(c.devicePath, error).has_value());
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(DeviceRootTest, HostPathsMapBackToDevicePaths) {
    fs::path file = root_ / "drivers" / "forkcom.dll";
    // Creates the file empty, since a path that does not exist has no device path, as the last
    // check shows.
    fclose(fopen(file.c_str(), "w"));
    EXPECT_EQ(platform::DevicePathOf(file.string()), std::u16string(u"\\drivers\\forkcom.dll"));
    EXPECT_EQ(platform::DevicePathOf(root_.string()), std::u16string(u"\\"));
    EXPECT_FALSE(platform::DevicePathOf(outside_.Path()).has_value());
    EXPECT_FALSE(platform::DevicePathOf((root_ / "missing").string()).has_value());
}

} // namespace
