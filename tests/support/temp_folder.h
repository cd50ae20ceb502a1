// Temporary folders for tests, removed with everything in them.
#pragma once

#include <string>

namespace testing_support {

class TempFolder {
public:
    explicit TempFolder(const char* prefix = "forkline-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace testing_support
