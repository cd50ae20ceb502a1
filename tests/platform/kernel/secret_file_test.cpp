// Secrets named by host settings: only this user's private regular file is read, and a
// reason never quotes what it holds.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "kernel/secret_file.h"
#include "support/temp_folder.h"

namespace {

using platform::kernel::ReadSecretLine;

// Serves as both user and group in the chown below, and must differ from the user running the
// tests.
constexpr uid_t NobodyUid = 65534;

// The stream is a temporary, so the content is written out and the file closed before chmod runs.
// Setting the mode afterwards makes it exact: under a umask of 022, creating the file could never
// give 0602.
void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::trunc) << content;
    chmod(path.c_str(), mode);
}

class SecretFile : public testing::Test {
protected:
    // Reuses one path for each call, replacing the earlier content, and returns it so that the
    // call can stand as an argument.
    std::string Write(const std::string& content, mode_t mode) {
        WriteFile(Path(), content, mode);
        return Path();
    }
    std::string Path() const { return folder_.Path() + "/secret"; }

    testing_support::TempFolder folder_;
};

TEST_F(SecretFile, TakesTheFirstLineOfAPrivateFile) {
    // The line ends at the first line feed, or at the end of the file if there is none, and a
    // carriage return before it is dropped. Colons are left alone, since splitting is not done
    // here.
    const std::pair<const char*, const char*> cases[] = {
        {"secret\n", "secret"},
        {"secret", "secret"},
        {"two words\r\nnext line\n", "two words"},
        {"user:pass:word\n", "user:pass:word"},
    };
    for (const auto& [content, expected] : cases) {
        std::string line;
        std::string error;
        EXPECT_TRUE(ReadSecretLine(Write(content, 0600), "the secret", line, error)) << error;
        EXPECT_EQ(line, expected);
    }
}

struct Refusal {
    const char* what;
    bool needsRoot;
    // Puts the unsuitable thing at the path, which must be free: mkdir, mkfifo and symlink fail on
    // a name that exists.
    std::function<void(const std::string& path)> plant;
    const char* reason;
};

// A FIFO held the start for ever before the file was opened without blocking; a file of
// another user was taken when root ran the program.
TEST_F(SecretFile, RefusesAnythingButThisUsersPrivateFileAtOnce) {
    // Each file that has content holds "hunter22", even where it is not on the first line, so that
    // the last check of the loop can tell whether a reason quotes it.
    const Refusal cases[] = {
        {"readable by the group", false,
         [](const std::string& path) { WriteFile(path, "hunter22\n", 0640); }, "other users"},
        {"writable by others", false,
         [](const std::string& path) { WriteFile(path, "hunter22\n", 0602); }, "other users"},
        {"an empty first line", false,
         [](const std::string& path) { WriteFile(path, "\nhunter22\n", 0600); },
         "nothing on its first line"},
        {"an empty file", false, [](const std::string& path) { WriteFile(path, "", 0600); },
         "nothing on its first line"},
        {"too large", false,
         [](const std::string& path) {
             // Makes 5008 bytes without a line feed, with the secret at the very end.
             WriteFile(path, std::string(5000, 'x') + "hunter22", 0600);
         },
         "too large"},
        {"missing", false, [](const std::string&) {}, "No such file"},
        {"a folder", false, [](const std::string& path) { mkdir(path.c_str(), 0700); },
         "not a plain file"},
        {"a FIFO nobody writes", false, [](const std::string& path) { mkfifo(path.c_str(), 0600); },
         "not a plain file"},
        {"a device", false, [](const std::string& path) { symlink("/dev/zero", path.c_str()); },
         "not a plain file"},
        {"a file of another user", true,
         [](const std::string& path) {
             // The mode is private, so the owner is the only thing left to refuse.
             WriteFile(path, "hunter22\n", 0600);
             ASSERT_EQ(chown(path.c_str(), NobodyUid, NobodyUid), 0);
         },
         "belongs to another user"},
    };
    for (const Refusal& item : cases) {
        // Giving a file to another user takes root, so for others this row is passed over.
        if (item.needsRoot && geteuid() != 0) {
            continue;
        }
        SCOPED_TRACE(item.what);
        // Clears what the row before left behind: remove takes the link itself and not the device
        // it points to, and rmdir is there for the folder. Either call may find nothing, as both
        // do on the first row.
        std::remove(Path().c_str());
        rmdir(Path().c_str());
        item.plant(Path());
        std::string line = "untouched";
        std::string error;
        EXPECT_FALSE(ReadSecretLine(Path(), "the secret", line, error));
        EXPECT_NE(error.find(item.reason), std::string::npos) << error;
        // The reason has to name the secret by the caller's words and its path, so that the user
        // can tell which setting to mend.
        EXPECT_NE(error.find("the secret " + Path()), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter22"), std::string::npos) << error;
    }
}

} // namespace
