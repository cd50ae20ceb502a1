// Published ports through the device manager: a program-activated port appears as
// FORKLINE_RUNTIME/COMn while it is active, and the bridge is its second opener while a
// host program holds the pty.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <host/ports.h>
#include <windows.h>

#include "pty_pair.h"
#include "support/drivers/test_drivers.h"

namespace {

using testing_support::WaitUntil;

// FORKLINE_RUNTIME must be set before a fixture is built: the link member is formed from it, and a
// string can't be made from a null pointer.
std::string RuntimeFolder() {
    return getenv("FORKLINE_RUNTIME");
}

// Looks at the link itself and does not follow it, so a link left behind with its pty gone still
// counts as there. A missing path gives false and no exception.
bool Exists(const std::string& link) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(link, error));
}

class PublishedPortTest : public testing::Test {
protected:
    void SetUp() override {
        HostRegisterBuiltInPorts();
        testing_support::InstallTestDriver("loopback_port");
        // The driver and its key must be in place before the activation, which is given only the
        // key's path.
        testing_support::WriteDriverKey(u"Drivers\\loopback3", 3, {}, "loopback_port");
        device = ActivateDeviceEx(u"Drivers\\loopback3", nullptr, 0, nullptr);
        ASSERT_NE(device, nullptr) << GetLastError();
        ASSERT_TRUE(WaitUntil([&] { return Exists(link); }));
    }

    // Also runs after a failed SetUp or a test that let go early, so each handle is checked first.
    // The port is closed before its device is deactivated.
    void TearDown() override {
        if (port != INVALID_HANDLE_VALUE) {
            CloseHandle(port);
        }
        if (device != nullptr) {
            DeactivateDevice(device);
        }
    }

    // The program side of the port, as the relay holds it.
    void OpenProgramSide() {
        port = CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    }

    // Bytes written before the bridge is the port's second opener go nowhere, so keep
    // writing until the host program sees them.
    bool HostReceives(int fd, const std::string& bytes) {
        // Kept across attempts, so bytes that arrive in pieces still add up; repeats do no harm,
        // as the text is only searched for.
        std::string received;
        return WaitUntil([&] {
            DWORD written = 0;
            WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            pollfd entry{fd, POLLIN, 0};
            // Drains the pty until it has been quiet for 20 ms, then the text is checked and, if
            // need be, written again.
            while (poll(&entry, 1, 20) > 0) {
                char chunk[256];
                ssize_t got = read(fd, chunk, sizeof chunk);
                if (got <= 0) {
                    return false;
                }
                received.append(chunk, static_cast<size_t>(got));
            }
            return received.find(bytes) != std::string::npos;
        });
    }

    // COM3 matches the index 3 written to the driver key in SetUp.
    std::string link = RuntimeFolder() + "/COM3";
    HANDLE device = nullptr;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(PublishedPortTest, AnActivatedPortIsAPrivatePtyInAPrivateFolder) {
    struct stat slave {};
    // stat follows the link, so the mode is that of the pty and not of the link.
    ASSERT_EQ(stat(link.c_str(), &slave), 0);
    EXPECT_TRUE(S_ISCHR(slave.st_mode));
    EXPECT_EQ(slave.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(stat(RuntimeFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(PublishedPortTest, BytesFlowBothWaysBetweenTheProgramAndAHostReader) {
    OpenProgramSide();
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    // The explicit length keeps the NUL inside the string. NUL, 0xff and CR LF must all pass the
    // pty unchanged.
    EXPECT_TRUE(HostReceives(fd, std::string("$GPRMC\0\xff\r\n", 10)));

    // Written only after HostReceives has shown that the bridge is connected.
    ASSERT_EQ(write(fd, "cmd", 3), 3);
    std::string received;
    EXPECT_TRUE(WaitUntil([&] {
        char chunk[16];
        DWORD got = 0;
        if (ReadFile(port, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            received.append(chunk, got);
        }
        // An exact match, so echoed or added bytes would fail it.
        return received == "cmd";
    })) << received;
    close(fd);
}

TEST_F(PublishedPortTest, AfterTheHostProgramClosesTheBridgeLetsGoOfThePort) {
    OpenProgramSide();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(HostReceives(fd, "hello"));
    close(fd);
    // The loopback port has two places: one is free again once the bridge has let go.
    EXPECT_TRUE(WaitUntil([&] {
        HANDLE other = CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (other == INVALID_HANDLE_VALUE) {
            return false;
        }
        // Gives the place back, or the bridge could not become the second opener again below.
        CloseHandle(other);
        return true;
    }));
    fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(HostReceives(fd, "again"));
    close(fd);
}

TEST_F(PublishedPortTest, TheLinkGoesWhenThePortIsDeactivated) {
    OpenProgramSide();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(HostReceives(fd, "bye"));
    CloseHandle(port);
    // Cleared so that TearDown does not close the handle twice; device is cleared below for the
    // same reason.
    port = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(DeactivateDevice(device));
    device = nullptr;
    // Checked without waiting: the link must be gone by the time DeactivateDevice returns.
    EXPECT_FALSE(Exists(link));
    char byte = 0;
    EXPECT_LE(read(fd, &byte, 1), 0) << "the host program's line hung up";
    close(fd);
}

} // namespace
