// "recorder": a test driver (prefix COM) that records every entry-point call and behaves as
// a simple loopback serial port.
//
// How to use it from a test (tests/support/drivers/test_drivers.h, library
// forkline_test_drivers):
//   WriteRecorderKey(u"Drivers\\rec3", 3, {{u"FailOpen", 1}});  // installs \recorder.dll too
//   HANDLE device = ActivateDeviceEx(u"Drivers\\rec3", nullptr, 0, nullptr);  // "COM3:"
//   ... CreateFileW(u"COM3:", ...), ReadFile, SetCommState, ...
//   std::vector<std::string> calls = ReadRecorderLog(3);  // lines without "recorder: "
//
// Every call is one line, written to the debug output and appended to
// "<device root>/recorder-<Index>.log" (so a test can read what a child process did):
//   recorder: COM_Init key=Drivers\rec3
//   recorder: COM_Deinit
//   recorder: COM_Open access=0xC0000000 share=0x0
//   recorder: COM_Close
//   recorder: COM_Read count=100
//   recorder: COM_Write count=5
//   recorder: COM_IOControl code=0x1B0050 in=0 out=28
//
// Behaviour, per open context: what is written is read back (also TransmitCommChar's byte);
// the DCB, timeouts, wait mask and queue sizes are kept and returned; ClearCommError reports
// the unread bytes in cbInQue; PurgeComm with PURGE_RXCLEAR drops them. A read returns at
// once with what is there, unless the three read timeouts are 0: then it blocks until the
// requested count has arrived, or the context is closed (0xFFFFFFFF, ERROR_OPERATION_ABORTED),
// or SetCommTimeouts / IOCTL_PSL_NOTIFY ends it (what arrived so far). WaitCommEvent with
// EV_RXCHAR returns once bytes are there; SetCommMask and PSL_NOTIFY end it (FALSE, last
// error 0), Close too (FALSE, ERROR_INVALID_HANDLE). PSL_NOTIFY itself returns FALSE, as a
// serial driver does.
//
// To stand in for forkcom under the program's own key ("\forkcom.dll"), install it under
// that name: InstallTestDriver("recorder", "forkcom").
//
// Failures, scripted by REG_DWORD values of the device key (read at Init and at every Open):
//   "FailInit"=1, "FailOpen"=1, "FailRead"=1, "FailWrite"=1: that entry point fails;
//   "FailIoctl"=code: that control request fails;
//   "FailError"=code: the last-error code of those failures (default ERROR_GEN_FAILURE).
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ports/serial/line_requests.h"

namespace {

constexpr DWORD TransferFailed = 0xFFFFFFFFu;

struct Script {
    DWORD index = 0;
    bool failInit = false;
    bool failOpen = false;
    bool failRead = false;
    bool failWrite = false;
    DWORD failIoctl = 0;
    DWORD failError = ERROR_GEN_FAILURE;
};

DWORD ReadNumber(HKEY key, const WCHAR* name, DWORD fallback) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = REG_NONE;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return fallback;
    }
    return value;
}

Script ReadScript(const std::u16string& keyPath) {
    Script script;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return script;
    }
    script.index = ReadNumber(key, u"Index", 0);
    script.failInit = ReadNumber(key, u"FailInit", 0) != 0;
    script.failOpen = ReadNumber(key, u"FailOpen", 0) != 0;
    script.failRead = ReadNumber(key, u"FailRead", 0) != 0;
    script.failWrite = ReadNumber(key, u"FailWrite", 0) != 0;
    script.failIoctl = ReadNumber(key, u"FailIoctl", 0);
    script.failError = ReadNumber(key, u"FailError", ERROR_GEN_FAILURE);
    RegCloseKey(key);
    return script;
}

// Constant-initialised and trivially destroyed: safe to use from Deinit at process end, and
// nothing is left behind when the library is unloaded.
std::mutex logLock;

