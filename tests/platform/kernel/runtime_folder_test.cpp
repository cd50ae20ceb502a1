// The runtime folder is ours or nothing: what is made, what is refused, and the group that
// may reach the published ports. Cases that need another user's files run as root (which
// may give files away); elsewhere they are skipped.
#include "kernel/runtime_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/port_group.h"
#include "support/temp_folder.h"

namespace {

using platform::kernel::DefaultRuntimeFolder;
using platform::kernel::ParsePortGroup;
using platform::kernel::PrepareRuntimeFolder;
using platform::kernel::RuntimeFolderPlace;
using testing::HasSubstr;

// Falls back to the usual number when the system has no such account, since chown works with
// numbers.
uid_t NobodyUser() {
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

bool IsMemberOf(gid_t group) {
    // With a size of 0, getgroups returns the number of groups and writes nothing; the second call
    // fills the list. The list need not include the effective group, which is why OtherGroup
    // compares that one separately.
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    if (count > 0 && getgroups(count, groups.data()) != count) {
        return false;
    }
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// A group other than this process's own, to give a folder to; with `notAMember`, one this
// user is not in either (a user who reads a port through dialout is in it).
std::optional<gid_t> OtherGroup(bool notAMember = false) {
    // The first of these that exists and qualifies is taken. Systems differ in the groups they
    // define, so callers must handle an empty result.
    for (const char* name : {"dialout", "nogroup", "users"}) {
        const group* found = getgrnam(name);
        if (found != nullptr && found->gr_gid != getegid() &&
            !(notAMember && IsMemberOf(found->gr_gid))) {
            return found->gr_gid;
        }
    }
    return std::nullopt;
}

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    // lstat describes a link itself, not its target. The mask drops the file type and keeps the
    // permission, set-id and sticky bits. A path that cannot be read gives 0.
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

void WriteFile(const std::string& path, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    // The mode given to open is reduced by the umask: with 022, 0666 would become 0644, and the
    // tests that need a file writable by others would not get one.
    fchmod(fd, mode);
    close(fd);
}

class RuntimeFolder : public testing::Test {
protected:
    std::string Inside(const std::string& name) const { return parent_.Path() + "/" + name; }

    // Gives each test a parent folder of its own, so that the paths made through Inside do not
    // meet between tests.
    testing_support::TempFolder parent_{"forkline-runtime-parent"};
};

TEST_F(RuntimeFolder, IsMadePrivateWithItsParents) {
    const std::string path = Inside("a/b/forkline");
    // An empty string means success; otherwise the text is the reason for the refusal. The false
    // says that the folder does not lie in a shared one, so the missing parents a and b are made
    // as well.
    EXPECT_EQ(PrepareRuntimeFolder({path, false}, std::nullopt), "");
    EXPECT_EQ(ModeOf(path), 0700u);

    // One of ours that others may read is made private again.
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    EXPECT_EQ(PrepareRuntimeFolder({path, false}, std::nullopt), "");
    EXPECT_EQ(ModeOf(path), 0700u);
}

TEST_F(RuntimeFolder, OwnEntriesAreKept) {
    const std::string path = Inside("forkline");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    WriteFile(path + "/mutex-41.lock", 0600);
    // The link's target need not exist, since what counts is the link's own owner.
    ASSERT_EQ(symlink("/dev/pts/999", (path + "/COM3").c_str()), 0); // a stale port link
    EXPECT_EQ(PrepareRuntimeFolder({path, false}, std::nullopt), "");
}

TEST_F(RuntimeFolder, InASharedFolderOnlyTheFolderItselfIsMade) {
    // In a shared folder a missing parent is an error and is not created.
    EXPECT_THAT(PrepareRuntimeFolder({Inside("missing/forkline-1"), true}, std::nullopt),
                HasSubstr("cannot be created"));
    const std::string path = Inside("forkline-1");
    EXPECT_EQ(PrepareRuntimeFolder({path, true}, std::nullopt), "");
    EXPECT_EQ(ModeOf(path), 0700u);
}

// Something set up at a path before PrepareRuntimeFolder sees it, and a part of the refusal it
// must cause. needsRoot marks the setups that give an entry to another user.
struct Planted {
    const char* what;
    bool needsRoot;
    std::function<void(const std::string& path)> plant;
    const char* refusal;
};

TEST_F(RuntimeFolder, ForeignOrWritableFoldersAndEntriesAreRefused) {
    const uid_t nobody = NobodyUser();
    const Planted cases[] = {
        {"a folder of another user", true,
         [&](const std::string& path) {
             mkdir(path.c_str(), 0777);
             // mkdir's mode is reduced by the umask, so 0777 has to be set separately. The folder
             // is then both foreign and open to writing, and the expected text shows that the
             // owner is what gets reported.
             chmod(path.c_str(), 0777);
             ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
         },
         "belongs to nobody"},
        {"a folder of ours that anyone may write", false,
         [](const std::string& path) {
             mkdir(path.c_str(), 0700);
             chmod(path.c_str(), 0777);
         },
         "may be written by other users"},
        {"a link in place of the folder", false,
         [this](const std::string& path) {
             // This setup runs twice under one parent. The second mkdir finds the folder in place
             // and fails, which does no harm because the link needs just its target.
             mkdir(Inside("elsewhere").c_str(), 0700);
             ASSERT_EQ(symlink(Inside("elsewhere").c_str(), path.c_str()), 0);
         },
         "is not a folder"},
        {"a file in place of the folder", false,
         [](const std::string& path) { WriteFile(path, 0600); }, "is not a folder"},
        {"a lock file of another user", true,
         [&](const std::string& path) {
             mkdir(path.c_str(), 0700);
             WriteFile(path + "/mutex-41.lock", 0666);
             ASSERT_EQ(chown((path + "/mutex-41.lock").c_str(), nobody, nobody), 0);
         },
         "holds mutex-41.lock, which belongs to nobody"},
        {"a port link of another user", true,
         [&](const std::string& path) {
             mkdir(path.c_str(), 0700);
             symlink("/dev/pts/999", (path + "/COM3").c_str());
             // lchown changes the owner of the link itself, where chown would follow it to its
             // target.
             ASSERT_EQ(lchown((path + "/COM3").c_str(), nobody, nobody), 0);
         },
         "holds COM3, which belongs to nobody"},
        {"a file of ours that anyone may write", false,
         [](const std::string& path) {
             mkdir(path.c_str(), 0700);
             WriteFile(path + "/ctl-1.sock", 0666);
         },
         "holds ctl-1.sock, which may be written by other users"},
    };
    // Numbers the folders forkline-0, forkline-1 and so on, so that no setup meets what an earlier
    // one left behind.
    int number = 0;
    for (const Planted& planted : cases) {
        SCOPED_TRACE(planted.what);
        if (planted.needsRoot && geteuid() != 0) {
            // GTEST_SKIP would end the whole test here, including the cases that run without root.
            continue;
        }
        // The same setups must be refused wherever the folder lies.
        for (bool shared : {false, true}) {
            const std::string path = Inside("forkline-" + std::to_string(number++));
            planted.plant(path);
            const mode_t before = ModeOf(path);
            const std::string refusal = PrepareRuntimeFolder({path, shared}, std::nullopt);
            // The space after the path keeps forkline-1 from matching a message about forkline-10.
            EXPECT_THAT(refusal, HasSubstr(path + " ")) << "shared=" << shared;
            EXPECT_THAT(refusal, HasSubstr(planted.refusal)) << "shared=" << shared;
            EXPECT_EQ(ModeOf(path), before) << "a refused folder is left as it was";
        }
    }
}

TEST_F(RuntimeFolder, APortGroupMayReachButNotListIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another group needs a member of it or root";
    }
    const std::optional<gid_t> group = OtherGroup();
    if (!group) {
        GTEST_SKIP() << "no second group on this system";
    }
    const std::string path = Inside("forkline");
    EXPECT_EQ(PrepareRuntimeFolder({path, false}, *group), "");
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // 0710 gives the group search permission alone: it can open an entry whose name it knows but
    // cannot list the folder. Others get nothing.
    EXPECT_EQ(status.st_mode & 07777, 0710u);
    EXPECT_EQ(status.st_gid, *group);

    // Without the setting the next start makes it private again.
    EXPECT_EQ(PrepareRuntimeFolder({path, false}, std::nullopt), "");
    EXPECT_EQ(ModeOf(path), 0700u);
}

TEST_F(RuntimeFolder, APortGroupThatIsNotOursIsRefused) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may give a folder to any group";
    }
    const std::string path = Inside("forkline");
    // Must be a group this user is not in, because an owner may give a folder to any group they
    // belong to, and then nothing would be refused.
    const std::optional<gid_t> group = OtherGroup(true);
    if (!group) {
        GTEST_SKIP() << "this user is in every group the test knows";
    }
    const std::string refusal = PrepareRuntimeFolder({path, false}, *group);
    EXPECT_THAT(refusal, HasSubstr("must be a member"));
    // Named as the user named it, not by its number alone.
    EXPECT_THAT(refusal, HasSubstr(std::string(getgrgid(*group)->gr_name) + " ("));
}

