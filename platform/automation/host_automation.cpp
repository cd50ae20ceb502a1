// The exported host hooks of the automation socket (host/automation.h).
#include <cstring>
#include <string>
#include <unistd.h>

#include "automation/command_server.h"
#include "automation/commands.h"
#include "automation/runtime_sockets.h"

#include <host/automation.h>

namespace {

size_t CopyCut(const std::string& text, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) {
        size_t count = text.size() < size - 1 ? text.size() : size - 1;
        memcpy(buffer, text.data(), count);
        buffer[count] = '\0';
    }
    return text.size();
}

} // namespace

WINBASEAPI BOOL HostStartAutomation(char* error, size_t errorSize) {
    std::string reason;
    if (!platform::automation::StartCommandServer(reason)) {
        CopyCut(reason, error, errorSize);
        return FALSE;
    }
    return TRUE;
}

WINBASEAPI void HostStopAutomation(void) {
    platform::automation::StopCommandServer();
}

WINBASEAPI size_t HostAutomationSocketPath(char* path, size_t size) {
    return CopyCut(platform::automation::SocketPathFor(getpid()), path, size);
}

WINBASEAPI size_t HostRunAutomationCommand(const char* line, char* output, size_t size) {
    std::string text;
    for (const std::string& outputLine :
         platform::automation::RunCommand(line != nullptr ? line : "")) {
        text += outputLine + "\n";
    }
    return CopyCut(text, output, size);
}
