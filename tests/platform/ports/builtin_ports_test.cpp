// The built-in port keys the boot writes, and the host serial driver reading its own key
// through its entry points.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <host/ports.h>
#include <host/process.h>
#include <windows.h>

#include "pty_pair.h"
#include "support/eventually.h"
#include "support/stderr_lines.h"

namespace {

using testing_support::PtyPair;

// Widens byte by byte, which is right only for ASCII text such as the paths and port names used
// here.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The defaults stand for values that were not read. A key that can't be opened leaves exists
// false, and index keeps its marker if the value is missing.
struct KeyValues {
    bool exists = false;
    std::u16string dll;
    std::u16string prefix;
    std::u16string friendlyName;
    std::u16string hostPath;
    DWORD index = 0xdeadbeef;
};

// Returns a readable placeholder for a value that is missing, too long or not REG_SZ, so a failed
// comparison shows what happened.
std::u16string TextValue(HKEY key, const char16_t* name) {
    WCHAR text[256] = {};
    // One character is held back from the size. The buffer starts zeroed, so the text stays
    // terminated even if the stored value has no terminator.
    DWORD size = sizeof text - sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return u"<missing>";
    }
    return text;
}

KeyValues ReadBuiltInKey(const char16_t* name) {
    KeyValues values;
    HKEY key = nullptr;
    std::u16string path = std::u16string(u"Drivers\\BuiltIn\\") + name;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return values;
    }
    values.exists = true;
    values.dll = TextValue(key, u"Dll");
    values.prefix = TextValue(key, u"Prefix");
    values.friendlyName = TextValue(key, u"FriendlyName");
    values.hostPath = TextValue(key, u"HostPath");
    DWORD size = sizeof values.index;
    DWORD type = 0;
    RegQueryValueExW(key, u"Index", nullptr, &type, reinterpret_cast<BYTE*>(&values.index), &size);
    // The type stays 0 when the query fails, so this one check catches both a missing Index and
    // one of the wrong type.
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    RegCloseKey(key);
    return values;
}

DWORD CountBuiltInKeys() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    DWORD count = 0;
    // Enumerates by position until a call fails, so count ends as the number of subkeys: with
    // three keys, indices 0 to 2 succeed and 3 ends the loop.
    for (;; ++count) {
        WCHAR name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, count, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
    }
    RegCloseKey(key);
    return count;
}

// Each test is a process of its own, so the host settings are still unread here.
TEST(BuiltInPorts, PortsNamedInTheSettingGetTheirKeysAndBadOnesNone) {
    PtyPair pty;
    // Five entries, of which three are usable: the pty, the simulator on COM4 and the network
    // source on COM3. COM12=sim and /dev/null must be turned down, each with a message on stderr.
    std::string setting =
        "COM2=" + pty.SlavePath() + ",COM4=sim,COM12=sim,COM5=/dev/null,COM3=tcp:127.0.0.1:10110";
    setenv("FORKLINE_PORTS", setting.c_str(), 1);
    testing::internal::CaptureStderr();
    HostRegisterBuiltInPorts();
    std::string complaints = testing::internal::GetCapturedStderr();

    KeyValues serial = ReadBuiltInKey(u"Serial2");
    // Fatal on purpose, because the checks below would only compare default values if the key were
    // missing.
    ASSERT_TRUE(serial.exists);
    EXPECT_EQ(serial.dll, u"\\hostserial.dll");
    EXPECT_EQ(serial.prefix, u"COM");
    EXPECT_EQ(serial.index, 2u);
    EXPECT_EQ(serial.friendlyName, u"COM2: " + Wide(pty.SlavePath()));
    EXPECT_EQ(serial.hostPath, Wide(pty.SlavePath()));

    KeyValues simulator = ReadBuiltInKey(u"NmeaSim");
    ASSERT_TRUE(simulator.exists);
    EXPECT_EQ(simulator.dll, u"\\nmeasim.dll");
    EXPECT_EQ(simulator.index, 4u);
    EXPECT_EQ(simulator.friendlyName, u"COM4: NMEA simulator");

    // A network source is offered whether or not its server is up: that is known at START.
    KeyValues network = ReadBuiltInKey(u"Net3");
    ASSERT_TRUE(network.exists);
    EXPECT_EQ(network.dll, u"\\netsource.dll");
    EXPECT_EQ(network.index, 3u);
    EXPECT_EQ(network.friendlyName, u"COM3: tcp 127.0.0.1:10110");
    EXPECT_EQ(network.hostPath, u"tcp:127.0.0.1:10110");

    // The count shows that the two refused entries left no key behind under some other name.
    EXPECT_EQ(CountBuiltInKeys(), 3u);
    EXPECT_NE(complaints.find("COM12=sim"), std::string::npos) << complaints;
    EXPECT_NE(complaints.find("/dev/null is not a tty"), std::string::npos) << complaints;
}

