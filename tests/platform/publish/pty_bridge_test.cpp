// Published ports over a loopback device: the bridge offers a pty under a stable link,
// connects when a host program opens it and lets go when the program leaves.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "pty_pair.h"
#include "publish/open_watch.h"
#include "publish/port_connection.h"
#include "publish/pty_bridge.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using platform::publish::PortConnection;
using platform::publish::PortConnector;
using platform::publish::PtyBridge;
using testing_support::Eventually;
using testing_support::TempFolder;

// The device end of the loopback: what the device "sends" the test puts in toHost, what
// the bridge delivers lands in fromHost. An interrupt ends a Receive that is blocked at the
// time and is otherwise lost, as the end of a process is for a device.
struct LoopbackDevice {
    // Guards every field below, since the test and the bridge's connections both touch them.
    std::mutex lock;
    std::condition_variable changed;
    std::string toHost;
    std::string fromHost;
    int connects = 0;
    int closes = 0;
    int interrupts = 0;
    int blockedReceives = 0;
    // Set only while a Receive is counted as blocked, and cleared by the Receive that returns for
    // it, so a later Receive does not inherit it.
    bool interruptPending = false;
    bool open = false;
    bool refuse = false;

    void Send(const std::string& bytes) {
        std::lock_guard guard(lock);
        toHost += bytes;
        changed.notify_all();
    }

    // The condition runs with the lock held, so it reads fields directly and must not call Send or
    // take the lock itself. The lock is released between tries, which lets the connection make
    // progress.
    template <typename Condition> bool Until(Condition condition) {
        return Eventually([&] {
            std::lock_guard guard(lock);
            return condition();
        });
    }
};

class LoopbackConnection final : public PortConnection {
public:
    explicit LoopbackConnection(LoopbackDevice& device) : device_(device) {}
    ~LoopbackConnection() override {
        std::lock_guard guard(device_.lock);
        device_.open = false;
        ++device_.closes;
    }

    // Blocks until there are bytes or an interrupt. An interrupt wins over waiting bytes, which
    // stay in toHost for a later Receive.
    std::optional<size_t> Receive(std::span<uint8_t> buffer) override {
        std::unique_lock guard(device_.lock);
        // The lock is given up only inside the wait, so Interrupt sees a count above zero only for
        // a Receive that really had to wait.
        ++device_.blockedReceives;
        device_.changed.wait(guard,
                             [&] { return !device_.toHost.empty() || device_.interruptPending; });
        --device_.blockedReceives;
        if (device_.interruptPending) {
            device_.interruptPending = false;
            return std::nullopt;
        }
        // What does not fit the caller's buffer stays queued, in order, for the next call.
        size_t count = std::min(buffer.size(), device_.toHost.size());
        std::copy_n(device_.toHost.begin(), count, buffer.begin());
        device_.toHost.erase(0, count);
        return count;
    }

    bool Send(std::span<const uint8_t> bytes) override {
        std::lock_guard guard(device_.lock);
        device_.fromHost.append(bytes.begin(), bytes.end());
        return true;
    }

    void Interrupt() override {
        std::lock_guard guard(device_.lock);
        // Counted even when no Receive is blocked, so a test can tell that the bridge asked at
        // all.
        ++device_.interrupts;
        if (device_.blockedReceives > 0) {
            device_.interruptPending = true;
            device_.changed.notify_all();
        }
    }

private:
    LoopbackDevice& device_;
};

class LoopbackConnector final : public PortConnector {
public:
    explicit LoopbackConnector(LoopbackDevice& device) : device_(device) {}
    // Gives the device to one connection at a time: null while refused or still open. Only
    // successful connects are counted, and the connection's destructor makes the device free
    // again.
    std::unique_ptr<PortConnection> Connect() override {
        std::lock_guard guard(device_.lock);
        if (device_.refuse || device_.open) {
            return nullptr;
        }
        device_.open = true;
        ++device_.connects;
        return std::make_unique<LoopbackConnection>(device_);
    }

private:
    LoopbackDevice& device_;
};

// An absent or unreadable link gives an empty string, so polling callers can treat it as not there
// yet.
std::string LinkTarget(const std::string& link) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    return error ? "" : target.string();
}

