// One published port over a loopback device: a stable link to a fresh line for each
// program, which keeps it through the device's absence; the device opened only while a
// program holds a line and the device is attached; a hang-up that ends the line.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "loopback_connection.h"
#include "publish/pty/backlog_bound.h"
#include "publish/published_port.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using platform::publish::BacklogBound;
using platform::publish::PublishedPort;
using publish_test::LoopbackConnector;
using publish_test::LoopbackDevice;
using testing_support::Eventually;
using testing_support::TempFolder;

constexpr auto Patience = 30s;

std::string LinkTarget(const std::string& link) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    return error ? "" : target.string();
}

ino_t LinkInode(const std::string& link) {
    struct stat status {};
    return lstat(link.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string ReadFromHost(int fd, size_t count) {
    std::string received;
    auto end = std::chrono::steady_clock::now() + Patience;
    while (received.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char chunk[4096];
        ssize_t got = read(fd, chunk, std::min(sizeof chunk, count - received.size()));
        if (got <= 0) {
            break;
        }
        received.append(chunk, static_cast<size_t>(got));
    }
    return received;
}

int OpenPublished(const std::string& link) {
    return open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

size_t Unread(int fd) {
    int unread = 0;
    ioctl(fd, FIONREAD, &unread);
    return static_cast<size_t>(unread);
}

// Where two byte strings first differ, for a readable failure of a long comparison.
testing::AssertionResult SameBytes(const std::string& got, const std::string& expected) {
    auto [mismatch, unused] =
        std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (got.size() == expected.size() && mismatch == got.end()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << "got " << got.size() << " bytes, expected " << expected.size()
           << "; first difference at byte " << (mismatch - got.begin());
}

std::string Pattern(size_t length, int step) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(i * step);
    }
    return bytes;
}

class PublishedPortTest : public testing::Test {
protected:
    TempFolder runtime{"forkline-bridge"};
    std::string link = runtime.Path() + "/COM3";
    LoopbackDevice device;
    std::unique_ptr<PublishedPort> bridge;

    void Publish(std::optional<gid_t> group = std::nullopt) {
        bridge = std::make_unique<PublishedPort>(link, group);
        ASSERT_TRUE(
            Eventually([&] { return LinkTarget(link).rfind("/dev/pts/", 0) == 0; }, Patience));
    }
    void Attach() { bridge->Attach(std::make_unique<LoopbackConnector>(device)); }
    void PublishAttached() {
        Publish();
        Attach();
    }

    int OpenAndConnect(int connectsBefore) {
        int fd = OpenPublished(link);
        EXPECT_GE(fd, 0) << strerror(errno);
        EXPECT_TRUE(device.Until([&] { return device.connects == connectsBefore + 1; }));
        return fd;
    }
};

TEST_F(PublishedPortTest, APublishedPortIsALinkToAPrivateRawPty) {
    PublishAttached();
    struct stat slave {};
    ASSERT_EQ(stat(link.c_str(), &slave), 0);
    EXPECT_TRUE(S_ISCHR(slave.st_mode));
    EXPECT_EQ(slave.st_mode & 0777, 0600u);
    EXPECT_EQ(slave.st_uid, getuid());

    int fd = OpenAndConnect(0);
    termios line{};
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON), 0u);
    close(fd);
}

TEST_F(PublishedPortTest, WithAPortGroupThePtyIsTheGroupsToo) {
    Publish(getegid());
    struct stat slave {};
    ASSERT_EQ(stat(link.c_str(), &slave), 0);
    EXPECT_EQ(slave.st_mode & 0777, 0660u);
    EXPECT_EQ(slave.st_gid, getegid());
}

