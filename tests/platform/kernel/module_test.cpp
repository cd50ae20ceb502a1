/*
 * Checks how libraries are loaded, looked up and freed, using prebuilt test libraries copied into
 * the device root. LoaderTest holds that root and its Install puts a library there under a device
 * name; the tests then load it by a device path with backslashes. Attach and detach are observed
 * through the debug output, which has to be cleared before the first load. The plain TESTs at the
 * end need no installed library and cover the program's own module and unknown handles.
 */
#include <windows.h>

#include <host/kernel.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Reading does not consume the output: FirstLoadAttachesAndLastFreeDetaches gets the same attach
// line from two calls, then the attach and detach lines together.
std::string DebugText() {
    char text[4096];
    HostReadDebugOutput(100, text, sizeof(text));
    return text;
}

class LoaderTest : public testing::Test {
protected:
    // FORKLINE_ROOT must be set before the fixture is built, since getenv gives null otherwise and
    // a path cannot be made from null.
    LoaderTest() : root_(getenv("FORKLINE_ROOT")) {}

    // Installs a built test library into the device root under `name`.
    void Install(const char* builtPath, const fs::path& name) {
        // The name may contain a folder, as in drivers/test.dll, which has to exist before the
        // copy. Overwriting lets several tests install test.dll into the same root.
        fs::create_directories((root_ / name).parent_path());
        fs::copy_file(builtPath, root_ / name, fs::copy_options::overwrite_existing);
    }

    fs::path root_;
};

using AttachedAs = HANDLE (*)();

// Through void (*)(), the one function type any other converts to without a warning.
AttachedAs FindAttachedAs(HMODULE module) {
    return reinterpret_cast<AttachedAs>(
        reinterpret_cast<void (*)()>(GetProcAddressW(module, TEXT("TestModule_AttachedAs"))));
}

