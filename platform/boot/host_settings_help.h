// What `forkline --help` and `--version` print: the host settings, one table of them, and
// the version.
#pragma once

#include <cstdio>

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
void PrintVersion(const char* program, FILE* out);

} // namespace platform
