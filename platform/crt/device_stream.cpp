/*
 * Builds a stdio stream over a host descriptor with fopencookie. The four callbacks share one
 * heap-allocated DeviceStream as their cookie: OpenDeviceStream creates it and CloseStream, run by
 * fclose, frees it together with the descriptor. Writing and closing report through the same flag,
 * so a stream prints at most one failure line.
 */
#include "crt/device_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::crt {
namespace {

struct DeviceStream {
    int descriptor = -1;
    std::string hostPath;
    bool failureReported = false;
};

void ReportOnce(DeviceStream& stream, int hostError) {
    if (!stream.failureReported) {
        stream.failureReported = true;
        ReportUnwrittenFile(stream.hostPath, hostError);
    }
}

ssize_t ReadStream(void* cookie, char* buffer, size_t size) {
    auto& stream = *static_cast<DeviceStream*>(cookie);
    for (;;) {
        const ssize_t count = read(stream.descriptor, buffer, size);
        // Only an interrupted read is repeated; 0 (end of file) and other errors go back to stdio
        // as they are.
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

// stdio asks for the whole buffer; a short count or 0 marks the stream as failed.
ssize_t WriteStream(void* cookie, const char* bytes, size_t size) {
    auto& stream = *static_cast<DeviceStream*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t count = write(stream.descriptor, bytes + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported in its place.
            ReportOnce(stream, count < 0 ? errno : ENOSPC);
            break;
        }
        done += static_cast<size_t>(count);
    }
    // If 4096 bytes are asked for and the disk fills after 1000, this returns 1000; with nothing
    // written it returns 0, since a cookie's write function must not return a negative value.
    return static_cast<ssize_t>(done);
}

int SeekStream(void* cookie, off64_t* offset, int whence) {
    auto& stream = *static_cast<DeviceStream*>(cookie);
    const off64_t position = lseek64(stream.descriptor, *offset, whence);
    if (position < 0) {
        // On failure `*offset` keeps the caller's value; on success it must receive the new
        // absolute position, while the return value is only 0.
        return -1;
    }
    *offset = position;
    return 0;
}

// A file system that reports its failure only when the file is closed (a network one, a
// quota met late) is said too.
int CloseStream(void* cookie) {
    auto* stream = static_cast<DeviceStream*>(cookie);
    int result = close(stream->descriptor);
    // Linux has already released the descriptor when close is interrupted, so EINTR counts as
    // success; closing again could hit a descriptor that another thread has just opened.
    if (result != 0 && errno != EINTR) {
        ReportOnce(*stream, errno);
    } else {
        result = 0;
    }
    delete stream;
    return result;
}

} // namespace

FILE* OpenDeviceStream(int descriptor, const std::string& hostPath, const char* mode) {
    auto* stream = new DeviceStream{descriptor, hostPath, false};
    const cookie_io_functions_t functions{ReadStream, WriteStream, SeekStream, CloseStream};
    FILE* file = fopencookie(stream, mode, functions);
    if (file == nullptr) {
        // The cleanup calls may change errno, so the cause is saved first and put back for the
        // caller.
        const int error = errno;
        close(descriptor);
        delete stream;
        errno = error;
    }
    return file;
}

void ReportUnwrittenFile(const std::string& hostPath, int hostError) {
    fprintf(stderr, "forkline: the device file %s cannot be written: %s\n", hostPath.c_str(),
            strerror(hostError));
}

} // namespace platform::crt
