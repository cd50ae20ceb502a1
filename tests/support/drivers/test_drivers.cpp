/*
 * Puts test drivers and their registry keys in place for a test and reads back what the recorder
 * logged. A driver built as .so is copied into the root folder as .dll, a key under
 * HKEY_LOCAL_MACHINE names that file and a device index, and the same index later selects the log.
 * The root is read from FORKLINE_ROOT on each use, so that variable must be set before installing.
 */
#include "support/drivers/test_drivers.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testing_support {
namespace {

std::string RootFolder() {
    const char* root = getenv("FORKLINE_ROOT");
    if (root == nullptr) {
        throw std::runtime_error("FORKLINE_ROOT is not set");
    }
    return root;
}

void SetString(HKEY key, const WCHAR* name, const std::u16string& value) {
    // The size is in bytes and includes the terminator: u"COM" takes (3 + 1) * 2 = 8.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

void SetNumber(HKEY key, const WCHAR* name, DWORD value) {
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

} // namespace

std::string TestDriverFolder() {
    return FORKLINE_TEST_DRIVER_DIRECTORY;
}

void InstallTestDriver(const std::string& name, const std::string& installedAs) {
    // Without overwrite_existing, a second install under the same name would throw.
    std::filesystem::copy_file(TestDriverFolder() + "/" + name + ".so",
                               RootFolder() + "/" + (installedAs.empty() ? name : installedAs) +
                                   ".dll",
                               std::filesystem::copy_options::overwrite_existing);
}

void WriteDriverKey(const std::u16string& key, DWORD index,
                    const std::vector<std::pair<std::u16string, DWORD>>& extra,
                    const std::string& dll) {
    // A fresh key: no failure scripted earlier survives.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    HKEY handle = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                        nullptr, &handle, &disposition) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create a driver key");
    }
    // Each char is widened on its own, so dll must be plain ASCII; "recorder" gives
    // "\recorder.dll".
    SetString(handle, u"Dll", u"\\" + std::u16string(dll.begin(), dll.end()) + u".dll");
    SetString(handle, u"Prefix", u"COM");
    SetNumber(handle, u"Index", index);
    for (const auto& [name, value] : extra) {
        SetNumber(handle, name.c_str(), value);
    }
    RegCloseKey(handle);
}

void WriteRecorderKey(const std::u16string& key, DWORD index,
                      const std::vector<std::pair<std::u16string, DWORD>>& extra) {
    InstallTestDriver("recorder");
    WriteDriverKey(key, index, extra);
}

std::vector<std::string> ReadRecorderLog(const std::string& rootFolder, DWORD index) {
    std::vector<std::string> lines;
    // A log that does not exist gives an empty result, not an error.
    std::ifstream log(rootFolder + "/recorder-" + std::to_string(index) + ".log");
    const std::string lead = "recorder: ";
    for (std::string line; std::getline(log, line);) {
        // Searching back from position 0 can match only at the start: "recorder: x" becomes "x",
        // other lines stay whole.
        lines.push_back(line.rfind(lead, 0) == 0 ? line.substr(lead.size()) : line);
    }
    return lines;
}

std::vector<std::string> ReadRecorderLog(DWORD index) {
    return ReadRecorderLog(RootFolder(), index);
}

} // namespace testing_support