void Record(DWORD index, const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    std::string line = std::string("recorder: ") + text;

    std::u16string wide(line.begin(), line.end());
    wide += u"\n";
    OutputDebugStringW(wide.c_str());

    const char* root = getenv("FORKLINE_ROOT");
    if (root == nullptr) {
        return;
    }
    std::string path = std::string(root) + "/recorder-" + std::to_string(index) + ".log";
    std::lock_guard guard(logLock);
    if (FILE* log = fopen(path.c_str(), "a")) {
        fprintf(log, "%s\n", line.c_str());
        fclose(log);
    }
}

struct Port;

struct Device {
    std::u16string key;
    Script script;
    std::mutex lock;
    std::set<Port*> ports;
};

// One opener. A closed port stays in memory until Deinit, so a call that races its Close
// still finds it; after Deinit the last call running in it frees it.
struct Port {
    std::mutex lock;
    std::condition_variable changed;
    Script script;
    std::vector<BYTE> data;
    DCB dcb{};
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    SERIAL_QUEUE_SIZES queues{512, 512};
    DWORD waitMask = 0;
    unsigned aborts = 0; // bumped by whatever ends the blocked calls
    bool closed = false;
    bool released = false; // Deinit forgot it
    int callers = 0;
};

Device* DeviceOf(DWORD_PTR context) {
    return reinterpret_cast<Device*>(context);
}
Port* PortOf(DWORD_PTR context) {
    return reinterpret_cast<Port*>(context);
}

DCB DefaultDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_115200;
    dcb.fBinary = 1;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return dcb;
}

// Holds the port's lock and counts the call as running in it; frees a port that was closed
// under the call once the call is done.
class PortCall {
public:
    explicit PortCall(Port* port) : port_(port), guard_(port->lock) { ++port_->callers; }
    ~PortCall() {
        bool release = --port_->callers == 0 && port_->released;
        guard_.unlock();
        if (release) {
            delete port_;
        }
    }
    PortCall(const PortCall&) = delete;
    PortCall& operator=(const PortCall&) = delete;

    Port& port() { return *port_; }
    // Waits until `ready` holds, or the port is closed or its calls are ended.
    template <typename Ready> bool WaitFor(Ready ready) {
        unsigned aborts = port_->aborts;
        port_->changed.wait(guard_,
                            [&] { return ready() || port_->closed || port_->aborts != aborts; });
        return ready();
    }

private:
    Port* port_;
    std::unique_lock<std::mutex> guard_;
};

void EndBlockedCalls(Port& port) {
    ++port.aborts;
    port.changed.notify_all();
}

void ClosePort(Port& port) {
    std::lock_guard guard(port.lock);
    port.closed = true;
    port.changed.notify_all();
}

// Deinit: closes the port and frees it unless a call still runs in it.
void ReleasePort(Port* port) {
    std::unique_lock guard(port->lock);
    port->closed = true;
    port->released = true;
    port->changed.notify_all();
    bool release = port->callers == 0;
    guard.unlock();
    if (release) {
        delete port;
    }
}

bool Fail(const Script& script) {
    SetLastError(script.failError);
    return false;
}

