// The exported host hooks of the automation socket (host/automation.h).
#include <cstring>
#include <string>
#include <unistd.h>

#include "automation/command_server.h"
#include "automation/commands.h"
#include "automation/runtime_sockets.h"
#include "kernel/entry_guard.h"

#include <host/automation.h>

namespace {

// Copies what fits, ends it with a null and returns the full length, so a caller can tell that
// text was cut: 10 bytes into a buffer of 8 leave 7 bytes and the null, and 10 is returned. A null
// buffer or a size of 0 just measures.
size_t CopyCut(const std::string& text, char* buffer, size_t size) {
    if (buffer != nullptr && size > 0) {
        size_t count = text.size() < size - 1 ? text.size() : size - 1;
        memcpy(buffer, text.data(), count);
        buffer[count] = '\0';
    }
    return text.size();
}

} // namespace

// The try around the whole body keeps exceptions inside this exported function; after one, the
// `error` buffer is as the caller left it.
WINBASEAPI BOOL HostStartAutomation(char* error, size_t errorSize) try {
    std::string reason;
    if (!platform::automation::StartCommandServer(reason)) {
        CopyCut(reason, error, errorSize);
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI void HostStopAutomation(void) try {
    platform::automation::StopCommandServer();
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI size_t HostAutomationSocketPath(char* path, size_t size) try {
    return CopyCut(platform::automation::SocketPathFor(getpid()), path, size);
} catch (...) {
    return platform::kernel::FailedCall<size_t>(0);
}

// Runs the command on the calling thread, without the socket. A null line counts as an empty one
// and yields "error: no command". A call that just measures still runs the command, so measuring
// first and then calling again taps twice.
WINBASEAPI size_t HostRunAutomationCommand(const char* line, char* output, size_t size) try {
    std::string text;
    for (const std::string& outputLine :
         platform::automation::RunCommand(line != nullptr ? line : "")) {
        text += outputLine + "\n";
    }
    return CopyCut(text, output, size);
} catch (...) {
    return platform::kernel::FailedCall<size_t>(0);
}
