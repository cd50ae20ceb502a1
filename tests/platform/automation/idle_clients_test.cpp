// The automation socket under clients of the same user that connect and never send: they
// held the one serving thread 2 s each, so twenty of them made every real command wait 40 s.
#include <windows.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <host/automation.h>

#include <gtest/gtest.h>

namespace {

constexpr auto Patience = std::chrono::seconds(20);
// As many connections as the server serves at once.
constexpr int MostConnections = 32;

std::string SocketPath() {
    char path[256] = "";
    HostAutomationSocketPath(path, sizeof path);
    return path;
}

int Connect() {
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
    if (connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

// Everything the server sends until it closes, or "(no end)" when it does not within the
// patience.
std::string ReadToEnd(int descriptor) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    std::string text;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{descriptor, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return text + "(no end)";
        }
        char buffer[512];
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count <= 0) {
            return text;
        }
        text.append(buffer, static_cast<size_t>(count));
    }
}

std::string Command(const std::string& line) {
    const int descriptor = Connect();
    if (descriptor < 0) {
        return "(no connection)";
    }
    const std::string sent = line + "\n";
    if (write(descriptor, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
        close(descriptor);
        return "(not sent)";
    }
    std::string answer = ReadToEnd(descriptor);
    close(descriptor);
    return answer;
}

class IdleClients : public testing::Test {
protected:
    void SetUp() override {
        char error[200] = "";
        ASSERT_TRUE(HostStartAutomation(error, sizeof error)) << error;
        OutputDebugStringW(u"served\n");
    }
    void TearDown() override {
        for (int descriptor : idle_) {
            close(descriptor);
        }
    }
    void ConnectIdle(int count) {
        for (int index = 0; index < count; ++index) {
            const int descriptor = Connect();
            ASSERT_GE(descriptor, 0) << index;
            idle_.push_back(descriptor);
        }
    }
    std::vector<int> idle_;
};

TEST_F(IdleClients, NeverDelayACommandOfAnotherClient) {
    ConnectIdle(20);
    EXPECT_EQ(Command("debug 1"), "served\n");
}

TEST_F(IdleClients, BeyondTheBoundAreRefusedAtOnceAndTheSlotsComeBack) {
    ConnectIdle(MostConnections + 4);
    // The ones past the bound are told so instead of waiting behind the others.
    for (size_t index = MostConnections; index < idle_.size(); ++index) {
        EXPECT_EQ(ReadToEnd(idle_[index]), "error: busy: 32 connections are being served\n")
            << index;
    }
    // Each served one gives up on its line after its deadline, and its slot is free again.
    for (int index = 0; index < MostConnections; ++index) {
        EXPECT_EQ(ReadToEnd(idle_[static_cast<size_t>(index)]), "error: no command line\n")
            << index;
    }
    EXPECT_EQ(Command("debug 1"), "served\n");
}

// A stop ends every connection it serves, without waiting for lines that never come.
TEST_F(IdleClients, AreAnsweredWhenTheServerStops) {
    ConnectIdle(8);
    ASSERT_EQ(Command("debug 1"), "served\n");
    HostStopAutomation();
    for (int descriptor : idle_) {
        EXPECT_EQ(ReadToEnd(descriptor), "error: no command line\n");
    }
    EXPECT_EQ(Command("debug 1"), "(no connection)");
}

} // namespace