TEST_F(PublishedPortTest, TheDeviceIsOpenedOnlyWhileAProgramHoldsThePortAndItIsAttached) {
    Publish();
    int fd = OpenPublished(link);
    ASSERT_GE(fd, 0);
    Attach();
    ASSERT_TRUE(device.Until([&] { return device.connects == 1 && device.open; }));
    close(fd);
    ASSERT_TRUE(device.Until([&] { return device.closes == 1 && device.interrupts >= 1; }));
    // Attached again with nobody on the port: the bridge stays away from the device until
    // a program comes.
    Attach();
    fd = OpenAndConnect(1);
    bridge->Detach();
    EXPECT_TRUE(device.Until([&] { return device.closes == 2 && !device.open; }));
    close(fd);
}

TEST_F(PublishedPortTest, AHostReaderGetsEveryByteTheDeviceSendsUnchanged) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    std::string bytes("$GPGGA,1*00\r\n\x00\x01\xff\n\r\x03\x04\x1a", 22);
    std::string many = Pattern(200000, 7);
    device.Send(bytes);
    device.Send(many);
    EXPECT_TRUE(SameBytes(ReadFromHost(fd, bytes.size() + many.size()), bytes + many));
    close(fd);
}

TEST_F(PublishedPortTest, AHostWriterReachesTheDevice) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    std::string bytes("\x00\r\nPMTK,\x7f\xfe", 10);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_TRUE(device.Until([&] { return device.fromHost == bytes; })) << device.fromHost;
    close(fd);
}

// The next program, even one that opens the port again the moment it closed it, gets a
// line of its own under the same link, with nothing of the last session: neither unread
// bytes nor its line settings.
TEST_F(PublishedPortTest, AProgramThatReopensAtOnceGetsAFreshLineEveryTime) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    for (int session = 1; session <= 100; ++session) {
        const std::string marker = "session " + std::to_string(session) + ";";
        device.Send(marker);
        ASSERT_TRUE(SameBytes(ReadFromHost(fd, marker.size()), marker));
        device.Send("left unread");
        ASSERT_TRUE(Eventually([&] { return Unread(fd) > 0; }, Patience));
        termios line{};
        ASSERT_EQ(tcgetattr(fd, &line), 0);
        line.c_lflag |= ICANON | ECHO;
        ASSERT_EQ(tcsetattr(fd, TCSANOW, &line), 0);
        close(fd);
        fd = OpenPublished(link);
        ASSERT_GE(fd, 0) << "session " << session << ": " << strerror(errno);
        ASSERT_EQ(tcgetattr(fd, &line), 0);
        EXPECT_EQ(line.c_lflag & (ECHO | ICANON), 0u);
        EXPECT_EQ(Unread(fd), 0u);
        ASSERT_TRUE(device.Until([&] { return device.connects == session + 1; }));
    }
    close(fd);
}

// A program that forks shares its open file with the child: the port is held until the
// last of them closes it.
TEST_F(PublishedPortTest, AProgramThatForksHoldsThePortUntilTheLastHolderCloses) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    if (child == 0) {
        char byte = 0;
        close(release[1]);
        [[maybe_unused]] ssize_t got = read(release[0], &byte, 1);
        _exit(0);
    }
    ASSERT_GT(child, 0);
    close(release[0]);
    close(fd);
    device.Send("to the child");
    ASSERT_TRUE(device.Until([&] { return device.toHost.empty(); }));
    {
        std::lock_guard guard(device.lock);
        EXPECT_TRUE(device.open) << "the child still holds the port";
    }
    close(release[1]);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(device.Until([&] { return device.closes == 1 && !device.open; }));
}

