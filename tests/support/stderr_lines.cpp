/*
 * Points descriptor 2 at a temporary file, so whatever the process writes there can be read back
 * while it runs. The constructor keeps a duplicate of the old descriptor, which the destructor
 * needs to restore it before echoing the text.
 */
#include "support/stderr_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

StderrLines::StderrLines() {
    const char* folder = getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") +
                       "/forkline-stderr-XXXXXX";
    file_ = mkstemp(path.data());
    if (file_ < 0) {
        return;
    }
    // The open descriptor keeps the nameless file alive, so nothing is left behind.
    unlink(path.c_str());
    fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
}

StderrLines::~StderrLines() {
    if (file_ < 0) {
        return;
    }
    fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    const std::string said = Text();
    fputs(said.c_str(), stderr);
    close(file_);
}

std::string StderrLines::Text() const {
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        // The duplicated descriptor shares its file offset with file_; pread leaves that offset
        // alone, where read would move the place of the next write.
        ssize_t got = pread(file_, chunk, sizeof chunk, at);
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(got));
        at += got;
    }
}

size_t StderrLines::Count(const std::string& text) const {
    const std::string said = Text();
    size_t count = 0;
    // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
    for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace testing_support
