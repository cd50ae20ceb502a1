// The boot: installing the driver libraries into the device root and rebuilding the
// built-in devices.
#include <windows.h>

#include <host/devices.h>
#include <host/process.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "support/drivers/test_drivers.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// FORKLINE_ROOT has to be set before the first use, because a std::string cannot be built from a
// null pointer.
std::string Root() {
    return getenv("FORKLINE_ROOT");
}

// Replaces the whole file. The stream closes when the function returns, so the contents are on
// disk before the next call looks at them.
void WriteFile(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// Gives the bytes unchanged. A file that is missing or cannot be opened reads as an empty string.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opens the key without creating it, so asking does not change what a later check sees.
bool KeyExists(const WCHAR* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The ASSERT ends only this helper and not the calling test, so callers that depend on the key
// check it with KeyExists themselves.
void CreateKey(const WCHAR* path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

// HostInstallDrivers returns how many libraries it copied, and each NAME.so in the source becomes
// NAME.dll in the device root. The counts below therefore show which files were taken to be out of
// date.
TEST(InstallDrivers, CopiesEveryLibraryMissingOrDifferent) {
    testing_support::TempFolder source("forkline-drivers");
    WriteFile(fs::path(source.Path()) / "alpha.so", "alpha 1");
    WriteFile(fs::path(source.Path()) / "beta.so", "beta 1");
    WriteFile(fs::path(source.Path()) / "notes.txt", "not a driver");
    // A folder with the right ending: the name alone must not make it a driver.
    fs::create_directory(fs::path(source.Path()) / "folder.so");

    EXPECT_EQ(HostInstallDrivers(source.Path().c_str()), 2);
    EXPECT_EQ(Contents(fs::path(Root()) / "alpha.dll"), "alpha 1");
    EXPECT_EQ(Contents(fs::path(Root()) / "beta.dll"), "beta 1");
    EXPECT_FALSE(fs::exists(fs::path(Root()) / "notes.dll"));
    EXPECT_FALSE(fs::exists(fs::path(Root()) / "folder.dll"));

    // Unchanged libraries are left alone; a changed one (same size) is replaced.
    EXPECT_EQ(HostInstallDrivers(source.Path().c_str()), 0);
    // "alpha 1" and "alpha 2" are both 7 bytes long, so comparing sizes would miss this change.
    // The next line spoils the installed copy instead of the source, which must also lead to a new
    // copy; together they give the 2 expected below.
    WriteFile(fs::path(source.Path()) / "alpha.so", "alpha 2");
    WriteFile(fs::path(Root()) / "beta.dll", "damaged");
    EXPECT_EQ(HostInstallDrivers(source.Path().c_str()), 2);
    EXPECT_EQ(Contents(fs::path(Root()) / "alpha.dll"), "alpha 2");
    EXPECT_EQ(Contents(fs::path(Root()) / "beta.dll"), "beta 1");

    // No temporary file is left behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(Root())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
    }
}

// Both a path that does not exist and a null path count as nothing to install and give 0.
TEST(InstallDrivers, AMissingSourceFolderInstallsNothing) {
    EXPECT_EQ(HostInstallDrivers("/nonexistent/forkline-drivers"), 0);
    EXPECT_EQ(HostInstallDrivers(nullptr), 0);
}

TEST(Boot, InstallsTheDriversBesideTheCoreLibrary) {
    HostBootDevice();
    // With the error code passed in, a driver directory that cannot be read gives an empty loop
    // instead of an exception.
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(FORKLINE_DRIVER_DIRECTORY, error)) {
        if (entry.path().extension() != ".so") {
            continue;
        }
        // stem() drops ".so" and += appends ".dll" without a separator, so nmeasim.so is looked up
        // as nmeasim.dll. Using / for the ending would make it a file inside a folder.
        fs::path installed = fs::path(Root()) / entry.path().stem();
        installed += ".dll";
        EXPECT_EQ(Contents(installed), Contents(entry.path())) << installed;
    }
    // Test drivers are never installed by the boot.
    EXPECT_FALSE(fs::exists(fs::path(Root()) / "recorder.dll"));
}

// The cleanup belongs to the first use of the device manager in a process, and a later boot leaves
// new keys alone, as the next test shows. This test therefore needs a process in which nothing has
// used the device manager yet.
TEST(Boot, FirstUseOfTheDeviceManagerDropsBuiltInKeysLeftOver) {
    testing_support::WriteRecorderKey(u"Drivers\\BuiltIn\\Stale", 2);
    // Gives the stale key a child, so the cleanup has to remove a whole tree and not just an empty
    // key.
    CreateKey(u"Drivers\\BuiltIn\\Stale\\Deeper");
    ASSERT_TRUE(KeyExists(u"Drivers\\BuiltIn\\Stale"));
    // No host ports (FORKLINE_PORTS is empty): nothing is called COM2: afterwards.
    SetLastError(0xdeadbeef);
    // This open is the first use that sets off the boot. It fails with "file not found", which
    // also shows that the stale recorder key did not become a device.
    EXPECT_EQ(CreateFileW(u"COM2:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(KeyExists(u"Drivers\\BuiltIn\\Stale"));
    // An empty log means the driver was not even initialised from the stale key before the key
    // went away.
    EXPECT_TRUE(testing_support::ReadRecorderLog(2).empty());
}

TEST(Boot, HappensOnceAndKeepsTheLastError) {
    HostBootDevice();
    // Created after the first boot, so a second cleanup would delete it. That it is still there at
    // the end shows that the second call did no work.
    CreateKey(u"Drivers\\BuiltIn\\Later");
    // A marker value that the second HostBootDevice must leave in place, so that a boot hidden
    // inside another call cannot overwrite that call's error.
    SetLastError(0xdeadbeef);
    HostBootDevice();
    EXPECT_EQ(GetLastError(), 0xdeadbeefu);
    EXPECT_TRUE(KeyExists(u"Drivers\\BuiltIn\\Later"));
}