TEST_F(PublishedPortTest, AProgramKilledWhileConnectedLetsGoOfThePort) {
    PublishAttached();
    pid_t child = fork();
    if (child == 0) {
        if (OpenPublished(link) < 0) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(device.Until([&] { return device.connects == 1; }));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(device.Until([&] { return device.closes == 1 && !device.open; }));
}

// While the device is away (STOP) the program keeps its line: silent, never hung up, and
// what it writes is taken and dropped. When the device is back the bytes flow again.
TEST_F(PublishedPortTest, AProgramKeepsItsLineWhileTheDeviceIsAwayAndGetsDataWhenItIsBack) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    device.Send("before");
    ASSERT_EQ(ReadFromHost(fd, 6), "before");
    bridge->Detach();
    ASSERT_TRUE(device.Until([&] { return device.closes == 1; }));

    std::string written = Pattern(256 * 1024, 3);
    size_t sent = 0;
    ASSERT_TRUE(Eventually(
        [&] {
            pollfd entry{fd, POLLOUT, 0};
            if (poll(&entry, 1, 100) == 1 && (entry.revents & POLLOUT) != 0) {
                ssize_t done = write(fd, written.data() + sent, written.size() - sent);
                sent += done > 0 ? static_cast<size_t>(done) : 0;
            }
            return sent == written.size();
        },
        Patience))
        << "the program's writes are taken while the device is away";
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0) << "no data and no hang-up";

    Attach();
    ASSERT_TRUE(device.Until([&] { return device.connects == 2; }));
    device.Send("after");
    EXPECT_EQ(ReadFromHost(fd, 5), "after");
    close(fd);
}

TEST_F(PublishedPortTest, AHangUpEndsTheLineAndRemovesTheLink) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    bridge.reset();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    {
        std::lock_guard guard(device.lock);
        EXPECT_EQ(device.closes, 1);
        EXPECT_FALSE(device.open);
    }
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 0), 1);
    EXPECT_NE(entry.revents & POLLHUP, 0);
    char byte = 0;
    EXPECT_LE(read(fd, &byte, 1), 0);
    close(fd);
}

TEST_F(PublishedPortTest, AStaleLinkFromAKilledProcessIsReplaced) {
    std::filesystem::create_symlink("/dev/pts/forkline-stale", link);
    ino_t staleLink = LinkInode(link);
    bridge = std::make_unique<PublishedPort>(link, std::nullopt);
    ASSERT_TRUE(
        Eventually([&] { return LinkInode(link) != 0 && LinkInode(link) != staleLink; }, Patience));
    Attach();
    close(OpenAndConnect(0));
}

// A program that writes, a lot or all the time, never costs itself its incoming stream,
// even when the device's other opener takes none of it.
TEST_F(PublishedPortTest, AProgramThatWritesKeepsItsIncomingStream) {
    device.fromHostRoom = 1024;
    PublishAttached();
    int fd = OpenAndConnect(0);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        std::string chatter = Pattern(997, 5);
        while (writing.load()) {
            pollfd entry{fd, POLLOUT, 0};
            if (poll(&entry, 1, 50) == 1) {
                [[maybe_unused]] ssize_t done = write(fd, chatter.data(), chatter.size());
            }
        }
    });
    std::string expected;
    for (int burst = 0; burst < 50; ++burst) {
        std::string bytes = Pattern(2000, burst + 1);
        device.Send(bytes);
        expected += bytes;
    }
    EXPECT_TRUE(SameBytes(ReadFromHost(fd, expected.size()), expected));
    writing.store(false);
    writer.join();
    close(fd);
    std::lock_guard guard(device.lock);
    EXPECT_EQ(device.fromHost.size(), 1024u);
    EXPECT_EQ(device.overlaps, 0) << "two device calls at once";
}

// A program that stops reading is given a short backlog; the rest waits in the device, in
// order, for when it reads again.
// A burst faster than any line: the pty's own buffers are its bound, and the rest waits in
// the device.
TEST_F(PublishedPortTest, AProgramThatStopsReadingIsGivenABoundedBacklog) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    std::string bytes = Pattern(100000, 11);
    device.Send(bytes);
    ASSERT_TRUE(Eventually([&] { return Unread(fd) >= 256; }, Patience));
    // Enough time for an unbounded bridge to take more than the pty's own buffers hold.
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(Unread(fd), 4096u);
    {
        std::lock_guard guard(device.lock);
        EXPECT_GE(device.toHost.size(), bytes.size() - BacklogBound::KernelBuffers);
    }
    EXPECT_TRUE(SameBytes(ReadFromHost(fd, bytes.size()), bytes));
    close(fd);
}

