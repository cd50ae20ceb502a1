// The host serial driver against a pty: the slave is the device, the master its far end.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "ports/hostserial/host_serial_port.h"
#include "ports/serial/driver_shell.h"
#include "pty_pair.h"
#include "support/eventually.h"

namespace {

using namespace std::chrono_literals;
using platform::ports::HostSerialPort;
using platform::ports::PortResult;
using platform::ports::SerialPort;
using testing_support::Eventually;
using testing_support::PtyPair;
using Clock = std::chrono::steady_clock;

class HostSerialPortTest : public testing::Test {
protected:
    void SetUp() override {
        // Opened before the port claims the tty exclusively: later opens are refused to
        // all but root.
        hostView = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(hostView, 0);
        DWORD error = 0xdeadbeef;
        // Without an input wait: the port as the platform's own, whose device is lost for
        // good when it goes (host_serial_reopen_test.cpp has the port that waits for it).
        port = HostSerialPort::Open(platform::ports::PortAddress{pty.SlavePath(), {}},
                                    platform::kernel::InputWait{false, 0s}, error);
        ASSERT_NE(port, nullptr) << "error " << error;
    }

    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, so the descriptor may still be -1
        // from a refused open.
        if (hostView >= 0) {
            close(hostView);
        }
    }

    // The rate the host's tty runs at, as any host program sees it.
    DWORD RateSeenByTheHost() const {
        // The termios2 form carries the speed as a plain number, so rates without a classic B
        // constant, such as 14400 or 128000, can be read too. The struct starts zeroed: a failing
        // ioctl yields 0, which matches no rate the tests expect.
        termios2 line{};
        ioctl(hostView, TCGETS2, &line);
        return line.c_ospeed;
    }

    // Sets the read side only; both write timeouts are zero. A failed assertion here returns from
    // this helper, not from the test that called it.
    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS timeouts{interval, multiplier, constant, 0, 0};
        ASSERT_TRUE(port->SetTimeouts(timeouts).ok);
    }

    // Blocks for as long as the timeouts set before it allow. The string is cut to the count the
    // port reported; a failed read gives an empty string, so callers must look at `result` to tell
    // failure from silence.
    std::string ReadBytes(DWORD count, PortResult& result) {
        std::string bytes(count, '\0');
        result = port->Read(std::span<BYTE>(reinterpret_cast<BYTE*>(bytes.data()), count));
        bytes.resize(result.ok ? result.bytes : 0);
        return bytes;
    }

    // Compares for equality, so a poll on it succeeds only once exactly `count` bytes are queued.
    // A failed status call counts as a mismatch.
    bool BytesWaitingAre(DWORD count) {
        SERIAL_DEV_STATUS status{};
        return port->GetStatus(status).ok && status.ComStat.cbInQue == count;
    }

    PtyPair pty;
    int hostView = -1;
    std::unique_ptr<SerialPort> port;
};

// `length` bytes of a cycle that never repeats within a queue's size.
std::string Cycle(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        // The i / 251 term shifts the cycle, so blocks of 256 bytes differ: index 0 gives 0, while
        // index 256 gives (1792 + 1) % 256 = 1. Without it, losing a whole block of 256 would go
        // unnoticed in the middle of the stream.
        bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
    }
    return bytes;
}

TEST_F(HostSerialPortTest, EveryRateOfTheBaudListIsAcceptedAndReadBack) {
    const DWORD rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                           19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (DWORD rate : rates) {
        DCB dcb{};
        // Starting from the port's current state leaves the other fields at values it already
        // holds, so only the rate is under test.
        ASSERT_TRUE(port->GetState(dcb).ok);
        dcb.BaudRate = rate;
        ASSERT_TRUE(port->SetState(dcb).ok) << rate;
        DCB back{};
        ASSERT_TRUE(port->GetState(back).ok);
        EXPECT_EQ(back.BaudRate, rate);
        EXPECT_EQ(back.DCBlength, sizeof(DCB));
        // GetState could merely echo what was stored; the second descriptor shows that the tty
        // itself was switched.
        EXPECT_EQ(RateSeenByTheHost(), rate) << "the tty runs another rate";
    }
}

