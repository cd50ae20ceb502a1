// The relay thread, run in-process on its own thread with the program's state: a virtual
// port (forkcom) as the input, fed by the test as its second opener, and virtual ports as
// outputs, read by the test as their clients.
#include <string.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app_state.h"
#include "output_delivery.h"
#include "relay_thread.h"
#include "support/product/product_test.h"
#include "virtual_port.h"

namespace {

using product_test::ActiveVirtualPort;
using product_test::Eventually;
using product_test::MessageBoxDismisser;
using product_test::MessageBoxShown;

const int InputPort = 1;
const DWORD WaitLimit = 20000;

std::vector<BYTE> Pattern(size_t length) {
    std::vector<BYTE> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<BYTE>((i * 7) % 251);
    }
    return bytes;
}

WCHAR* PortName(int port, WCHAR (&buffer)[VirtualPortTextSize]) {
    FormatPortName(buffer, VirtualPortTextSize, port);
    return buffer;
}

// A client of one output port.
class Client {
public:
    explicit Client(int port) {
        WCHAR name[VirtualPortTextSize];
        handle_ = product_test::OpenDevice(PortName(port, name));
    }
    ~Client() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Handle() const { return handle_; }

    // Reads until `length` bytes arrived or the patience ran out.
    std::vector<BYTE> Receive(size_t length) {
        std::vector<BYTE> received;
        Eventually([&] {
            BYTE chunk[4096];
            DWORD count = 0;
            if (ReadFile(handle_, chunk, sizeof(chunk), &count, nullptr)) {
                received.insert(received.end(), chunk, chunk + count);
            }
            return received.size() >= length;
        });
        return received;
    }

    // Bytes that arrived and were not read yet.
    DWORD Unread() {
        COMSTAT status{};
        DWORD errors = 0;
        return ClearCommError(handle_, &errors, &status) ? status.cbInQue : 0;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class RelayRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(input.IsActive());
        WCHAR name[VirtualPortTextSize];
        feeder = product_test::OpenDevice(PortName(InputPort, name));
        ASSERT_NE(feeder, INVALID_HANDLE_VALUE);
        settings.inputPort = InputPort;
        settings.baudIndex = 12;
        appState.stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        appState.startedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(appState.stopEvent, nullptr);
        ASSERT_NE(appState.startedEvent, nullptr);
    }

    void TearDown() override {
        if (relay != nullptr) {
            if (appState.running != 0) {
                RequestStop();
            }
            EXPECT_EQ(WaitForSingleObject(relay, WaitLimit), WAIT_OBJECT_0);
            CloseHandle(relay);
        }
        CloseHandle(feeder);
        CloseHandle(appState.stopEvent);
        CloseHandle(appState.startedEvent);
    }

    void UseOutputs(std::initializer_list<int> ports) {
        for (int port : ports) {
            appState.outputPorts.Append(static_cast<BYTE>(port));
        }
    }

    // Starts the relay and waits for the end of its start-up; true when it runs.
    bool StartRelay() {
        relay = CreateThread(nullptr, 0, RelayThreadMain, nullptr, 0, nullptr);
        EXPECT_NE(relay, nullptr);
        EXPECT_EQ(WaitForSingleObject(appState.startedEvent, WaitLimit), WAIT_OBJECT_0);
        if (appState.running != 1) {
            return false;
        }
        // Bytes fed before the relay has purged its input would be lost.
        EXPECT_TRUE(product_test::AwaitWaiter(appState.stopEvent));
        return true;
    }

    // Asks for a stop the way STOP does and waits for the relay's report.
    void RequestStop() {
        appState.stoppedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        EventModify(appState.stopEvent, EVENT_SET);
        appState.running = 0;
        EXPECT_EQ(WaitForSingleObject(appState.stoppedEvent, WaitLimit), WAIT_OBJECT_0);
        CloseHandle(appState.stoppedEvent);
        appState.stoppedEvent = nullptr;
    }