// A stream at a serial line's pace (480 bytes a second, as at 4800 bit/s) and a program
// that reads all it has once and stops again: the bridge gives it its share of the slack and
// no more, though the device has plenty and the bytes it just wrote are not counted by the
// line yet.
TEST_F(PublishedPortTest, AProgramThatReadsOnceAndStopsAgainIsGivenItsShareOnly) {
    PublishAttached();
    int fd = OpenAndConnect(0);
    const size_t share = BacklogBound::For(480);
    std::string stream;
    for (int tenth = 0; tenth < 15; ++tenth) {
        std::string piece = Pattern(48, 7);
        device.Send(piece);
        stream += piece;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(Eventually([&] { return Unread(fd) >= share; }, Patience)) << Unread(fd);
    const std::string backlog = Pattern(4000, 7);
    device.Send(backlog);
    stream += backlog;
    std::string received = ReadFromHost(fd, Unread(fd));
    ASSERT_TRUE(Eventually([&] { return Unread(fd) >= share; }, Patience)) << Unread(fd);
    // Enough time for a bridge that trusted the line's count to give it more.
    std::this_thread::sleep_for(100ms);
    EXPECT_LE(Unread(fd), share + 48) << "its share is " << share;
    received += ReadFromHost(fd, stream.size() - received.size());
    EXPECT_TRUE(SameBytes(received, stream));
    close(fd);
}

TEST_F(PublishedPortTest, AFolderInTheWayIsReportedAndThePortIsPublishedOnceItGoes) {
    std::filesystem::create_directory(link);
    bridge = std::make_unique<PublishedPort>(link, std::nullopt);
    std::filesystem::remove(link);
    EXPECT_TRUE(Eventually([&] { return LinkTarget(link).rfind("/dev/pts/", 0) == 0; }, Patience));
}

// A second program that opens the port while one holds it is hung up on at once; the first
// keeps its data.
TEST_F(PublishedPortTest, ASecondProgramIsHungUpOnWhileOneHoldsThePort) {
    PublishAttached();
    int first = OpenAndConnect(0);
    int second = OpenPublished(link);
    ASSERT_GE(second, 0);
    pollfd entry{second, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 30000), 1);
    EXPECT_NE(entry.revents & POLLHUP, 0);
    close(second);
    device.Send("ok");
    EXPECT_EQ(ReadFromHost(first, 2), "ok");
    close(first);
    ASSERT_TRUE(device.Until([&] { return device.closes == 1; }));
    close(OpenAndConnect(1));
}

// Runs in a process of its own as an ordinary user: root may open an exclusive tty anyway.
int DirectOpenScenario() {
    TempFolder runtime{"forkline-bridge"};
    std::string link = runtime.Path() + "/COM5";
    LoopbackDevice device;
    PublishedPort bridge(link, std::nullopt);
    bridge.Attach(std::make_unique<LoopbackConnector>(device));
    const std::string held = LinkTarget(link);
    int first = OpenPublished(link);
    if (first < 0 || !device.Until([&] { return device.connects == 1; })) {
        return 3;
    }
    bool refused = Eventually(
        [&] {
            int second = OpenPublished(held);
            if (second >= 0) {
                close(second);
                return false;
            }
            return errno == EBUSY;
        },
        Patience);
    close(first);
    return refused ? 0 : 4;
}

// The line a program holds is refused to others who open it by its own name, not the link.
TEST(PublishedPortHeldLine, IsRefusedToAnotherProgramThatOpensItByName) {
    if (geteuid() != 0) {
        EXPECT_EQ(DirectOpenScenario(), 0);
        return;
    }
    constexpr uid_t Nobody = 65534;
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) {
            _exit(77);
        }
        _exit(DirectOpenScenario());
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "cannot become an ordinary user to test the refusal (root bypasses it)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed, see DirectOpenScenario";
}

} // namespace