TEST(RuntimeFolderPlace, IsTheUsersRuntimeFolderElseANameOfTheUserInTheTemporaryFolder) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may become invalid once setenv or unsetenv changes
    // the variable.
    const std::string saved = runtime != nullptr ? runtime : "";
    // This folder need not exist: DefaultRuntimeFolder is asked for a place and not to make one.
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    RuntimeFolderPlace place = DefaultRuntimeFolder();
    EXPECT_EQ(place.path, "/run/user/1234/forkline");
    EXPECT_FALSE(place.inSharedFolder);

    unsetenv("XDG_RUNTIME_DIR");
    testing_support::TempFolder temporary("forkline-tmpdir");
    const char* tmpdir = getenv("TMPDIR");
    const std::string savedTmpdir = tmpdir != nullptr ? tmpdir : "";
    // Set after the temporary folder is made. Without XDG_RUNTIME_DIR the name must carry the user
    // id, since several users share such a folder.
    setenv("TMPDIR", temporary.Path().c_str(), 1);
    place = DefaultRuntimeFolder();
    EXPECT_EQ(place.path, temporary.Path() + "/forkline-" + std::to_string(getuid()));
    EXPECT_TRUE(place.inSharedFolder);

    // The pointer is compared with null, not read, to tell a variable that was unset from one that
    // was set to an empty text.
    if (tmpdir != nullptr) {
        setenv("TMPDIR", savedTmpdir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    // No else branch is needed, since the variable is already unset at this point.
    if (runtime != nullptr) {
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    }
}

TEST(PortGroup, IsAGroupByNameOrNumber) {
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    std::string problem;
    EXPECT_EQ(ParsePortGroup(own->gr_name, problem), std::optional<uint32_t>(own->gr_gid));
    EXPECT_EQ(ParsePortGroup(std::to_string(own->gr_gid), problem),
              std::optional<uint32_t>(own->gr_gid));

    // An unknown name, a number expected to belong to no group, one too large for 32 bits and one
    // with trailing text all get the same message.
    for (const char* unknown : {"no-such-group-here", "4000000000", "99999999999", "20x"}) {
        SCOPED_TRACE(unknown);
        // Cleared so that the message of the previous round cannot satisfy this check.
        problem.clear();
        EXPECT_EQ(ParsePortGroup(unknown, problem), std::nullopt);
        EXPECT_EQ(problem, "names no group of this system");
    }
}

} // namespace