TEST(BuiltInPorts, AnEmptySettingOffersNoPorts) {
    // test_main sets FORKLINE_PORTS to "".
    HostRegisterBuiltInPorts();
    // Zero also covers a parent key that was never created, since the helper returns 0 when it
    // can't open it.
    EXPECT_EQ(CountBuiltInKeys(), 0u);
}

// The driver as the device manager uses it: loaded, COM_Init with its key, and the calls
// through its entry points.
class HostSerialDriver : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes unresolved symbols fail here instead of at a later call. RTLD_LOCAL keeps
        // the driver's symbols out of the global scope, so the test reaches them through dlsym.
        module = dlopen(FORKLINE_DRIVER_FOLDER "/hostserial.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        init = reinterpret_cast<Init>(dlsym(module, "COM_Init"));
        deinit = reinterpret_cast<Deinit>(dlsym(module, "COM_Deinit"));
        openPort = reinterpret_cast<Open>(dlsym(module, "COM_Open"));
        closePort = reinterpret_cast<Close>(dlsym(module, "COM_Close"));
        readPort = reinterpret_cast<Read>(dlsym(module, "COM_Read"));
        control = reinterpret_cast<Control>(dlsym(module, "COM_IOControl"));
        // A missing entry point fails the set-up, and GoogleTest then skips the test body, so no
        // test calls through a null pointer.
        ASSERT_TRUE(init && deinit && openPort && closePort && readPort && control);
    }
    // The module stays loaded, as the device manager keeps a driver while its devices live.

    void WriteKey(const char16_t* path, const std::string& hostPath) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        std::u16string text = Wide(hostPath);
        // The size is in bytes and includes the terminator: a path of 10 characters is stored as
        // (10 + 1) * 2 = 22 bytes.
        RegSetValueExW(key, u"HostPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }

    // The index the device manager names the device by ("COM1").
    void WriteIndex(const char16_t* path, DWORD index) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        RegSetValueExW(key, u"Index", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&index),
                       sizeof index);
        RegCloseKey(key);
    }

    using Init = DWORD_PTR (*)(LPCWSTR, LPCVOID);
    using Deinit = BOOL (*)(DWORD_PTR);
    using Open = DWORD_PTR (*)(DWORD_PTR, DWORD, DWORD);
    using Close = BOOL (*)(DWORD_PTR);
    using Read = DWORD (*)(DWORD_PTR, LPVOID, DWORD);
    using Control = BOOL (*)(DWORD_PTR, DWORD, PBYTE, DWORD, PBYTE, DWORD, PDWORD);
    void* module = nullptr;
    Init init = nullptr;
    Deinit deinit = nullptr;
    Open openPort = nullptr;
    Close closePort = nullptr;
    Read readPort = nullptr;
    Control control = nullptr;
};

