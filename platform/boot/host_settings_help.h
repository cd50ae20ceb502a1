// What `forkline --help` and `--version` print: the host settings, one table of them, and
// the version; and the line that refuses an unknown option.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

struct HostSettingHelp {
    const char* name;
    const char* meaning;
    const char* fallback; // what applies when the variable is unset
};

// Every FORKLINE_* variable the host reads, in the order the help lists them.
extern const HostSettingHelp HostSettingsHelp[];
extern const size_t HostSettingsHelpCount;

void PrintHelp(const char* program, FILE* out);
// The one line that refuses an argument that looks like an option but is none.
void PrintUnknownOption(const char* program, const std::string& option, FILE* out);
void PrintVersion(const char* program, FILE* out);

} // namespace platform