// The link itself: a new pty means a new link renamed over the old one (the pts number
// itself is often reused).
ino_t LinkInode(const std::string& link) {
    // lstat looks at the link itself; stat would follow it to the pty and miss a replaced link.
    struct stat status {};
    return lstat(link.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Returns what arrived by the deadline or a hangup, so a shortfall shows up in the caller's
// comparison. It can return more than count, as the last read takes whatever is there up to 256
// bytes.
std::string ReadFromHost(int fd, size_t count) {
    std::string received;
    auto end = std::chrono::steady_clock::now() + 10s;
    while (received.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd entry{fd, POLLIN, 0};
        // Short waits let the loop check its ten-second deadline even when nothing comes.
        if (poll(&entry, 1, 100) <= 0) {
            continue;
        }
        char chunk[256];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        received.append(chunk, static_cast<size_t>(got));
    }
    return received;
}

int OpenPublished(const std::string& link) {
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, where a hangup could
    // signal the test process.
    return open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
}

class PtyBridgeTest : public testing::Test {
protected:
    TempFolder runtime{"forkline-bridge"};
    std::string link = runtime.Path() + "/COM3";
    LoopbackDevice device;
    // Declared last and so destroyed first: its connector and connections refer to device, and its
    // link lies in runtime.
    std::unique_ptr<PtyBridge> bridge;

    void Publish() {
        bridge = std::make_unique<PtyBridge>(link, std::make_unique<LoopbackConnector>(device));
        ASSERT_TRUE(Eventually([&] { return LinkTarget(link).rfind("/dev/pts/", 0) == 0; }));
    }

    // Returns a descriptor the caller must close. The connect count is cumulative over the test,
    // so a second session passes 1 and waits for 2.
    int OpenAndConnect(int connectsBefore) {
        std::string before = LinkTarget(link);
        int fd = OpenPublished(link);
        EXPECT_GE(fd, 0) << strerror(errno);
        EXPECT_TRUE(device.Until([&] { return device.connects == connectsBefore + 1; }));
        return fd;
    }
};

TEST_F(PtyBridgeTest, APublishedPortIsALinkToAPrivateRawPty) {
    Publish();
    struct stat slave {};
    ASSERT_EQ(stat(link.c_str(), &slave), 0);
    EXPECT_TRUE(S_ISCHR(slave.st_mode));
    EXPECT_EQ(slave.st_mode & 0777, 0600u);
    EXPECT_EQ(slave.st_uid, getuid());

    int fd = OpenAndConnect(0);
    termios line{};
    ASSERT_EQ(tcgetattr(fd, &line), 0);
    // Echo would send the device's own bytes back to it, canonical mode would hold bytes until a
    // line end, and ISIG would turn a 0x03 into a signal.
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_iflag & (ICRNL | IXON), 0u);
    close(fd);
}

TEST_F(PtyBridgeTest, NobodyIsConnectedUntilAProgramOpensThePort) {
    Publish();
    // The bridge holds no opener while nobody has the pty: give it a moment to misbehave.
    std::this_thread::sleep_for(200ms);
    std::lock_guard guard(device.lock);
    EXPECT_EQ(device.connects, 0);
}

TEST_F(PtyBridgeTest, AHostReaderGetsEveryByteTheDeviceSendsUnchanged) {
    Publish();
    int fd = OpenAndConnect(0);
    // The explicit length keeps the embedded zero byte; 22 also takes in the literal's terminating
    // zero.
    std::string bytes("$GPGGA,1*00\r\n\x00\x01\xff\n\r\x03\x04\x1a", 22);
    std::string many(20000, '\0');
    for (size_t i = 0; i < many.size(); ++i) {
        // As 7 shares no factor with 256, each run of 256 bytes holds every byte value once: 0, 7,
        // 14, and at i = 37 the 259 wraps to 3.
        many[i] = static_cast<char>(i * 7);
    }
    device.Send(bytes);
    device.Send(many);
    EXPECT_EQ(ReadFromHost(fd, bytes.size() + many.size()), bytes + many);
    close(fd);
}

TEST_F(PtyBridgeTest, AHostWriterReachesTheDevice) {
    Publish();
    int fd = OpenAndConnect(0);
    std::string bytes("\x00\r\nPMTK,\x7f\xfe", 10);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The bytes may arrive in several Sends, which fromHost joins, so the test waits for the whole
    // string.
    EXPECT_TRUE(device.Until([&] { return device.fromHost == bytes; })) << device.fromHost;
    close(fd);
}

TEST_F(PtyBridgeTest, CloseLetsGoOfThePortAndTheNextProgramConnectsAgain) {
    Publish();
    int fd = OpenAndConnect(0);
    std::string firstPty = LinkTarget(link);
    close(fd);
    // The device sends nothing here, so a Receive blocked in the loopback can end only through
    // Interrupt.
    EXPECT_TRUE(device.Until([&] { return device.closes == 1 && device.interrupts >= 1; }));
    EXPECT_TRUE(device.Until([&] { return !device.open; }));
    // A fresh pty under the same link, so nothing of the last session lingers.
    ASSERT_TRUE(Eventually([&] {
        std::string now = LinkTarget(link);
        return !now.empty() && now != firstPty;
    }));

    fd = OpenAndConnect(1);
    device.Send("again");
    EXPECT_EQ(ReadFromHost(fd, 5), "again");
    close(fd);
}

TEST_F(PtyBridgeTest, AProgramKilledWhileConnectedLetsGoOfThePort) {
    Publish();
    // The child only opens the port and sleeps. It leaves by _exit, so it never runs the
    // destructors of its copy of the fixture.
    pid_t child = fork();
    if (child == 0) {
        int fd = OpenPublished(link);
        if (fd < 0) {
            _exit(1);
        }
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_TRUE(device.Until([&] { return device.connects == 1; }));
    // SIGKILL leaves the program no chance to clean up: the kernel closes its descriptor, and that
    // alone must end the session.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(device.Until([&] { return device.closes == 1 && !device.open; }));
}

TEST_F(PtyBridgeTest, StoppingRemovesTheLinkAndClosesAConnectedSession) {
    Publish();
    int fd = OpenAndConnect(0);
    // The checks that follow do not poll: the destructor must have removed the link and closed the
    // connection before it returns.
    bridge.reset();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    {
        std::lock_guard guard(device.lock);
        EXPECT_EQ(device.closes, 1);
        EXPECT_FALSE(device.open);
    }
    char byte = 0;
    // The program sees its end of the line hang up.
    EXPECT_LE(read(fd, &byte, 1), 0);
    close(fd);
}

TEST_F(PtyBridgeTest, StoppingAnIdleBridgeRemovesTheLink) {
    Publish();
    bridge.reset();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    std::lock_guard guard(device.lock);
    EXPECT_EQ(device.connects, 0);
}

TEST_F(PtyBridgeTest, AStaleLinkFromAKilledProcessIsReplaced) {
    std::filesystem::create_symlink("/dev/pts/forkline-stale", link);
    ino_t staleLink = LinkInode(link);
    // Publish would not do here: its wait for a /dev/pts/ target is already met by the stale link.
    // The inode tells the new link from the old.
    bridge = std::make_unique<PtyBridge>(link, std::make_unique<LoopbackConnector>(device));
    ASSERT_TRUE(Eventually([&] { return LinkInode(link) != 0 && LinkInode(link) != staleLink; }));
    int fd = OpenAndConnect(0);
    close(fd);
}

TEST_F(PtyBridgeTest, AProgramIsHungUpOnWhenThePortIsTakenAndTheNextOneIsServed) {
    // Set without the lock because no bridge exists yet to share the device.
    device.refuse = true;
    Publish();
    std::string firstPty = LinkTarget(link);
    // OpenAndConnect would wait for a connect that is refused, so the port is opened directly.
    int fd = OpenPublished(link);
    ASSERT_GE(fd, 0);
    pollfd entry{fd, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 10000), 1);
    EXPECT_NE(entry.revents & POLLHUP, 0) << "the program is told at once";
    close(fd);
    ASSERT_TRUE(Eventually([&] {
        std::string now = LinkTarget(link);
        return !now.empty() && now != firstPty;
    }));
    {
        std::lock_guard guard(device.lock);
        device.refuse = false;
    }
    // Still 0, as the refused attempt was not counted.
    fd = OpenAndConnect(0);
    close(fd);
}

TEST(OpenWatch, AnOpenOfAPtySlaveOnDevptsIsSeenAndNothingElseIs) {
    testing_support::PtyPair pty;
    platform::publish::OpenWatch watch(pty.SlavePath());
    ASSERT_TRUE(watch.Valid());
    pollfd entry{watch.Fd(), POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 0), 0) << "no open yet";
    pty.Send("x"); // traffic on the master is no open of the slave
    EXPECT_EQ(poll(&entry, 1, 0), 0);
    int fd = OpenPublished(pty.SlavePath());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(poll(&entry, 1, 5000), 1);
    close(fd);
}

