#include "registry/registry_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "crt/regular_file.h"
#include "kernel/host_settings.h"

namespace platform::registry {
namespace {

constexpr int MaximumAsideNumber = 100000;

// Closes the descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return descriptor_; }
    bool Close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return close(descriptor) == 0;
    }

private:
    int descriptor_;
};

std::string Describe(const char* what, int error) {
    return std::string(what) + ": " + strerror(error);
}

bool WriteAll(int descriptor, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        contents.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string TooLargeText(uint64_t size) {
    return "is larger than a registry file may be (" + std::to_string(size) + " bytes, at most " +
           std::to_string(LargestRegistryFile >> 20) + " MiB)";
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// Makes the rename itself durable; a folder that cannot be synced is not an error.
void SyncFolder(const std::string& path) {
    FileDescriptor folder(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        fsync(folder.Get());
    }
}

bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without RENAME_NOREPLACE: look first, then rename.
    struct stat status {};
    if (lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

std::string RegistryFilePath() {
    return GetHostSettings().rootFolder + "/registry.reg";
}

FileRead ReadWholeFile(const std::string& path, std::string& contents, std::string& problem) {
    std::string kind;
    FileDescriptor file(OpenRegularFile(path, O_RDONLY, 0, kind));
    if (file.Get() < 0) {
        if (errno == ENOENT) {
            return FileRead::Missing;
        }
        if (!kind.empty()) {
            problem = kind;
            return FileRead::NotRegular;
        }
        problem = Describe("cannot open it", errno);
        return FileRead::Failed;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) {
        problem = Describe("cannot examine it", errno);
        return FileRead::Failed;
    }
    if (static_cast<uint64_t>(status.st_size) > LargestRegistryFile) {
        problem = TooLargeText(static_cast<uint64_t>(status.st_size));
        return FileRead::TooLarge;
    }
    contents.clear();
    char block[65536];
    for (;;) {
        const ssize_t count = read(file.Get(), block, sizeof block);
        if (count == 0) {
            return FileRead::Read;
        }
        // Grown since it was looked at: still not read further than the largest file.
        if (contents.size() + static_cast<size_t>(count > 0 ? count : 0) > LargestRegistryFile) {
            problem = TooLargeText(contents.size() + static_cast<size_t>(count));
            return FileRead::TooLarge;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            problem = Describe("cannot read it", errno);
            return FileRead::Failed;
        }
        contents.append(block, static_cast<size_t>(count));
    }
}

bool ReplaceFileAtomically(const std::string& path, std::string_view contents,
                           std::string& problem) {
    // Processes sharing the device root save on their own: each writes a file of its own,
    // so one never truncates the file another is about to rename into place.
    const std::string temporary = path + ".new-" + std::to_string(getpid());
    // Whatever a dead process of this pid left under the name goes first, so the file is
    // always one this save created: never a FIFO or a link someone planted there.
    unlink(temporary.c_str());
    FileDescriptor file(
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        problem = Describe(("cannot create " + temporary).c_str(), errno);
        return false;
    }
    if (!WriteAll(file.Get(), contents) || fsync(file.Get()) != 0 || !file.Close()) {
        problem = Describe(("cannot write " + temporary).c_str(), errno);
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        problem = Describe(("cannot rename " + temporary).c_str(), errno);
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(path);
    return true;
}

std::optional<std::string> MoveAside(const std::string& path, std::string& problem) {
    for (int number = 1; number <= MaximumAsideNumber; ++number) {
        const std::string aside = path + ".corrupt-" + std::to_string(number);
        if (RenameWithoutReplacing(path, aside)) {
            return aside;
        }
        if (errno != EEXIST) {
            problem = Describe("cannot rename it", errno);
            return std::nullopt;
        }
    }
    problem = "too many files moved aside already";
    return std::nullopt;
}

} // namespace platform::registry