    DWORD RelayExitCode() {
        EXPECT_EQ(WaitForSingleObject(relay, WaitLimit), WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        GetExitCodeThread(relay, &code);
        return code;
    }

    void Feed(const std::vector<BYTE>& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(
            WriteFile(feeder, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }

    static bool DeviceExists(int port) {
        WCHAR name[VirtualPortTextSize];
        return product_test::DeviceExists(PortName(port, name));
    }

    ActiveVirtualPort input{InputPort};
    HANDLE feeder = INVALID_HANDLE_VALUE;
    HANDLE relay = nullptr;
};

TEST_F(RelayRun, EveryByteReachesEveryOutputZeroBytesIncluded) {
    RegisterVirtualPort(3);
    RegisterVirtualPort(5);
    UseOutputs({3, 5});
    ASSERT_TRUE(StartRelay());
    Client first(3);
    Client second(5);
    ASSERT_TRUE(first.IsOpen());
    ASSERT_TRUE(second.IsOpen());
    // A chunk with a zero byte inside, then every byte value.
    const std::vector<BYTE> chunk = {'A', 'B', 0, 'C', 'D'};
    Feed(chunk);
    EXPECT_EQ(first.Receive(chunk.size()), chunk);
    EXPECT_EQ(second.Receive(chunk.size()), chunk);
    std::vector<BYTE> everyValue(256);
    for (size_t i = 0; i < everyValue.size(); ++i) {
        everyValue[i] = static_cast<BYTE>(i);
    }
    Feed(everyValue);
    EXPECT_EQ(first.Receive(everyValue.size()), everyValue);
    EXPECT_EQ(second.Receive(everyValue.size()), everyValue);
}

TEST_F(RelayRun, StopClosesAndDeactivatesEveryPort) {
    RegisterVirtualPort(3);
    RegisterVirtualPort(5);
    UseOutputs({3, 5});
    ASSERT_TRUE(StartRelay());
    EXPECT_TRUE(product_test::DebugOutputContains("RelayThreadMain started\n"));
    RequestStop();
    EXPECT_EQ(RelayExitCode(), 0u);
    EXPECT_EQ(appState.running, 0);
    EXPECT_FALSE(DeviceExists(3));
    EXPECT_FALSE(DeviceExists(5));
    // The input was closed: both of its openers are free for others again.
    WCHAR name[VirtualPortTextSize];
    HANDLE other = product_test::OpenDevice(PortName(InputPort, name));
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
}

TEST_F(RelayRun, FullChunksAreReadAgainWithoutWaiting) {
    RegisterVirtualPort(3);
    UseOutputs({3});
    ASSERT_TRUE(StartRelay());
    Client client(3);
    const std::vector<BYTE> burst = Pattern(1000);
    Feed(burst);
    // Ten full chunks and the empty read after them: the relay reads on after every full
    // chunk. The stop is asked for only once the client has everything, since closing the
    // relay's end discards what the client has not read yet.
    std::vector<BYTE> received = client.Receive(burst.size());
    EXPECT_EQ(received, burst);
    RequestStop();
}

TEST_F(RelayRun, MissingKeyDropsThatPortOnly) {
    RegisterVirtualPort(5);
    UseOutputs({2, 5});
    MessageBoxDismisser dismisser(u"Forkline");
    ASSERT_TRUE(StartRelay());
    EXPECT_TRUE(product_test::DebugOutputContains("Fallo ActivateDeviceEx\n"));
    EXPECT_TRUE(MessageBoxShown("Forkline", "Unable to create COM2:\nPlease, choose another"));
    Client client(5);
    ASSERT_TRUE(client.IsOpen());
    const std::vector<BYTE> bytes = Pattern(50);
    Feed(bytes);
    EXPECT_EQ(client.Receive(bytes.size()), bytes);
}

TEST_F(RelayRun, FailingOutputOpenTearsDownEveryPort) {
    RegisterVirtualPort(2);
    RegisterVirtualPort(5);
    // Port 5's key now makes the device COM6:, so "COM5:" cannot be opened.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Drivers\\forkcom5"), 0, 0, &key),
              ERROR_SUCCESS);
    const DWORD otherIndex = 6;
    RegSetValueExW(key, TEXT("Index"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&otherIndex),
                   sizeof(otherIndex));
    RegCloseKey(key);
    UseOutputs({2, 5});
    MessageBoxDismisser dismisser(u"Forkline");
    EXPECT_FALSE(StartRelay());
    EXPECT_EQ(RelayExitCode(), 1u);
    EXPECT_TRUE(MessageBoxShown("Forkline", "Unable to open COM5:\nPlease, choose another"));
    EXPECT_FALSE(DeviceExists(2));
    EXPECT_FALSE(DeviceExists(6));
}

TEST_F(RelayRun, InputThatCannotBeOpenedFailsTheStartup) {
    RegisterVirtualPort(3);
    UseOutputs({3});
    settings.inputPort = 7;
    MessageBoxDismisser dismisser(u"Forkline");
    EXPECT_FALSE(StartRelay());
    EXPECT_EQ(RelayExitCode(), 1u);
    EXPECT_TRUE(MessageBoxShown("Forkline", "Unable to open input port"));
    EXPECT_FALSE(DeviceExists(3));
}

TEST_F(RelayRun, ReadFailureEndsTheRunWithoutSignallingAnEvent) {
    RegisterVirtualPort(3);
    UseOutputs({3});
    ASSERT_TRUE(StartRelay());
    MessageBoxDismisser dismisser(u"Forkline");
    input.Deactivate();
    EXPECT_EQ(RelayExitCode(), 1u);
    EXPECT_EQ(appState.running, 0);
    EXPECT_TRUE(MessageBoxShown("Forkline", "Error reading data from the input port"));
    EXPECT_FALSE(DeviceExists(3));
    EXPECT_EQ(WaitForSingleObject(appState.startedEvent, 0), WAIT_TIMEOUT);
}

TEST_F(RelayRun, OneStalledClientDoesNotStallTheOthers) {
    RegisterVirtualPort(3);
    RegisterVirtualPort(5);
    UseOutputs({3, 5});
    ASSERT_TRUE(StartRelay());
    Client stalled(3);
    Client reader(5);
    ASSERT_TRUE(stalled.IsOpen());
    ASSERT_TRUE(reader.IsOpen());
    // Far more than a client's receive buffer holds; the feeder waits while the relay's
    // own input buffer is full, so nothing is lost on the way in.
    const std::vector<BYTE> stream = Pattern(100000);
    std::thread feeding([&] { Feed(stream); });
    std::vector<BYTE> received = reader.Receive(stream.size());
    feeding.join();
    EXPECT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream);
}

// What the debug output says the client of `port` missed, over every report so far.
DWORD MissedBytesReported(int port) {
    const std::string output = product_test::DebugOutput();
    const std::string prefix = "COM" + std::to_string(port) + ": the client missed ";
    DWORD total = 0;
    for (size_t at = output.find(prefix); at != std::string::npos;
         at = output.find(prefix, at + 1)) {
        total += static_cast<DWORD>(std::stoul(output.substr(at + prefix.size())));
    }
    return total;
}

TEST_F(RelayRun, AClientThatReadsLateFindsTwoSecondsOfInputAtTheLineRate) {
    settings.baudIndex = 12; // 115200 bit/s: two seconds are 23040 bytes, its queue's included
    RegisterVirtualPort(3);
    UseOutputs({3});
    ASSERT_TRUE(StartRelay());
    Client late(3);
    ASSERT_TRUE(late.IsOpen());
    const std::vector<BYTE> stream = Pattern(23040);
    std::thread feeding([&] { Feed(stream); });
    EXPECT_TRUE(Eventually([&] { return late.Unread() == stream.size(); }));
    feeding.join();
    EXPECT_TRUE(late.Receive(stream.size()) == stream);
    EXPECT_EQ(MissedBytesReported(3), 0u);
}

// What a client that stopped finds is about two seconds of the line in all, its own
// 512-byte receive queue included; on a line so slow that the queue alone holds more, it
// finds what its queue holds.
struct StoppedClientCase {
    int baudIndex;
    DWORD kept;
};

class RelayStoppedClient : public RelayRun,
                           public testing::WithParamInterface<StoppedClientCase> {};

TEST_P(RelayStoppedClient, FindsAtMostTwoSecondsOfInputAndItsLossIsReported) {
    settings.baudIndex = GetParam().baudIndex;
    RegisterVirtualPort(3);
    UseOutputs({3});
    ASSERT_TRUE(StartRelay());
    Client stopped(3);
    ASSERT_TRUE(stopped.IsOpen());
    const DWORD kept = GetParam().kept;
    const std::vector<BYTE> stream = Pattern(10000);
    const DWORD started = GetTickCount();
    Feed(stream);
    EXPECT_TRUE(Eventually([&] { return MissedBytesReported(3) == stream.size() - kept; }))
        << product_test::DebugOutput();
    const DWORD elapsed = GetTickCount() - started;
    EXPECT_EQ(stopped.Unread(), kept);
    EXPECT_LE(product_test::DebugOutputCount("COM3: the client missed "),
              static_cast<int>(elapsed / MissReportInterval + 1))
        << "more than one report a second";
}

INSTANTIATE_TEST_SUITE_P(Rates, RelayStoppedClient,
                         testing::Values(StoppedClientCase{5, 960},   // 4800 bit/s
                                         StoppedClientCase{8, 3840},  // 19200 bit/s
                                         StoppedClientCase{3, 512})); // 1200 bit/s: its queue

TEST_F(RelayRun, StopIsSeenWithEveryClientStalled) {
    const std::initializer_list<int> outputs = {0, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<std::unique_ptr<Client>> clients;
    for (int port : outputs) {
        RegisterVirtualPort(port);
    }
    UseOutputs(outputs);
    ASSERT_TRUE(StartRelay());
    for (int port : outputs) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(clients.back()->IsOpen());
    }
    // The feeder's last write is still waiting when the relay closes the input.
    std::thread feeding([&] {
        DWORD written = 0;
        std::vector<BYTE> stream = Pattern(200000);
        WriteFile(feeder, stream.data(), static_cast<DWORD>(stream.size()), &written, nullptr);
    });
    // Stalled: the first client holds bytes it does not read.
    ASSERT_TRUE(Eventually([&] { return clients.front()->Unread() > 0; }));
    RequestStop();
    EXPECT_EQ(RelayExitCode(), 0u);
    feeding.join();
}

// Writes the pattern into the input as long as it has room, until stopped: a queue that is
// never short of a full chunk.
class Flood {
public:
    explicit Flood(HANDLE feeder) {
        thread_ = std::thread([this, feeder] {
            const std::vector<BYTE> block = Pattern(64 * 1024);
            while (!stop_) {
                DWORD written = 0;
                WriteFile(feeder, block.data(), static_cast<DWORD>(block.size()), &written,
                          nullptr);
            }
        });
    }
    ~Flood() { Stop(); }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;

