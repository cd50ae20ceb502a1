// Published ports through the device manager: a program-activated port appears as
// FORKLINE_RUNTIME/COMn when a run first activates it and stays until a later run no
// longer uses it, and the bridge is its second opener while the port is active and a host
// program holds the pty.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <host/process.h>
#include <windows.h>

#include "pty_pair.h"
#include "support/drivers/test_drivers.h"
#include "support/eventually.h"

namespace {

using testing_support::Eventually;

std::string RuntimeFolder() {
    return getenv("FORKLINE_RUNTIME");
}

bool Exists(const std::string& link) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(link, error));
}

// Each case runs over the loopback test port and over forkcom, the virtual port itself.
class PublishedPortTest : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        HostBootDevice();
        std::string driver = GetParam();
        if (driver != "forkcom") {
            testing_support::InstallTestDriver(driver);
        }
        testing_support::WriteDriverKey(u"Drivers\\published3", 3, {}, driver);
        device = ActivateDeviceEx(u"Drivers\\published3", nullptr, 0, nullptr);
        ASSERT_NE(device, nullptr) << GetLastError();
        ASSERT_TRUE(Eventually([&] { return Exists(link); }));
    }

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
        // As the relay sets its ports: reads take what is there; writes are bounded.
        COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 200};
        ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
    }

    // Bytes written before the bridge is the port's second opener go nowhere, so keep
    // writing until the host program sees them.
    bool HostReceives(int fd, const std::string& bytes) {
        std::string received;
        return Eventually([&] {
            DWORD written = 0;
            WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
            pollfd entry{fd, POLLIN, 0};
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

    std::string link = RuntimeFolder() + "/COM3";
    HANDLE device = nullptr;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_P(PublishedPortTest, AnActivatedPortIsAPrivatePtyInAPrivateFolder) {
    struct stat slave {};
    ASSERT_EQ(stat(link.c_str(), &slave), 0);
    EXPECT_TRUE(S_ISCHR(slave.st_mode));
    EXPECT_EQ(slave.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(stat(RuntimeFolder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_P(PublishedPortTest, BytesFlowBothWaysBetweenTheProgramAndAHostReader) {
    OpenProgramSide();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(HostReceives(fd, std::string("$GPRMC\0\xff\r\n", 10)));

    ASSERT_EQ(write(fd, "cmd", 3), 3);
    std::string received;
    EXPECT_TRUE(Eventually([&] {
        char chunk[16];
        DWORD got = 0;
        if (ReadFile(port, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            received.append(chunk, got);
        }
        return received == "cmd";
    })) << received;
    close(fd);
}

TEST_P(PublishedPortTest, AfterTheHostProgramClosesTheBridgeLetsGoOfThePort) {
    OpenProgramSide();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(HostReceives(fd, "hello"));
    close(fd);
    // The loopback port has two places: one is free again once the bridge has let go.
    EXPECT_TRUE(Eventually([&] {
        HANDLE other = CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        if (other == INVALID_HANDLE_VALUE) {
            return false;
        }
        CloseHandle(other);
        return true;
    }));
    fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(HostReceives(fd, "again"));
    close(fd);
}

TEST_P(PublishedPortTest, AHostProgramWaitsWhileAnotherProgramHoldsTheSecondPlace) {
    OpenProgramSide();
    HANDLE other =
        CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    CloseHandle(other);
    // The same program, never hung up on, is served once the place is free.
    EXPECT_TRUE(HostReceives(fd, "free again"));
    close(fd);
}

// STOP and START as the relay makes them: the program's line stays through the STOP and
// carries data again after the START, on the same descriptor.
TEST_P(PublishedPortTest, AHostProgramKeepsItsLineThroughADeactivation) {
    OpenProgramSide();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(HostReceives(fd, "before"));
    CloseHandle(port);
    port = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(DeactivateDevice(device));
    EXPECT_TRUE(Exists(link));
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0) << "no hang-up, no data";

    device = ActivateDeviceEx(u"Drivers\\published3", nullptr, 0, nullptr);
    ASSERT_NE(device, nullptr) << GetLastError();
    OpenProgramSide();
    EXPECT_TRUE(HostReceives(fd, "after"));
    close(fd);
}

// A port that is only checked (activated and deactivated, never opened) leaves nothing; a
// run that no longer uses a kept port hangs it up when it opens its own.
TEST_P(PublishedPortTest, APortIsHungUpByTheFirstRunThatNoLongerUsesIt) {
    OpenProgramSide();
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    CloseHandle(port);
    port = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(DeactivateDevice(device));
    device = nullptr;

    testing_support::WriteDriverKey(u"Drivers\\published4", 4, {}, GetParam());
    const std::string otherLink = RuntimeFolder() + "/COM4";
    HANDLE checked = ActivateDeviceEx(u"Drivers\\published4", nullptr, 0, nullptr);
    ASSERT_NE(checked, nullptr) << GetLastError();
    ASSERT_TRUE(DeactivateDevice(checked));
    EXPECT_FALSE(Exists(otherLink)) << "a check leaves no port";
    EXPECT_TRUE(Exists(link)) << "nor hangs up a kept one";

    HANDLE next = ActivateDeviceEx(u"Drivers\\published4", nullptr, 0, nullptr);
    ASSERT_NE(next, nullptr) << GetLastError();
    HANDLE nextPort =
        CreateFileW(u"COM4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nextPort, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(Exists(otherLink));
    EXPECT_FALSE(Exists(link));
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 0), 1);
    EXPECT_NE(entry.revents & POLLHUP, 0) << "the kept port's program sees the line end";
    close(fd);
    CloseHandle(nextPort);
    DeactivateDevice(next);
}

INSTANTIATE_TEST_SUITE_P(Drivers, PublishedPortTest, testing::Values("loopback_port", "forkcom"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

} // namespace
