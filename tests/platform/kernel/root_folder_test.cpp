// The device root is ours or nothing: a root another user owns or may write was used in
// silence, though it holds the drivers the program loads. Cases that need another user's
// folder run as root (which may give folders away); elsewhere they are skipped.
#include "kernel/root_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

using platform::kernel::PrepareRootFolder;
using testing::HasSubstr;

namespace fs = std::filesystem;

void MakeFolder(const std::string& path, mode_t mode) {
    fs::create_directory(path);
    chmod(path.c_str(), mode);
}

class RootFolder : public testing::Test {
protected:
    std::string Inside(const std::string& name) const { return parent_.Path() + "/" + name; }

    testing_support::TempFolder parent_{"forkline-root-parent"};
};

TEST_F(RootFolder, IsMadeWithItsParentsWhenMissing) {
    const std::string path = Inside("data/forkline/device");
    const mode_t previous = umask(0);
    const std::string refusal = PrepareRootFolder(path);
    umask(previous);
    EXPECT_EQ(refusal, "");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // Even with no umask at all, others may not write it.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST_F(RootFolder, AFolderThatIsNotOursAloneIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* said; // empty: the root is used
        bool needsRoot;
    };
    const Case cases[] = {
        {"ours, 0700", [](const std::string& p) { MakeFolder(p, 0700); }, "", false},
        {"a link to a folder of ours",
         [this](const std::string& p) {
             fs::create_directory(Inside("real"));
             fs::create_directory_symlink(Inside("real"), p);
         },
         "", false},
        {"writable by anyone", [](const std::string& p) { MakeFolder(p, 0777); },
         "may be written by other users", false},
        {"a file", [](const std::string& p) { std::ofstream(p) << "x"; }, "is not a folder", false},
        {"another user's",
         [](const std::string& p) {
             fs::create_directory(p);
             const passwd* nobody = getpwnam("nobody");
             ASSERT_NE(nobody, nullptr);
             ASSERT_EQ(chown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         },
         "belongs to nobody", true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && geteuid() != 0) {
            continue; // only root may give a folder to another user
        }
        const std::string path = Inside("root-" + std::to_string(++number));
        c.make(path);
        const std::string refusal = PrepareRootFolder(path);
        if (*c.said == '\0') {
            EXPECT_EQ(refusal, "");
            continue;
        }
        EXPECT_EQ(refusal, "the device root " + path + " " + c.said +
                               "; refusing to use it (set FORKLINE_ROOT to a folder of your own)");
    }
}

} // namespace