TEST_F(HostSerialPortTest, LineSettingsOutsideThePlatformsCodesAreRefusedAndNothingChanges) {
    DCB good{};
    ASSERT_TRUE(port->GetState(good).ok);
    // A known rate that each refused request below must leave in force, both in the port's state
    // and on the tty.
    good.BaudRate = 4800;
    ASSERT_TRUE(port->SetState(good).ok);
    struct Case {
        const char* what;
        void (*spoil)(DCB&);
    };
    const Case cases[] = {
        {"rate 0", [](DCB& dcb) { dcb.BaudRate = 0; }},
        {"9 data bits", [](DCB& dcb) { dcb.ByteSize = 9; }},
        {"4 data bits", [](DCB& dcb) { dcb.ByteSize = 4; }},
        {"parity 5", [](DCB& dcb) { dcb.Parity = 5; }},
        {"stop bits 3", [](DCB& dcb) { dcb.StopBits = 3; }},
        {"1.5 stop bits with 8 data bits", [](DCB& dcb) { dcb.StopBits = ONE5STOPBITS; }},
    };
    for (const Case& test : cases) {
        // Every case spoils a fresh copy, so exactly one field is wrong at a time. The case of 1.5
        // stop bits is wrong only in combination with the 8 data bits it inherits from `good`.
        DCB bad = good;
        test.spoil(bad);
        PortResult result = port->SetState(bad);
        EXPECT_FALSE(result.ok) << test.what;
        EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << test.what;
        DCB now{};
        port->GetState(now);
        EXPECT_EQ(now.BaudRate, 4800u) << test.what;
        EXPECT_EQ(now.ByteSize, 8) << test.what;
        EXPECT_EQ(RateSeenByTheHost(), 4800u) << test.what;
    }
}

TEST_F(HostSerialPortTest, IntervalMaxWithZeroTotalsReturnsAtOnceWithWhatIsThere) {
    SetTimeouts(MAXDWORD, 0, 0);
    PortResult result;
    auto start = Clock::now();
    // Finding nothing is a success with zero bytes, not an error.
    EXPECT_EQ(ReadBytes(10, result), "");
    EXPECT_TRUE(result.ok);
    EXPECT_LT(Clock::now() - start, 1s);

    pty.Send("abc");
    // This read does not wait, so the bytes must already be queued before it starts; otherwise it
    // could return with part of them.
    ASSERT_TRUE(Eventually([&] { return BytesWaitingAre(3); }));
    EXPECT_EQ(ReadBytes(10, result), "abc");
}

TEST_F(HostSerialPortTest, TotalTimeoutEndsAReadThatGetsTooFewBytes) {
    // 10 ms per byte x 5 + 100 ms: the read gives up after 150 ms with what it has.
    SetTimeouts(0, 10, 100);
    pty.Send("xy");
    // Both bytes are in before the clock starts, so the time measured is the wait for the three
    // that never come.
    ASSERT_TRUE(Eventually([&] { return BytesWaitingAre(2); }));
    PortResult result;
    auto start = Clock::now();
    EXPECT_EQ(ReadBytes(5, result), "xy");
    auto elapsed = Clock::now() - start;
    EXPECT_TRUE(result.ok);
    // The lower bound sits 10 ms under the computed 150 ms to allow for timer granularity; the
    // upper one is wide enough for a busy machine.
    EXPECT_GE(elapsed, 140ms);
    EXPECT_LT(elapsed, 5s);
}

TEST_F(HostSerialPortTest, FirstByteRuleWaitsUpToTheConstantThenReturnsWhatCame) {
    // With this combination the constant limits only the wait for the first byte. Nothing is sent
    // in the first half, so the read has to last the whole 200 ms.
    SetTimeouts(MAXDWORD, MAXDWORD, 200);
    PortResult result;
    auto start = Clock::now();
    EXPECT_EQ(ReadBytes(5, result), "");
    EXPECT_GE(Clock::now() - start, 190ms);

    std::thread sender([&] {
        std::this_thread::sleep_for(50ms);
        pty.Send("q");
    });
    SetTimeouts(MAXDWORD, MAXDWORD, 5000);
    start = Clock::now();
    EXPECT_EQ(ReadBytes(5, result), "q");
    // The limit lies below the 5000 ms constant, so a read that waited for all five bytes until
    // its timeout would fail here.
    EXPECT_LT(Clock::now() - start, 4s) << "returned on the first byte, not the constant";
    sender.join();
}