TEST_F(LoaderTest, FirstLoadAttachesAndLastFreeDetaches) {
    Install(TEST_MODULE_PATH, "test.dll");
    HostClearDebugOutput();
    HMODULE first = LoadLibraryW(TEXT("\\test.dll"));
    ASSERT_NE(first, nullptr);
    // The bare name leads to the same module as the rooted path. This load adds a reference but
    // does not attach again, so the debug output still holds one line.
    HMODULE second = LoadLibraryW(TEXT("test.dll"));
    EXPECT_EQ(second, first);
    EXPECT_EQ(DebugText(), "test module: attach\n");

    auto attachedAs = FindAttachedAs(first);
    ASSERT_NE(attachedAs, nullptr);
    EXPECT_EQ(attachedAs(), first);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(DebugText(), "test module: attach\n");
    // Both variables hold the same handle, so it is the number of frees that counts: two loads
    // need two frees, and the detach line appears after the second.
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(DebugText(), "test module: attach\ntest module: detach\n");
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(LoaderTest, RefusedAttachFailsTheLoad) {
    Install(TEST_MODULE_REFUSING_PATH, "refusing.dll");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(LoadLibraryW(TEXT("\\refusing.dll")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // A library that refused to attach must not stay registered under its path.
    EXPECT_EQ(GetModuleHandleW(TEXT("\\refusing.dll")), nullptr);
}

TEST_F(LoaderTest, LibraryWithoutDllMainLoads) {
    Install(TEST_MODULE_PLAIN_PATH, "plain.dll");
    HMODULE module = LoadLibraryW(TEXT("\\plain.dll"));
    ASSERT_NE(module, nullptr);
    auto attachedAs = FindAttachedAs(module);
    ASSERT_NE(attachedAs, nullptr);
    // Stays null here, whereas the library in FirstLoadAttachesAndLastFreeDetaches returns its own
    // module handle.
    EXPECT_EQ(attachedAs(), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoaderTest, OnlyTheExportListIsVisible) {
    Install(TEST_MODULE_PATH, "test.dll");
    HMODULE module = LoadLibraryW(TEXT("\\test.dll"));
    ASSERT_NE(module, nullptr);
    for (const WCHAR* hidden : {TEXT("DllMain"), TEXT("NoSuchFunction"), TEXT("")}) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(GetProcAddressW(module, hidden), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetProcAddressW(module, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(module);
}

TEST_F(LoaderTest, ModuleFileNameIsTheDevicePath) {
    Install(TEST_MODULE_PATH, "drivers/test.dll");
    HMODULE module = LoadLibraryW(TEXT("\\drivers\\test.dll"));
    ASSERT_NE(module, nullptr);
    // Forward slashes find the module that was loaded with backslashes.
    EXPECT_EQ(GetModuleHandleW(TEXT("/drivers/test.dll")), module);
    WCHAR name[64];
    // The length without the terminator: 8 characters for \drivers and 9 for \test.dll.
    EXPECT_EQ(GetModuleFileNameW(module, name, 64), 17u);
    EXPECT_EQ(std::u16string(name), u"\\drivers\\test.dll");
    SetLastError(0xdeadbeef);
    // A buffer of 5 takes four characters and the terminator, and the return value is the buffer
    // size, not the number of characters copied.
    EXPECT_EQ(GetModuleFileNameW(module, name, 5), 5u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(name), u"\\dri");
    FreeLibrary(module);
}

TEST_F(LoaderTest, FailedLoadsReportWhy) {
    Install(TEST_MODULE_PATH, "test.dll");
    // By its name the link lies inside the root, but it resolves outside, so loading through it is
    // refused just like a path with "..". create_symlink throws if the entry exists, so the root
    // must not hold one yet.
    fs::create_symlink("/usr/lib", root_ / "escape");
    fs::create_directory(root_ / "folder");
    struct Case {
        const WCHAR* path;
        DWORD error;
    };
    const Case cases[] = {
        {TEXT("\\missing.dll"), ERROR_MOD_NOT_FOUND},
        {TEXT("\\folder"), ERROR_MOD_NOT_FOUND},
        {TEXT("\\..\\test.dll"), ERROR_ACCESS_DENIED},
        {TEXT("\\escape\\libc.so.6"), ERROR_ACCESS_DENIED},
        {TEXT("C:\\test.dll"), ERROR_INVALID_NAME},
        {TEXT(""), ERROR_MOD_NOT_FOUND},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0xdeadbeef);
        EXPECT_EQ(LoadLibraryW(c.path), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(LoaderTest, CorruptLibraryIsNotLoaded) {
    fs::path junk = root_ / "junk.dll";
    FILE* file = fopen(junk.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("not a library", file);
    fclose(file);
    SetLastError(0xdeadbeef);
    // The file exists but cannot be loaded, and it gets the same error as a missing one.
    EXPECT_EQ(LoadLibraryW(TEXT("junk.dll")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(GetModuleHandleW, NullGivesTheProgramItself) {
    HMODULE program = GetModuleHandleW(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), program);
    EXPECT_TRUE(DisableThreadLibraryCalls(program));
    WCHAR name[512];
    DWORD length = GetModuleFileNameW(nullptr, name, 512);
    ASSERT_GT(length, 0u);
    // Ties the test to the name of the test executable, which must contain kernel_tests.
    EXPECT_NE(std::u16string(name).find(u"kernel_tests"), std::u16string::npos);
    EXPECT_NE(GetProcAddressW(program, TEXT("GetLastError")), nullptr);
}

// Calls that take a module handle fail with ERROR_INVALID_HANDLE, while a lookup by name fails
// with ERROR_MOD_NOT_FOUND.
TEST(ModuleHandles, UnknownModulesAreRefused) {
    auto bogus = reinterpret_cast<HMODULE>(0x1000);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(FreeLibrary(bogus));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetProcAddressW(bogus, TEXT("COM_Init")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DisableThreadLibraryCalls(bogus));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    WCHAR name[8];
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleFileNameW(bogus, name, 8), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetModuleHandleW(TEXT("\\nothing.dll")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

} // namespace