// Runs in a process of its own as an ordinary user: root may open an exclusive tty anyway.
int SecondOpenerScenario() {
    // Failures come back as step numbers, 2 to 5, because a forked child can hand its parent only
    // an exit status.
    TempFolder runtime{"forkline-bridge"};
    std::string link = runtime.Path() + "/COM5";
    LoopbackDevice device;
    PtyBridge bridge(link, std::make_unique<LoopbackConnector>(device));
    if (!Eventually([&] { return !LinkTarget(link).empty(); })) {
        return 2;
    }
    int first = OpenPublished(link);
    if (first < 0 || !device.Until([&] { return device.connects == 1; })) {
        return 3;
    }
    // The bridge refuses further openers once it has connected the first one.
    bool refused = Eventually([&] {
        int second = OpenPublished(link);
        // An open that gets in before the refusal takes effect is closed and tried again; only
        // EBUSY counts as refused.
        if (second >= 0) {
            close(second);
            return false;
        }
        return errno == EBUSY;
    });
    if (!refused) {
        return 4;
    }
    device.Send("ok");
    if (ReadFromHost(first, 2) != "ok") {
        return 5;
    }
    close(first);
    return 0;
}

TEST(PtyBridgeSecondOpener, ASecondProgramIsRefusedWhileOneHoldsThePort) {
    if (geteuid() != 0) {
        EXPECT_EQ(SecondOpenerScenario(), 0);
        return;
    }
    constexpr uid_t Nobody = 65534;
    pid_t child = fork();
    if (child == 0) {
        // The user goes last: once setuid has given up root, the groups could no longer be
        // changed. Status 77 is kept apart from the scenario's own codes and becomes a skip.
        if (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0) {
            _exit(77);
        }
        _exit(SecondOpenerScenario());
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only if the child exited rather than died of a signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "cannot become an ordinary user to test the refusal (root bypasses it)";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed, see SecondOpenerScenario";
}

} // namespace