TEST_F(HostSerialPortTest, AllZeroTimeoutsWaitForTheFullCount) {
    SetTimeouts(0, 0, 0);
    std::thread sender([&] {
        pty.Send("12");
        // The pause splits the data in two, so a read that returned with the first batch would
        // give "12" instead of all five bytes.
        std::this_thread::sleep_for(100ms);
        pty.Send("345");
    });
    PortResult result;
    EXPECT_EQ(ReadBytes(5, result), "12345");
    sender.join();
}

TEST_F(HostSerialPortTest, IntervalTimeoutEndsAReadWhenTheLineGoesQuiet) {
    SetTimeouts(100, 0, 0);
    pty.Send("ab");
    PortResult result;
    auto start = Clock::now();
    // Fifty bytes never come and the total timeouts are zero, so only the 100 ms of silence after
    // the last byte can end this read.
    EXPECT_EQ(ReadBytes(50, result), "ab");
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(HostSerialPortTest, WaitOnMaskWaitsForReceivedCharacters) {
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    auto waiting = std::async(std::launch::async, [&] {
        DWORD events = 0;
        PortResult result = port->WaitOnMask(events);
        // A failed wait is turned into all ones, which cannot be mistaken for EV_RXCHAR or for a
        // wait that ended with no events.
        return result.ok ? events : 0xFFFFFFFFu;
    });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "woke with no data";
    pty.Send("$");
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), EV_RXCHAR);
}

TEST_F(HostSerialPortTest, NewMaskEndsAPendingWaitWithNoEvents) {
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    std::atomic<bool> started{false};
    auto waiting = std::async(std::launch::async, [&] {
        started = true;
        // Seeded with a nonzero value, so the zero expected at the end proves that the wait wrote
        // its result.
        DWORD events = 0xdeadbeef;
        PortResult result = port->WaitOnMask(events);
        return result.ok ? events : 0xFFFFFFFFu;
    });
    // The flag shows only that the thread is running, not that it is already inside WaitOnMask.
    ASSERT_TRUE(Eventually([&] { return started.load(); }));
    // The mask may change before the wait has begun; keep changing it until it ends.
    ASSERT_TRUE(Eventually([&] {
        port->SetWaitMask(EV_RXCHAR);
        return waiting.wait_for(10ms) == std::future_status::ready;
    }));
    EXPECT_EQ(waiting.get(), 0u);
}

TEST_F(HostSerialPortTest, CloseWhileAWaitOnMaskIsBlockedEndsIt) {
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    auto waiting = std::async(std::launch::async, [&] {
        DWORD events = 0;
        return port->WaitOnMask(events);
    });
    // The close may come before or after the other thread enters its wait, and the result must be
    // the same: a failed wait, unlike the successful one with no events that a new mask causes.
    port->Close();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiting.get().ok);
}

TEST_F(HostSerialPortTest, WithoutAnInputWaitAnUnplugFailsTheBlockedReadAndEveryLaterOne) {
    SetTimeouts(0, 0, 0);
    auto reading = std::async(std::launch::async, [&] {
        PortResult result;
        ReadBytes(10, result);
        return result;
    });
    EXPECT_EQ(reading.wait_for(100ms), std::future_status::timeout);
    pty.Unplug();
    ASSERT_EQ(reading.wait_for(10s), std::future_status::ready) << "the read hangs";
    PortResult result = reading.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));

    auto start = Clock::now();
    ReadBytes(10, result);
    EXPECT_FALSE(result.ok);
    EXPECT_LT(Clock::now() - start, 5s);
    DWORD events = 0;
    port->SetWaitMask(EV_RXCHAR);
    EXPECT_FALSE(port->WaitOnMask(events).ok);
}

TEST_F(HostSerialPortTest, WithoutAnInputWaitBytesReceivedBeforeTheUnplugAreStillHandedOver) {
    SetTimeouts(0, 0, 0);
    pty.Send("last");
    ASSERT_TRUE(Eventually([&] { return BytesWaitingAre(4); }));
    pty.Unplug();
    PortResult result;
    std::string got = ReadBytes(10, result);
    // Linux may drop the input queue at hang-up; if it did not, the bytes come first.
    if (result.ok) {
        EXPECT_EQ(got, "last");
    } else {
        EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    }
}