bool OutputFits(PBYTE out, DWORD outSize, PDWORD produced, DWORD size) {
    if (out == nullptr || produced == nullptr || outSize < size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool InputFits(PBYTE in, DWORD inSize, DWORD size) {
    if (in == nullptr || inSize < size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

template <typename Record>
BOOL Give(const Record& record, PBYTE out, DWORD outSize, PDWORD produced) {
    if (!OutputFits(out, outSize, produced, sizeof(Record))) {
        return FALSE;
    }
    memcpy(out, &record, sizeof(Record));
    *produced = sizeof(Record);
    return TRUE;
}

template <typename Record> BOOL Take(Record& record, PBYTE in, DWORD inSize) {
    if (!InputFits(in, inSize, sizeof(Record))) {
        return FALSE;
    }
    memcpy(&record, in, sizeof(Record));
    return TRUE;
}

BOOL WaitOnMask(PortCall& call, PBYTE out, DWORD outSize, PDWORD produced) {
    if (!OutputFits(out, outSize, produced, sizeof(DWORD))) {
        return FALSE;
    }
    Port& port = call.port();
    auto received = [&port] { return (port.waitMask & EV_RXCHAR) != 0 && !port.data.empty(); };
    if (!call.WaitFor(received)) {
        SetLastError(port.closed ? ERROR_INVALID_HANDLE : ERROR_SUCCESS);
        return FALSE;
    }
    DWORD events = EV_RXCHAR;
    return Give(events, out, outSize, produced);
}

COMMPROP Properties() {
    COMMPROP properties{};
    properties.wPacketLength = sizeof(COMMPROP);
    properties.wPacketVersion = 1;
    properties.dwServiceMask = SP_SERIALCOMM;
    properties.dwMaxBaud = BAUD_USER;
    properties.dwProvSubType = PST_RS232;
    return properties;
}

BOOL Control(PortCall& call, DWORD code, PBYTE in, DWORD inSize, PBYTE out, DWORD outSize,
             PDWORD produced) {
    Port& port = call.port();
    if (platform::ports::IsLineRequest(code)) {
        return TRUE;
    }
    switch (code) {
    case IOCTL_SERIAL_GET_DCB:
        return Give(port.dcb, out, outSize, produced);
    case IOCTL_SERIAL_SET_DCB:
        return Take(port.dcb, in, inSize);
    case IOCTL_SERIAL_GET_TIMEOUTS:
        return Give(port.timeouts, out, outSize, produced);
    case IOCTL_SERIAL_SET_TIMEOUTS:
        if (!Take(port.timeouts, in, inSize)) {
            return FALSE;
        }
        EndBlockedCalls(port);
        return TRUE;
    case IOCTL_SERIAL_GET_WAIT_MASK:
        return Give(port.waitMask, out, outSize, produced);
    case IOCTL_SERIAL_SET_WAIT_MASK:
        if (!Take(port.waitMask, in, inSize)) {
            return FALSE;
        }
        EndBlockedCalls(port);
        return TRUE;
    case IOCTL_SERIAL_WAIT_ON_MASK:
        return WaitOnMask(call, out, outSize, produced);
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        SERIAL_DEV_STATUS status{};
        status.ComStat.cbInQue = static_cast<DWORD>(port.data.size());
        return Give(status, out, outSize, produced);
    }
    case IOCTL_SERIAL_GET_MODEMSTATUS:
        return Give(DWORD{0}, out, outSize, produced);
    case IOCTL_SERIAL_GET_PROPERTIES:
        return Give(Properties(), out, outSize, produced);
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
        return Take(port.queues, in, inSize);
    case IOCTL_SERIAL_PURGE: {
        DWORD flags = 0;
        if (!Take(flags, in, inSize)) {
            return FALSE;
        }
        if ((flags & PURGE_RXCLEAR) != 0) {
            port.data.clear();
        }
        return TRUE;
    }
    case IOCTL_SERIAL_IMMEDIATE_CHAR:
        if (!InputFits(in, inSize, 1)) {
            return FALSE;
        }
        port.data.push_back(in[0]);
        port.changed.notify_all();
        return TRUE;
    case IOCTL_PSL_NOTIFY:
        EndBlockedCalls(port);
        return FALSE;
    default:
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
}

bool ReadsBlock(const COMMTIMEOUTS& timeouts) {
    return timeouts.ReadIntervalTimeout == 0 && timeouts.ReadTotalTimeoutMultiplier == 0 &&
           timeouts.ReadTotalTimeoutConstant == 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR activeKey, LPCVOID) {
    std::u16string key = activeKey != nullptr ? activeKey : u"";
    Script script = ReadScript(key);
    Record(script.index, "COM_Init key=%s", std::string(key.begin(), key.end()).c_str());
    if (script.failInit) {
        Fail(script);
        return 0;
    }
    auto device = std::make_unique<Device>();
    device->key = key;
    device->script = script;
    return reinterpret_cast<DWORD_PTR>(device.release());
}

__attribute__((visibility("default"))) BOOL COM_Deinit(DWORD_PTR context) {
    Device* device = DeviceOf(context);
    Record(device->script.index, "COM_Deinit");
    std::set<Port*> ports;
    {
        std::lock_guard guard(device->lock);
        ports.swap(device->ports);
    }
    for (Port* port : ports) {
        ReleasePort(port);
    }
    delete device;
    return TRUE;
}

__attribute__((visibility("default"))) DWORD_PTR COM_Open(DWORD_PTR context, DWORD access,
                                                          DWORD share) {
    Device* device = DeviceOf(context);
    Script script = ReadScript(device->key);
    Record(script.index, "COM_Open access=0x%X share=0x%X", static_cast<unsigned>(access),
           static_cast<unsigned>(share));
    if (script.failOpen) {
        Fail(script);
        return 0;
    }
    auto port = std::make_unique<Port>();
    port->script = script;
    port->dcb = DefaultDcb();
    std::lock_guard guard(device->lock);
    device->ports.insert(port.get());
    return reinterpret_cast<DWORD_PTR>(port.release());
}

__attribute__((visibility("default"))) BOOL COM_Close(DWORD_PTR context) {
    Port* port = PortOf(context);
    Record(port->script.index, "COM_Close");
    ClosePort(*port);
    return TRUE;
}

// Each call is counted as running in its port before it is recorded: once a test sees the
// line, the port outlives the call whatever closes it meanwhile.
__attribute__((visibility("default"))) DWORD COM_Read(DWORD_PTR context, LPVOID buffer,
                                                      DWORD count) {
    PortCall call(PortOf(context));
    Port& port = call.port();
    Record(port.script.index, "COM_Read count=%u", static_cast<unsigned>(count));
    if (port.script.failRead) {
        Fail(port.script);
        return TransferFailed;
    }
    if (ReadsBlock(port.timeouts)) {
        call.WaitFor([&port, count] { return port.data.size() >= count; });
    }
    if (port.closed) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return TransferFailed;
    }
    DWORD taken = std::min<DWORD>(count, static_cast<DWORD>(port.data.size()));
    if (taken > 0) {
        memcpy(buffer, port.data.data(), taken);
    }
    port.data.erase(port.data.begin(), port.data.begin() + taken);
    return taken;
}

__attribute__((visibility("default"))) DWORD COM_Write(DWORD_PTR context, LPCVOID buffer,
                                                       DWORD count) {
    PortCall call(PortOf(context));
    Port& port = call.port();
    Record(port.script.index, "COM_Write count=%u", static_cast<unsigned>(count));
    if (port.script.failWrite) {
        Fail(port.script);
        return TransferFailed;
    }
    const BYTE* bytes = static_cast<const BYTE*>(buffer);
    port.data.insert(port.data.end(), bytes, bytes + count);
    port.changed.notify_all();
    return count;
}

__attribute__((visibility("default"))) BOOL COM_IOControl(DWORD_PTR context, DWORD code, PBYTE in,
                                                          DWORD inSize, PBYTE out, DWORD outSize,
                                                          PDWORD produced) {
    PortCall call(PortOf(context));
    Port& port = call.port();
    Record(port.script.index, "COM_IOControl code=0x%X in=%u out=%u", static_cast<unsigned>(code),
           static_cast<unsigned>(inSize), static_cast<unsigned>(outSize));
    if (port.script.failIoctl != 0 && port.script.failIoctl == code) {
        Fail(port.script);
        return FALSE;
    }
    return Control(call, code, in, inSize, out, outSize, produced);
}

} // extern "C"
