// Using the test drivers (recorder, incomplete) from a test: put them into the device root,
// write the registry key that activates them, read what the recorder recorded.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace testing_support {

// Copies test driver `name` into the device root (FORKLINE_ROOT) as "\<installedAs>.dll",
// by default under its own name.
void InstallTestDriver(const std::string& name, const std::string& installedAs = "");

// Writes HKLM\<key> afresh with "Dll" "\<dll>.dll", "Prefix" "COM", "Index" index and the extra
// REG_DWORD values (e.g. {u"FailOpen", 1}).
void WriteDriverKey(const std::u16string& key, DWORD index,
                    const std::vector<std::pair<std::u16string, DWORD>>& extra = {},
                    const std::string& dll = "recorder");

// Installs the recorder and writes its key: the usual first two steps.
void WriteRecorderKey(const std::u16string& key, DWORD index,
                      const std::vector<std::pair<std::u16string, DWORD>>& extra = {});

// The lines the recorder of device index `index` wrote so far, without "recorder: ".
std::vector<std::string> ReadRecorderLog(DWORD index);

// The same for a device root other than this process's own (a child's).
std::vector<std::string> ReadRecorderLog(const std::string& rootFolder, DWORD index);

// The folder the test drivers are built into.
std::string TestDriverFolder();

} // namespace testing_support
