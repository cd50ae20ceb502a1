// FindFirstFileW, FindNextFileW and FindClose: the files of one device folder by pattern.
#include <winfile.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <winbase.h>
#include <winerror.h>

#include "crt/case_mapping.h"
#include "kernel/device_root.h"
#include "kernel/entry_guard.h"
#include "kernel/object.h"
#include "kernel/utf.h"

namespace platform::crt {
namespace {

// Seconds from 1601-01-01 to the host's epoch, 1970-01-01.
constexpr uint64_t EpochDifferenceSeconds = 11644473600ull;

// The matches of one search, taken when it starts and handed out one by one.
class FileSearch : public kernel::Object {
public:
    // `found` holds the matches still to be handed out; FindFirstFileW has already taken the first
    // one off.
    explicit FileSearch(std::vector<WIN32_FIND_DATAW> found) : found_(std::move(found)) {}

    bool Next(WIN32_FIND_DATAW& data) {
        // The position and the read move together under the lock, so two threads sharing a search
        // handle get different entries.
        std::lock_guard guard(lock_);
        // At the end `data` is left untouched and the position stays, so further calls keep
        // returning false.
        if (next_ >= found_.size()) {
            return false;
        }
        data = found_[next_++];
        return true;
    }

private:
    std::mutex lock_;
    std::vector<WIN32_FIND_DATAW> found_;
    size_t next_ = 0;
};

bool IsSeparator(char16_t character) {
    return character == u'\\' || character == u'/';
}

// * matches any run of characters, ? any one; letters match either case.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
    // `p` and `n` walk the pattern and the name. `starAt` and `resumeAt` remember the latest star
    // and where in the name the text after it was last tried; only that star is ever retried, so
    // no recursion is needed.
    size_t p = 0;
    size_t n = 0;
    size_t starAt = std::u16string_view::npos;
    size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || ToLower(pattern[p]) == ToLower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (starAt != std::u16string_view::npos) {
            // Lets the star take one more character and tries again behind it. With "*ab" and
            // "aab", the b fails against the second a, so `p` returns to 1 and `n` to 1, and "ab"
            // then matches.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    // The name is used up, so only stars, which may match nothing, can remain: "log*" matches
    // "log", but "log?" does not.
    while (p < pattern.size() && pattern[p] == u'*') {
        ++p;
    }
    return p == pattern.size();
}

FILETIME FileTimeOf(const timespec& time) {
    // FILETIME counts steps of 100 ns from 1601, hence 10000000 per second and nanoseconds divided
    // by 100. One second and 500 ns after the host's epoch gives 116444736010000005, split into
    // low and high halves. A negative tv_sec wraps in the unsigned sum and still comes out right
    // for times since 1601.
    const uint64_t steps =
        (static_cast<uint64_t>(time.tv_sec) + EpochDifferenceSeconds) * 10000000ull +
        static_cast<uint64_t>(time.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

// A symbolic link that leads out of the root or nowhere is an entry the device cannot open:
// it is listed as such (the link's own times), never with what lies outside.
bool LeadsOutOfTheRoot(const std::string& hostPath, const struct stat& linkStatus) {
    return S_ISLNK(linkStatus.st_mode) && !platform::DevicePathOf(hostPath).has_value();
}

std::optional<WIN32_FIND_DATAW> EntryData(const std::string& hostPath, std::u16string_view name) {
    struct stat status {};
    if (name.size() >= MAX_PATH || lstat(hostPath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    const bool unreachable = LeadsOutOfTheRoot(hostPath, status);
    if (!unreachable && S_ISLNK(status.st_mode) && stat(hostPath.c_str(), &status) != 0) {
        return std::nullopt;
    }
    WIN32_FIND_DATAW data{};
    if (unreachable) {
        data.dwFileAttributes = FILE_ATTRIBUTE_SYSTEM;
    } else if (S_ISDIR(status.st_mode)) {
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISREG(status.st_mode)) {
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        data.nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(status.st_size) >> 32);
        data.nFileSizeLow = static_cast<DWORD>(status.st_size);
    } else {
        data.dwFileAttributes = FILE_ATTRIBUTE_SYSTEM;
    }
    if ((status.st_mode & S_IWUSR) == 0) {
        data.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    }
    data.ftCreationTime = FileTimeOf(status.st_ctim);
    data.ftLastAccessTime = FileTimeOf(status.st_atim);
    data.ftLastWriteTime = FileTimeOf(status.st_mtim);
    std::copy(name.begin(), name.end(), data.cFileName);
    return data;
}

// Every entry of `folder` whose name matches; false when the folder cannot be read.
bool FindMatches(const std::string& folder, std::u16string_view pattern,
                 std::vector<WIN32_FIND_DATAW>& found) {
    // A name without wildcards is looked up as it is first: one lookup sees a file that
    // another process renames meanwhile under one of its names, where a listing may miss it.
    if (pattern.find_first_of(u"*?") == std::u16string_view::npos) {
        // A hit reports the name as the caller spelled it. A miss is not final, since the host
        // lookup may depend on case: the listing below can still find "README.TXT" for
        // "readme.txt".
        if (std::optional<WIN32_FIND_DATAW> data =
                EntryData(folder + "/" + Utf16ToUtf8(pattern), pattern)) {
            found.push_back(*data);
            return true;
        }
    }
    // Entries come in the host's order, unsorted, and names that differ only in case all match, so
    // even a plain name can yield several.
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string hostName = entry->d_name;
        if (hostName == "." || hostName == "..") {
            continue;
        }
        const std::u16string name = Utf8ToUtf16(hostName);
        if (!Matches(pattern, name)) {
            continue;
        }
        // The path is built from the host's own bytes, not from the converted name, so it reaches
        // the listed file even if the conversion loses something. An entry without data is skipped
        // and the search goes on.
        if (std::optional<WIN32_FIND_DATAW> data = EntryData(folder + "/" + hostName, name)) {
            found.push_back(*data);
        }
    }
    closedir(listing);
    return true;
}

// Searches report failure as INVALID_HANDLE_VALUE, not as a null handle.
HANDLE Fail(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

} // namespace
} // namespace platform::crt

WINBASEAPI HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) try {
    using namespace platform::crt;
    if (fileName == nullptr || findData == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::u16string_view path = platform::WideView(fileName);
    // Ends just behind the last separator: "\Logs\*.txt" gives 6, so the pattern is "*.txt" and
    // the folder "\Logs". Wildcards are therefore matched in the last part only.
    size_t split = path.size();
    while (split > 0 && !IsSeparator(path[split - 1])) {
        --split;
    }
    const std::u16string_view pattern = path.substr(split);
    // A path that ends in a separator, or is empty, names nothing to look for.
    if (pattern.empty()) {
        return Fail(ERROR_INVALID_NAME);
    }
    // The folder without its last separator; none, or a bare separator, is the root.
    const std::u16string folderPath(split <= 1 ? std::u16string_view(u"\\")
                                               : path.substr(0, split - 1));
    DWORD error = ERROR_SUCCESS;
    const std::optional<std::string> folder =
        platform::ResolveDevicePath(folderPath.c_str(), error);
    if (!folder) {
        return Fail(error);
    }
    std::vector<WIN32_FIND_DATAW> found;
    // A folder that cannot be read is told apart from a readable one without a match, which gives
    // ERROR_FILE_NOT_FOUND below.
    if (!FindMatches(*folder, pattern, found)) {
        return Fail(ERROR_PATH_NOT_FOUND);
    }
    if (found.empty()) {
        return Fail(ERROR_FILE_NOT_FOUND);
    }
    *findData = found.front();
    // The first match goes to the caller now, so it has to leave the list or FindNextFileW would
    // return it again. A single match still gets a handle, with an empty list behind it.
    found.erase(found.begin());
    HANDLE search = platform::kernel::InsertHandle(std::make_shared<FileSearch>(std::move(found)));
    return search != nullptr ? search : INVALID_HANDLE_VALUE;
} catch (...) {
    return platform::kernel::FailedCall(INVALID_HANDLE_VALUE);
}

WINBASEAPI BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) try {
    using namespace platform::crt;
    const auto search = platform::kernel::ReferenceHandleAs<FileSearch>(findFile);
    if (!search) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Checked before Next, so a call with a null buffer does not use up an entry.
    if (findData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!search->Next(*findData)) {
        // This is how a search normally ends; callers tell it from a real failure by this code.
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI FindClose(HANDLE findFile) try {
    using namespace platform::crt;
    // Without this check the call would pass handles of other kinds on to CloseHandle.
    if (!platform::kernel::ReferenceHandleAs<FileSearch>(findFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(findFile);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