    // Returns once the flood's last write is back: a write into a closed input returns at
    // once, as its bytes go nowhere.
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(RelayRun, StopIsSeenWhileFullChunksKeepComing) {
    // The relay's receive buffer holds a megabyte: the flood keeps it far from ever holding
    // less than a chunk, so the relay reads nothing but full chunks.
    ASSERT_TRUE(SetupComm(feeder, 1024, 1024 * 1024));
    RegisterVirtualPort(3);
    UseOutputs({3});
    ASSERT_TRUE(StartRelay());
    Client client(3);
    ASSERT_TRUE(client.IsOpen());
    Flood flood(feeder);
    ASSERT_TRUE(Eventually([&] { return client.Unread() > 0; }));
    RequestStop();
    // Only now does the flood end; a relay that waited for a short read saw no stop above.
    flood.Stop();
    EXPECT_EQ(RelayExitCode(), 0u);
}

// Reads `chunk` bytes at a time with a pause after each read, until stopped: a client that
// keeps up with a trickle but not with a flood, each read freeing room soon after the last.
class SlowReader {
public:
    SlowReader(int port, DWORD chunk, DWORD pause) : client_(port) {
        thread_ = std::thread([this, chunk, pause] {
            std::vector<BYTE> buffer(chunk);
            while (!stop_) {
                DWORD count = 0;
                if (client_.Handle() != INVALID_HANDLE_VALUE &&
                    ReadFile(client_.Handle(), buffer.data(), chunk, &count, nullptr)) {
                    received_ += count;
                }
                Sleep(pause);
            }
        });
    }
    ~SlowReader() {
        stop_ = true;
        thread_.join();
    }
    SlowReader(const SlowReader&) = delete;
    SlowReader& operator=(const SlowReader&) = delete;