TEST_F(HostSerialPortTest, EveryByteValueArrivesUnchangedInRawMode) {
    // CR, XON, XOFF, ^C, ^D, DEL and zero would all be eaten or changed by a cooked tty.
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int value = 0; value < 256; ++value) {
            bytes += static_cast<char>(value);
        }
    }
    SetTimeouts(0, 0, 5000);
    pty.Send(bytes);
    std::string got;
    // A read may return less than was asked, so the pieces are joined. The 5 s total timeout turns
    // a swallowed byte into an empty chunk and a failed assertion instead of a hang.
    while (got.size() < bytes.size()) {
        PortResult result;
        std::string chunk = ReadBytes(static_cast<DWORD>(bytes.size() - got.size()), result);
        ASSERT_TRUE(result.ok);
        ASSERT_FALSE(chunk.empty()) << "only " << got.size() << " bytes arrived";
        got += chunk;
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(HostSerialPortTest, WritesReachTheFarEnd) {
    // The length is given because a plain C string would end at the leading zero byte. The 12
    // bytes are the eleven written out and the literal's own terminating zero.
    const std::string bytes("\x00\x01$GPGGA\xff\r\n", 12);
    PortResult result = port->Write(
        std::span<const BYTE>(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.bytes, bytes.size());
    EXPECT_EQ(pty.Receive(bytes.size(), 10s), bytes);
}

TEST_F(HostSerialPortTest, WriteTimeoutReturnsTheBytesSentWhenTheFarEndStopsReading) {
    // Only the last field matters here: 200 ms in total for a write, however long. The 1 MiB below
    // is more than the pty takes in while nobody reads the master.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 200};
    ASSERT_TRUE(port->SetTimeouts(timeouts).ok);
    std::vector<BYTE> bytes(1 << 20, 'z');
    auto start = Clock::now();
    PortResult result = port->Write(bytes);
    // Running out of time is a success with a partial count, so a caller must compare the count
    // with what it asked to write.
    EXPECT_TRUE(result.ok);
    EXPECT_GT(result.bytes, 0u);
    EXPECT_LT(result.bytes, bytes.size());
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST_F(HostSerialPortTest, StatusCountsWaitingBytesAndPurgeDiscardsThem) {
    pty.Send("12345");
    EXPECT_TRUE(Eventually([&] { return BytesWaitingAre(5); }));
    ASSERT_TRUE(port->Purge(PURGE_RXCLEAR).ok);
    EXPECT_TRUE(BytesWaitingAre(0));
    PortResult result;
    SetTimeouts(MAXDWORD, 0, 0);
    EXPECT_EQ(ReadBytes(10, result), "");
}

TEST_F(HostSerialPortTest, BytesThatComeWhileNobodyReadsAreQueuedBeyondTheTtysOwnBuffer) {
    // Several times what the pty itself holds before its writer has to wait.
    const std::string bytes = Cycle(40000);
    auto sending = std::async(std::launch::async, [&] { pty.Send(bytes); });
    // No read has been issued yet, so the sender can finish only if the port empties the tty by
    // itself.
    ASSERT_EQ(sending.wait_for(20s), std::future_status::ready) << "the port did not take them";
    ASSERT_TRUE(Eventually([&] { return BytesWaitingAre(40000); }));
    SetTimeouts(MAXDWORD, 0, 0);
    PortResult result;
    // More is asked for than was sent, so surplus or duplicated bytes would show up as well.
    EXPECT_EQ(ReadBytes(50000, result), bytes);
    EXPECT_TRUE(BytesWaitingAre(0));
}

TEST_F(HostSerialPortTest, AFullQueueHoldsTheSenderBackAndLosesNothing) {
    const std::string bytes = Cycle(300000);
    auto sending = std::async(std::launch::async, [&] { pty.Send(bytes); });
    SERIAL_DEV_STATUS status{};
    // The threshold is 65536 of the 300000 bytes. `status` lives outside the lambda because its
    // error bits are checked after the poll.
    ASSERT_TRUE(Eventually(
        [&] { return port->GetStatus(status).ok && status.ComStat.cbInQue >= 64 * 1024; }));
    EXPECT_EQ(sending.wait_for(100ms), std::future_status::timeout) << "not held back";
    EXPECT_EQ(status.Errors, 0u) << "a pty's writer waits; nothing overflowed";
    SetTimeouts(0, 0, 5000);
    std::string got;
    // Each read makes room in the queue, which lets the blocked sender continue; the loop
    // therefore drives both sides until the last byte.
    while (got.size() < bytes.size()) {
        PortResult result;
        std::string chunk = ReadBytes(static_cast<DWORD>(bytes.size() - got.size()), result);
        ASSERT_TRUE(result.ok);
        ASSERT_FALSE(chunk.empty()) << "only " << got.size() << " bytes arrived";
        got += chunk;
    }
    EXPECT_TRUE(got == bytes) << "bytes lost or out of order";
    EXPECT_EQ(sending.wait_for(20s), std::future_status::ready);
}

TEST_F(HostSerialPortTest, PurgeOfAFullQueueLetsTheLineGoOn) {
    auto sending = std::async(std::launch::async, [&] { pty.Send(Cycle(300000)); });
    ASSERT_TRUE(Eventually([&] {
        SERIAL_DEV_STATUS status{};
        return port->GetStatus(status).ok && status.ComStat.cbInQue >= 64 * 1024;
    }));
    // Emptied again and again, the queue takes the rest of the stream in.
    ASSERT_TRUE(Eventually([&] {
        port->Purge(PURGE_RXCLEAR);
        return sending.wait_for(10ms) == std::future_status::ready;
    }));
    // Send returning means only that the pty accepted the last bytes, so some may have arrived
    // since the previous purge.
    ASSERT_TRUE(port->Purge(PURGE_RXCLEAR).ok);
    EXPECT_TRUE(BytesWaitingAre(0));
}

TEST_F(HostSerialPortTest, PurgeWithRxAbortEndsABlockedRead) {
    SetTimeouts(0, 0, 0);
    auto reading = std::async(std::launch::async, [&] {
        PortResult result;
        ReadBytes(10, result);
        return result;
    });
    ASSERT_TRUE(Eventually([&] {
        // An abort that comes before the read has begun has nothing to end, so it is repeated
        // until the read returns.
        port->Purge(PURGE_RXABORT);
        return reading.wait_for(10ms) == std::future_status::ready;
    }));
    PortResult result = reading.get();
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST_F(HostSerialPortTest, PropertiesAndModemStatusOfAPty) {
    COMMPROP properties{};
    ASSERT_TRUE(port->GetProperties(properties).ok);
    EXPECT_EQ(properties.dwProvSubType, PST_RS232);
    EXPECT_EQ(properties.dwSettableBaud & BAUD_USER, BAUD_USER);
    DWORD modem = 0xdeadbeef;
    ASSERT_TRUE(port->GetModemStatus(modem).ok);
    EXPECT_EQ(modem, 0u);
}

TEST(HostSerialPortOpen, MissingPathsAndFilesThatAreNoTtyAreRefused) {
    struct Case {
        const char* path;
        DWORD error;
    };
    const Case cases[] = {
        {"/dev/forkline-no-such-device", ERROR_FILE_NOT_FOUND},
        {"/dev/null", ERROR_NOT_SUPPORTED},
    };
    for (const Case& test : cases) {
        DWORD error = 0xdeadbeef;
        EXPECT_EQ(HostSerialPort::Open(test.path, error), nullptr) << test.path;
        EXPECT_EQ(error, test.error) << test.path;
    }
}

TEST(HostSerialDriverShell, OneOpenerAtATimeAndAClosedOpenerIsGone) {
    PtyPair pty;
    platform::ports::DriverShell shell(
        [](const std::string& path, DWORD& error) { return HostSerialPort::Open(path, error); });
    DWORD_PTR device = shell.Init(pty.SlavePath());
    DWORD_PTR first = shell.Open(device);
    ASSERT_NE(first, 0u);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(shell.Open(device), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_IN_USE));

    EXPECT_TRUE(shell.Close(first));
    BYTE byte = 0;
    SetLastError(0xdeadbeef);
    EXPECT_EQ(shell.Read(first, &byte, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    DWORD_PTR second = shell.Open(device);
    EXPECT_NE(second, 0u) << "the device is free again after the close";
    DCB dcb{};
    DWORD returned = 0;
    EXPECT_TRUE(shell.IoControl(second, IOCTL_SERIAL_GET_DCB, nullptr, 0,
                                reinterpret_cast<BYTE*>(&dcb), sizeof dcb, &returned));
    EXPECT_EQ(returned, sizeof(DCB));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(shell.IoControl(second, IOCTL_SERIAL_GET_DCB, nullptr, 0,
                                 reinterpret_cast<BYTE*>(&dcb), sizeof dcb - 1, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(shell.Deinit(device));
    EXPECT_FALSE(shell.Close(second)) << "deinit closed the opener";
}

} // namespace