TEST_F(HostSerialDriver, InitReadsHostPathFromItsKeyAndTheEntryPointsServeThePty) {
    // Without an input wait the unplug fails the read, as the platform's port does; by
    // default the port waits for its device and the read finds nothing meanwhile.
    struct Case {
        const char* inputWait; // null: unset
        DWORD readAfterUnplug;
        DWORD error;
        const char* said; // after the pty's path
    };
    const Case cases[] = {
        {"0", 0xFFFFFFFFu, ERROR_DEV_NOT_EXIST, " hung up (unplugged"},
        {nullptr, 0, 0xdeadbeef, " is gone (unplugged); waiting for it\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.inputWait != nullptr ? test.inputWait : "unset");
        if (test.inputWait != nullptr) {
            setenv("FORKLINE_INPUT_WAIT", test.inputWait, 1);
        } else {
            unsetenv("FORKLINE_INPUT_WAIT");
        }
        PtyPair pty;
        WriteKey(u"Drivers\\BuiltIn\\Serial1", pty.SlavePath());
        WriteIndex(u"Drivers\\BuiltIn\\Serial1", 1);
        DWORD_PTR device = init(u"Drivers\\BuiltIn\\Serial1", nullptr);
        ASSERT_NE(device, 0u);
        DWORD_PTR opener = openPort(device, GENERIC_READ | GENERIC_WRITE, 0);
        ASSERT_NE(opener, 0u);

        DCB dcb{};
        DWORD returned = 0;
        ASSERT_TRUE(control(opener, IOCTL_SERIAL_GET_DCB, nullptr, 0, reinterpret_cast<BYTE*>(&dcb),
                            sizeof dcb, &returned));
        dcb.BaudRate = 128000;
        ASSERT_TRUE(control(opener, IOCTL_SERIAL_SET_DCB, reinterpret_cast<BYTE*>(&dcb), sizeof dcb,
                            nullptr, 0, nullptr));
        COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
        ASSERT_TRUE(control(opener, IOCTL_SERIAL_SET_TIMEOUTS, reinterpret_cast<BYTE*>(&timeouts),
                            sizeof timeouts, nullptr, 0, nullptr));
        pty.Send("$GP");
        SERIAL_DEV_STATUS status{};
        ASSERT_TRUE(testing_support::Eventually([&] {
            return control(opener, IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0,
                           reinterpret_cast<BYTE*>(&status), sizeof status, &returned) &&
                   status.ComStat.cbInQue == 3;
        }));
        char bytes[8] = {};
        EXPECT_EQ(readPort(opener, bytes, sizeof bytes), 3u);
        EXPECT_EQ(std::string(bytes), "$GP");

        testing_support::StderrLines said;
        pty.Unplug();
        // The loss is seen by a read, or by the port's own watch a moment later.
        DWORD read = 0;
        ASSERT_TRUE(testing_support::Eventually([&] {
            SetLastError(0xdeadbeef);
            read = readPort(opener, bytes, sizeof bytes);
            return read == test.readAfterUnplug && GetLastError() == test.error &&
                   said.Contains(pty.SlavePath() + test.said);
        })) << read
            << " error " << GetLastError() << ": " << said.Text();
        EXPECT_TRUE(closePort(opener));
        EXPECT_TRUE(deinit(device));
    }
    unsetenv("FORKLINE_INPUT_WAIT");
}

TEST_F(HostSerialDriver, InitFailsForAKeyWithoutHostPath) {
    SetLastError(0xdeadbeef);
    EXPECT_EQ(init(u"Drivers\\BuiltIn\\Nothing", nullptr), 0u);
    // Any error code will do here, as long as init replaced the marker.
    EXPECT_NE(GetLastError(), 0xdeadbeefu);
}

TEST_F(HostSerialDriver, OpenFailsWhenTheHostDeviceIsGone) {
    std::string path;
    {
        PtyPair pty;
        // The suffix turns the name into a path where no device exists.
        path = pty.SlavePath() + "-gone";
    }
    WriteKey(u"Drivers\\BuiltIn\\Serial3", path);
    DWORD_PTR device = init(u"Drivers\\BuiltIn\\Serial3", nullptr);
    // Init succeeds although the device is missing, because the path is tried only when the port
    // is opened.
    ASSERT_NE(device, 0u);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(openPort(device, 0, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    deinit(device);
}

} // namespace

namespace {

// Adds each chunk to received and searches the whole text, so a match split over two reads, such
// as "$GP" and "GGA", is still found. Earlier content counts too, so callers clear the string
// before they switch ports.
bool ReadsUntil(HANDLE port, const std::string& wanted, std::string& received) {
    return testing_support::Eventually([&] {
        char chunk[256];
        DWORD got = 0;
        if (ReadFile(port, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            received.append(chunk, got);
        }
        return received.find(wanted) != std::string::npos;
    });
}

TEST(BootedBuiltInPorts, ThePortsOfTheSettingOpenByNameAndAreNotPublished) {
    PtyPair pty;
    std::string setting = "COM1=" + pty.SlavePath() + ",COM2=sim";
    // The setting must be in the environment before the boot, which creates the ports from it.
    setenv("FORKLINE_PORTS", setting.c_str(), 1);
    HostBootDevice();

    HANDLE serial =
        CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(serial, INVALID_HANDLE_VALUE) << GetLastError();
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(serial, &timeouts));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(serial, &dcb));
    dcb.BaudRate = 56000;
    EXPECT_TRUE(SetCommState(serial, &dcb));
    SetLastError(0xdeadbeef);
    // The first handle is still open, so a second open must fail even though it asks only for
    // reading.
    EXPECT_EQ(CreateFileW(u"COM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_IN_USE));
    // The length is given because the text starts with a NUL, at which the plain constructor would
    // stop. The nine bytes are the NUL, six characters, CR and LF, and the NUL must come through
    // unchanged.
    pty.Send(std::string("\x00$GPGGA\r\n", 9));
    std::string received;
    EXPECT_TRUE(ReadsUntil(serial, "$GPGGA\r\n", received));
    EXPECT_EQ(received, std::string("\x00$GPGGA\r\n", 9));
    CloseHandle(serial);

    HANDLE simulator =
        CreateFileW(u"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(simulator, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(SetCommTimeouts(simulator, &timeouts));
    received.clear();
    EXPECT_TRUE(ReadsUntil(simulator, "$GPRMC", received));
    CloseHandle(simulator);

    const char* runtime = getenv("FORKLINE_RUNTIME");
    // access returns 0 when the path exists, so a non-zero result shows that the port has no entry
    // in the runtime folder.
    EXPECT_NE(access((std::string(runtime) + "/COM1").c_str(), F_OK), 0);
    EXPECT_NE(access((std::string(runtime) + "/COM2").c_str(), F_OK), 0);
}

} // namespace
