/*
 * Runs the wide-character file calls of the platform against a host folder named by FORKLINE_ROOT.
 * A test plants files in that folder through the host's own calls, uses the device calls on them,
 * and then checks the result from the host side, so that both views must agree. Refusals are
 * judged by the last error, and for opens also by errno or the line printed on standard error. The
 * folder is the state the tests share: they leave files in it, and those that make FIFOs or links
 * need these names to be free.
 */
#include <windows.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/bounded_call.h"
#include "support/temp_folder.h"

namespace {

// Joins without normalising, so "../escape.dat" names a file beside the root. FORKLINE_ROOT must
// be set, since a null from getenv cannot make a std::string.
std::string HostPath(const std::string& name) {
    return std::string(std::getenv("FORKLINE_ROOT")) + "/" + name;
}

// A file that cannot be opened reads as an empty string, so only a comparison with non-empty
// contents also proves that the file exists.
std::string ReadHost(const std::string& name) {
    std::ifstream file(HostPath(name), std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next device call. The parent folder must exist; a failed write goes unreported here.
void WriteHost(const std::string& name, const std::string& contents) {
    std::ofstream(HostPath(name), std::ios::binary | std::ios::trunc) << contents;
}

} // namespace

TEST(DeviceFiles, OpenByDevicePathOrBareName) {
    FILE* file = _wfopen(u"\\Settings.dat", u"wb");
    ASSERT_NE(file, nullptr);
    // The data contains zero bytes, so the comparisons build strings with an explicit length; a
    // plain C string would end after the first byte.
    const char settings[12] = {1, 0, 0, 0, 12, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(fwrite(settings, 1, sizeof settings, file), sizeof settings);
    fclose(file);
    EXPECT_EQ(ReadHost("Settings.dat"), std::string(settings, sizeof settings));

    // Written through a leading backslash and read back by bare name: both must lead to the root.
    // The bytes include no line feed, carriage return or 26, so the text modes must return the
    // same twelve bytes as the binary ones.
    for (const WCHAR* mode : {u"rb", u"r", u"rt", u"r+b", u"rb+"}) {
        file = _wfopen(u"Settings.dat", mode);
        ASSERT_NE(file, nullptr) << std::string(mode, mode + wcslen(mode));
        char back[12] = {};
        EXPECT_EQ(fread(back, 1, sizeof back, file), sizeof back);
        EXPECT_EQ(std::string(back, sizeof back), std::string(settings, sizeof settings));
        fclose(file);
    }
}

TEST(DeviceFiles, RefusedOpens) {
    struct Case {
        const WCHAR* path;
        const WCHAR* mode;
        int hostError;
        DWORD error;
    };
    // Nothing in this test creates Settings.dat, so in a fresh root the rows with a bad mode also
    // require the mode to be judged before the file is looked up.
    const Case cases[] = {
        {u"\\Missing.dat", u"rb", ENOENT, ERROR_FILE_NOT_FOUND},
        {u"Settings.dat", u"q", EINVAL, ERROR_INVALID_PARAMETER},
        {u"Settings.dat", u"rbb", EINVAL, ERROR_INVALID_PARAMETER},
        {u"Settings.dat", u"", EINVAL, ERROR_INVALID_PARAMETER},
        {nullptr, u"rb", EINVAL, ERROR_INVALID_PARAMETER},
        {u"Settings.dat", nullptr, EINVAL, ERROR_INVALID_PARAMETER},
    };
    for (const Case& test : cases) {
        // Both error stores get a known value first, so an error left by the previous row cannot
        // pass for this one's.
        errno = 0;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(_wfopen(test.path, test.mode), nullptr);
        EXPECT_EQ(errno, test.hostError);
        EXPECT_EQ(GetLastError(), test.error);
    }
}

TEST(DeviceFiles, PathsOutsideTheRootAreRefused) {
    // The last path goes down one folder and up two, ending one level above the root, so counting
    // only a leading ".." would not catch it.
    for (const WCHAR* path : {u"..\\escape.dat", u"\\..\\escape.dat", u"\\sub\\..\\..\\x"}) {
        errno = 0;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(_wfopen(path, u"wb"), nullptr);
        // Either errno is accepted, but the last error must have been set, and to something other
        // than success.
        EXPECT_TRUE(errno == EACCES || errno == ENOENT) << errno;
        EXPECT_NE(GetLastError(), 0xdeadbeef);
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    // Mode "wb" would have created the file, so its absence beside the root shows that the refusal
    // came before any host open.
    EXPECT_FALSE(std::filesystem::exists(HostPath("../escape.dat")));
}

TEST(DeviceFiles, MoveRenamesButNeverReplacesAnExistingFile) {
    WriteHost("Settings.dat", "old settings");
    WriteHost("Settings.new", "new settings");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MoveFileW(u"\\Settings.new", u"\\Settings.dat"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadHost("Settings.dat"), "old settings");

    // With the target deleted the same move must succeed, which shows that the existing target
    // alone caused the refusal above.
    ASSERT_TRUE(DeleteFileW(u"\\Settings.dat"));
    ASSERT_TRUE(MoveFileW(u"\\Settings.new", u"\\Settings.dat"));
    EXPECT_EQ(ReadHost("Settings.dat"), "new settings");
    EXPECT_FALSE(std::filesystem::exists(HostPath("Settings.new")));

    ASSERT_TRUE(MoveFileW(u"Settings.dat", u"Renamed.dat")); // to a name that is free
    EXPECT_EQ(ReadHost("Renamed.dat"), "new settings");
}

TEST(DeviceFiles, RefusedMoves) {
    WriteHost("Settings.dat", "x");
    struct Case {
        const WCHAR* from;
        const WCHAR* to;
        DWORD error;
    };
    // In the second row the source exists, so the path error can only be about the target's
    // missing folder.
    const Case cases[] = {
        {u"\\Missing.dat", u"\\Other.dat", ERROR_FILE_NOT_FOUND},
        {u"\\Settings.dat", u"\\NoFolder\\Other.dat", ERROR_PATH_NOT_FOUND},
        {nullptr, u"\\Other.dat", ERROR_INVALID_PARAMETER},
        {u"\\Settings.dat", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& test : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(MoveFileW(test.from, test.to));
        EXPECT_EQ(GetLastError(), test.error);
    }
    SetLastError(0xdeadbeef);
    // The target lies outside the root. Which error is given is left open; it only has to be set.
    EXPECT_FALSE(MoveFileW(u"\\Settings.dat", u"..\\Settings.dat"));
    EXPECT_NE(GetLastError(), 0xdeadbeef);
    // The source was named in several refused moves and must still be in place with its contents.
    EXPECT_EQ(ReadHost("Settings.dat"), "x");
}

TEST(DeviceFiles, Delete) {
    WriteHost("Settings.dat", "x");
    ASSERT_TRUE(DeleteFileW(u"\\Settings.dat"));
    EXPECT_FALSE(std::filesystem::exists(HostPath("Settings.dat")));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(u"\\Settings.dat"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A folder is there but is not a file, so the error must be access denied and not file not
    // found.
    std::filesystem::create_directory(HostPath("Folder"));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(u"\\Folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

namespace {

// Filled in by the call that OpenWithin runs; the other fields mean something only when returned
// is true.
struct OpenResult {
    bool returned = false;
    bool opened = false;
    int hostError = 0;
    DWORD error = 0;
};

// An open that blocks (a FIFO nobody has open) fails the test instead of hanging it.
OpenResult OpenWithin(const WCHAR* path, const WCHAR* mode, const std::string& hostPath) {
    OpenResult result;
    result.returned = testing_support::ReturnsWithin(
        std::chrono::seconds(20),
        [&] {
            SetLastError(0xdeadbeef);
            errno = 0;
            FILE* file = _wfopen(path, mode);
            // Both errors are copied before fclose, which may change either of them.
            result.opened = file != nullptr;
            result.hostError = errno;
            result.error = GetLastError();
            if (file != nullptr) {
                fclose(file);
            }
        },
        [&] { testing_support::ReleaseFifo(hostPath); });
    return result;
}

// Binding is what creates the socket's entry in the folder, and the entry stays after the
// descriptor is closed. The path has to fit in sun_path, 108 bytes on Linux, because snprintf cuts
// off the rest.
void MakeListeningSocket(const std::string& path) {
    int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(descriptor);
}

} // namespace

// A FIFO planted at a file the program opens held it in open() for ever; a folder opened for
// reading gave a file whose reads fail. Neither is opened now, whatever the mode.
TEST(DeviceFiles, FilesThatAreNotRegularAreRefusedAtOnce) {
    // Fails when the name already exists, so the root must not hold a Fifo.dat from an earlier
    // run.
    ASSERT_EQ(mkfifo(HostPath("Fifo.dat").c_str(), 0600), 0);
    std::filesystem::create_directory(HostPath("Folder.dat"));
    MakeListeningSocket(HostPath("Socket.dat"));
    struct Kind {
        const WCHAR* path;
        const char* name;
        const char* what;
    };
    const Kind kinds[] = {{u"Fifo.dat", "Fifo.dat", "a FIFO"},
                          {u"\\Folder.dat", "Folder.dat", "a folder"},
                          {u"Socket.dat", "Socket.dat", "a socket"}};
    for (const Kind& kind : kinds) {
        // Covers reading, updating, truncating and appending, since a host open treats these
        // differently: on a FIFO without a peer, reading blocks, while opening for both reading
        // and writing does not on Linux.
        for (const WCHAR* mode : {u"rb", u"r+b", u"wb", u"w+b", u"ab", u"a+"}) {
            const std::string trace =
                std::string(kind.name) + " " + std::string(mode, mode + wcslen(mode));
            SCOPED_TRACE(trace);
            testing::internal::CaptureStderr();
            const OpenResult result = OpenWithin(kind.path, mode, HostPath(kind.name));
            const std::string errors = testing::internal::GetCapturedStderr();
            // Ends the test at the first blocked open instead of waiting again for each mode that
            // remains.
            ASSERT_TRUE(result.returned) << "the open blocked";
            EXPECT_FALSE(result.opened);
            EXPECT_EQ(result.hostError, EACCES);
            EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
            // The capture is restarted for each open, so every refusal must print this line
            // exactly once, even for a file already refused in another mode.
            EXPECT_EQ(errors, "forkline: " + HostPath(kind.name) + " is " + kind.what +
                                  ", not a regular file; not opened\n");
        }
    }
    struct stat status {};
    // After the truncating and appending modes the entry must still be a FIFO, not a regular file
    // put in its place.
    ASSERT_EQ(stat(HostPath("Fifo.dat").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST(DeviceFiles, FindListsTheMatchingFilesOfOneFolder) {
    WriteHost("a.txt", "12345");
    WriteHost("B.TXT", "");
    WriteHost("c.dat", "x");
    ASSERT_EQ(mkfifo(HostPath("f.txt").c_str(), 0600), 0);
    std::filesystem::create_directories(HostPath("sub.txt/inner"));
    WriteHost("sub.txt/inner/d.txt", "dd");
    // 2020-01-01 00:00:00 UTC, in 100 ns steps since 1601.
    const timespec times[2] = {{1577836800, 0}, {1577836800, 500}};
    // The second element is the modification time, 500 ns past the full second, which is five
    // steps of 100 ns.
    ASSERT_EQ(utimensat(AT_FDCWD, HostPath("a.txt").c_str(), times, 0), 0);

    WIN32_FIND_DATAW data{};
    HANDLE search = FindFirstFileW(u"*.TXT", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::map<std::u16string, WIN32_FIND_DATAW> found;
    // The first match is already in data when the search opens, so it is stored before
    // FindNextFileW is asked for more.
    do {
        found[data.cFileName] = data;
    } while (FindNextFileW(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    // The four are a.txt, B.TXT, f.txt and sub.txt: matching ignores case and includes folders and
    // FIFOs, but c.dat does not match and d.txt lies deeper.
    ASSERT_EQ(found.size(), 4u);
    const WIN32_FIND_DATAW& a = found.at(u"a.txt");
    EXPECT_EQ(a.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(a.nFileSizeLow, 5u);
    const uint64_t written = (static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32) |
                             a.ftLastWriteTime.dwLowDateTime;
    // 1577836800 s since 1970 plus the 11644473600 s from 1601 to 1970 is 13222310400 s, or
    // 132223104000000000 steps; the 500 ns add the final 5.
    EXPECT_EQ(written, 132223104000000005ull);
    EXPECT_EQ(found.at(u"B.TXT").nFileSizeLow, 0u);
    EXPECT_EQ(found.at(u"f.txt").dwFileAttributes, FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(found.at(u"sub.txt").dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);

    // The question mark stands for the single "d" and "t*" for "txt", so this finds d.txt and
    // nothing after it.
    search = FindFirstFileW(u"\\sub.txt\\inner\\?.t*", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::u16string(data.cFileName), u"d.txt");
    EXPECT_FALSE(FindNextFileW(search, &data));
    FindClose(search);

    struct Refusal {
        const WCHAR* pattern;
        DWORD error;
    };
    // A pattern without matches and a folder that does not exist give different errors. The last
    // pattern ends in a backslash and so has no name to match.
    const Refusal refusals[] = {{u"*.none", ERROR_FILE_NOT_FOUND},
                                {u"\\missing\\*", ERROR_PATH_NOT_FOUND},
                                {u"..\\*", ERROR_ACCESS_DENIED},
                                {u"\\sub.txt\\", ERROR_INVALID_NAME}};
    for (const Refusal& refusal : refusals) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(FindFirstFileW(refusal.pattern, &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), refusal.error);
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

namespace {

// Lowers the largest file size for the whole process while it lives. Only the soft limit changes:
// the hard one is kept, so the destructor may raise the limit again without privileges.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = signal(SIGXFSZ, SIG_IGN); // EFBIG, as a full disk gives ENOSPC
        const rlimit limit{bytes, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler does; in the other order a write in between could
        // raise SIGXFSZ with its default action, which ends the process.
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previousHandler_);
    }
    rlimit saved_{};
    sighandler_t previousHandler_ = SIG_DFL;
};

} // namespace

// A device file that could not be written (a full disk, a read-only folder) was lost without
// a word: the device program has nobody else to tell. Each such file gets one line; a file
// that is only missing when it is read is no failure.
TEST(DeviceFiles, AFileThatCannotBeWrittenIsSaidOnce) {
    WriteHost("Plain.dat", "x");
    struct Case {
        const WCHAR* path;
        const WCHAR* mode;
        const char* hostName; // named in the line; null: no line
        const char* reason;
    };
    // Plain.dat is a regular file used as a folder. A missing file stays silent under "r+b" and
    // "rb", which do not create files, while the missing folder is reported under "ab", which
    // should have created one.
    const Case cases[] = {
        {u"\\Plain.dat\\inside.dat", u"wb", "Plain.dat/inside.dat", "Not a directory"},
        {u"\\NoFolder\\new.dat", u"ab", "NoFolder/new.dat", "No such file or directory"},
        {u"\\Plain.dat\\inside.dat", u"r+b", "Plain.dat/inside.dat", "Not a directory"},
        {u"\\Missing.dat", u"r+b", nullptr, nullptr},
        {u"\\Missing.dat", u"rb", nullptr, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.mode, test.mode + wcslen(test.mode)));
        testing::internal::CaptureStderr();
        EXPECT_EQ(_wfopen(test.path, test.mode), nullptr);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors, test.hostName == nullptr
                              ? std::string()
                              : "forkline: the device file " + HostPath(test.hostName) +
                                    " cannot be written: " + test.reason + "\n");
    }

    // The bytes meet the limit only when the stream is flushed at its close, as a save's
    // do. The limit lies past what standard error's capture file takes.
    const size_t filled = 4096;
    WriteHost("Limited.dat", std::string(filled, 'x'));
    FILE* file = _wfopen(u"\\Limited.dat", u"ab");
    ASSERT_NE(file, nullptr);
    testing::internal::CaptureStderr();
    {
        // Appending starts at 4096 and the limit is 4104, so 8 of the 12 bytes fit and the write
        // fails. fwrite still reports 12, because the stream's buffer takes them all; the error
        // appears at fclose. The block ends the limit before the captured output is read.
        FileSizeLimit limit(filled + 8);
        EXPECT_EQ(fwrite("twelve bytes", 1, 12, file), 12u);
        EXPECT_NE(fclose(file), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "forkline: the device file " +
                                                          HostPath("Limited.dat") +
                                                          " cannot be written: File too large\n");
}

// A link the user put in the root for a file was followed by delete and rename: deleting
// Settings.dat through a link inside the root removed the file it pointed to, and one that
// leads out of the root was refused in silence. Both are entries of their own now: opened
// only when they stay inside, said when they do not, deleted and renamed as links.
TEST(DeviceFiles, ALinkIsAnEntryOfItsOwn) {
    // A second folder apart from the root, declared before the loop so that it lasts until the
    // final check of its file.
    testing_support::TempFolder outside("forkline-outside");
    const std::string outsideFile = outside.Path() + "/kept.dat";
    std::ofstream(outsideFile) << "outside";
    std::filesystem::create_directory(HostPath("profiles"));
    WriteHost("profiles/a.dat", "inside");
    struct Case {
        const char* name;
        std::string target;
        const char* opened; // the contents read through the link; null: refused
        const char* said;   // how the line describes the link
    };
    // The relative target is resolved from the link's own folder, here the root. The dangling one
    // points inside the root, so it must be refused for its missing target and not as leading out.
    const Case cases[] = {
        {"Inside.dat", HostPath("profiles/a.dat"), "inside", nullptr},
        {"Relative.dat", "profiles/a.dat", "inside", nullptr},
        {"Outside.dat", outsideFile, nullptr, "leads out of the device's root folder"},
        {"Dangling.dat", HostPath("nowhere.dat"), nullptr, "leads nowhere"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::create_symlink(test.target, HostPath(test.name));
        const std::u16string devicePath =
            u"\\" + std::u16string(test.name, test.name + strlen(test.name));
        testing::internal::CaptureStderr();
        SetLastError(0xdeadbeef);
        FILE* file = _wfopen(devicePath.c_str(), u"rb");
        const std::string errors = testing::internal::GetCapturedStderr();
        if (test.opened != nullptr) {
            ASSERT_NE(file, nullptr);
            // Larger than the text and filled with zeros, so the six bytes of "inside" are already
            // terminated for the string comparison.
            char contents[16] = {};
            EXPECT_EQ(fread(contents, 1, sizeof contents, file), strlen(test.opened));
            EXPECT_STREQ(contents, test.opened);
            fclose(file);
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_EQ(errors, "forkline: " + HostPath(test.name) + " is a symbolic link that " +
                                  test.said + "; not opened\n");
        }

        // Listed, as something the device cannot open unless it stays inside.
        WIN32_FIND_DATAW data{};
        // A full name without wildcards serves as the pattern and must find the link itself, even
        // when its target is missing.
        HANDLE search = FindFirstFileW(devicePath.c_str(), &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        FindClose(search);
        EXPECT_EQ(data.dwFileAttributes,
                  static_cast<DWORD>(test.opened != nullptr ? FILE_ATTRIBUTE_ARCHIVE
                                                            : FILE_ATTRIBUTE_SYSTEM));

        // A rename takes the link along; a delete removes the link alone.
        ASSERT_TRUE(MoveFileW(devicePath.c_str(), u"\\Moved.dat"));
        // is_symlink examines the entry and not its target, so it also works for the dangling
        // link, for which exists would be false.
        EXPECT_TRUE(std::filesystem::is_symlink(HostPath("Moved.dat")));
        // Each case moves its link to this same name, and a move never replaces an existing entry,
        // so the name has to be free again for the next case.
        ASSERT_TRUE(DeleteFileW(u"\\Moved.dat"));
        EXPECT_FALSE(std::filesystem::is_symlink(HostPath("Moved.dat")));
    }
    // Two of the links led to this file and one to the file outside; after their links were
    // renamed and deleted, both must still hold their text.
    EXPECT_EQ(ReadHost("profiles/a.dat"), "inside");
    std::ifstream kept(outsideFile);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "outside");
}
