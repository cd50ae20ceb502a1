#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

std::string HostPath(const std::string& name) {
    return std::string(std::getenv("FORKLINE_ROOT")) + "/" + name;
}

std::string ReadHost(const std::string& name) {
    std::ifstream file(HostPath(name), std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void WriteHost(const std::string& name, const std::string& contents) {
    std::ofstream(HostPath(name), std::ios::binary | std::ios::trunc) << contents;
}

} // namespace

TEST(DeviceFiles, OpenByDevicePathOrBareName) {
    FILE* file = _wfopen(u"\\Settings.dat", u"wb");
    ASSERT_NE(file, nullptr);
    const char settings[12] = {1, 0, 0, 0, 12, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(fwrite(settings, 1, sizeof settings, file), sizeof settings);
    fclose(file);
    EXPECT_EQ(ReadHost("Settings.dat"), std::string(settings, sizeof settings));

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
    const Case cases[] = {
        {u"\\Missing.dat", u"rb", ENOENT, ERROR_FILE_NOT_FOUND},
        {u"Settings.dat", u"q", EINVAL, ERROR_INVALID_PARAMETER},
        {u"Settings.dat", u"rbb", EINVAL, ERROR_INVALID_PARAMETER},
        {u"Settings.dat", u"", EINVAL, ERROR_INVALID_PARAMETER},
        {nullptr, u"rb", EINVAL, ERROR_INVALID_PARAMETER},
        {u"Settings.dat", nullptr, EINVAL, ERROR_INVALID_PARAMETER},
    };
    for (const Case& test : cases) {
        errno = 0;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(_wfopen(test.path, test.mode), nullptr);
        EXPECT_EQ(errno, test.hostError);
        EXPECT_EQ(GetLastError(), test.error);
    }
}

TEST(DeviceFiles, PathsOutsideTheRootAreRefused) {
    for (const WCHAR* path : {u"..\\escape.dat", u"\\..\\escape.dat", u"\\sub\\..\\..\\x"}) {
        errno = 0;
        SetLastError(0xdeadbeef);
        EXPECT_EQ(_wfopen(path, u"wb"), nullptr);
        EXPECT_TRUE(errno == EACCES || errno == ENOENT) << errno;
        EXPECT_NE(GetLastError(), 0xdeadbeef);
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    EXPECT_FALSE(std::filesystem::exists(HostPath("../escape.dat")));
}

TEST(DeviceFiles, MoveRenamesButNeverReplacesAnExistingFile) {
    WriteHost("Settings.dat", "old settings");
    WriteHost("Settings.new", "new settings");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(MoveFileW(u"\\Settings.new", u"\\Settings.dat"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadHost("Settings.dat"), "old settings");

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
    EXPECT_FALSE(MoveFileW(u"\\Settings.dat", u"..\\Settings.dat"));
    EXPECT_NE(GetLastError(), 0xdeadbeef);
    EXPECT_EQ(ReadHost("Settings.dat"), "x");
}

TEST(DeviceFiles, Delete) {
    WriteHost("Settings.dat", "x");
    ASSERT_TRUE(DeleteFileW(u"\\Settings.dat"));
    EXPECT_FALSE(std::filesystem::exists(HostPath("Settings.dat")));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(u"\\Settings.dat"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    std::filesystem::create_directory(HostPath("Folder"));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(u"\\Folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeleteFileW(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