    bool IsOpen() const { return client_.IsOpen(); }
    size_t Received() const { return received_; }

private:
    Client client_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> received_{0};
    std::thread thread_;
};

// Feeds `stream` in blocks of `block` bytes, one every 10 ms: several times the line rate of
// 256000 bit/s, as a pty fed flat out runs.
void FeedFasterThanTheLine(HANDLE feeder, const std::vector<BYTE>& stream, size_t block) {
    for (size_t sent = 0; sent < stream.size(); sent += block) {
        DWORD written = 0;
        WriteFile(feeder, stream.data() + sent, static_cast<DWORD>(block), &written, nullptr);
        Sleep(10);
    }
}

TEST_F(RelayRun, AClientSlowerThanTheLineLagsInsteadOfPacingTheRelay) {
    // 256000 bit/s: two seconds of slack, so the other client holds every burst easily, and
    // a relay input that holds more than a burst, as a host port's queue does.
    settings.baudIndex = 14;
    ASSERT_TRUE(SetupComm(feeder, 1024, 64 * 1024));
    RegisterVirtualPort(3);
    RegisterVirtualPort(5);
    UseOutputs({3, 5});
    ASSERT_TRUE(StartRelay());
    // About 24 KB/s, below the line's 25.6: once its buffer is full, room for a chunk comes
    // back within a few milliseconds, inside one write's time-out, so no single write to it
    // ever runs out of time.
    SlowReader slow(3, 50, 2);
    Client reader(5);
    ASSERT_TRUE(slow.IsOpen());
    ASSERT_TRUE(reader.IsOpen());
    const std::vector<BYTE> stream = Pattern(200 * 2000);
    std::thread feeding([&] { FeedFasterThanTheLine(feeder, stream, 2000); });
    std::vector<BYTE> received = reader.Receive(stream.size());
    feeding.join();
    // A relay paced by the slow client would have fed it nearly everything by now.
    EXPECT_LT(slow.Received(), stream.size() / 2);
    EXPECT_GT(MissedBytesReported(3), 0u);
    EXPECT_TRUE(received == stream) << received.size() << " of " << stream.size();
    RequestStop();
}

TEST_F(RelayRun, AClientThatKeepsUpWithTheLineLosesNothingHoweverFastTheInputRuns) {
    // The input runs far beyond its line rate, as a pty fed flat out does: the relay goes at
    // the pace of its slowest client, which keeps up with the line and so loses nothing.
    settings.baudIndex = 14;
    ASSERT_TRUE(SetupComm(feeder, 1024, 64 * 1024));
    RegisterVirtualPort(3);
    UseOutputs({3});
    ASSERT_TRUE(StartRelay());
    SlowReader steady(3, 100, 2); // about 48 KB/s
    ASSERT_TRUE(steady.IsOpen());
    const std::vector<BYTE> stream = Pattern(50 * 2000);
    std::thread feeding([&] { FeedFasterThanTheLine(feeder, stream, 2000); });
    EXPECT_TRUE(Eventually([&] { return steady.Received() == stream.size(); }));
    feeding.join();
    EXPECT_EQ(MissedBytesReported(3), 0u);
    RequestStop();
}

TEST(ProbeVirtualPort, SucceedsWithTheInstalledDriverAndLeavesNothingActive) {
    RegisterVirtualPort(4);
    EXPECT_TRUE(ProbeVirtualPort(4));
    EXPECT_FALSE(product_test::DebugOutputContains("Fallo ActivateDeviceEx"));
    HANDLE port = product_test::OpenDevice(TEXT("COM4:"));
    EXPECT_EQ(port, INVALID_HANDLE_VALUE);
    // The device can be made again: nothing of the probe holds its name.
    EXPECT_TRUE(ProbeVirtualPort(4));
}

} // namespace
