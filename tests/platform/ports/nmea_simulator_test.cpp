// The NMEA simulator: well-formed sentences of the four types, a moving fix, and bytes
// that arrive no faster than the line's rate allows.
#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ports/nmeasim/nmea_sentences.h"
#include "ports/nmeasim/paced_stream.h"
#include "ports/nmeasim/simulated_port.h"
#include "ports/nmeasim/simulated_receiver.h"

namespace {

using namespace std::chrono_literals;
using platform::ports::PacedStream;
using platform::ports::PortResult;
using platform::ports::SentenceChecksum;
using platform::ports::SimulatedPort;
using platform::ports::SimulatedReceiver;

// Splits at each CR LF and leaves the terminators out. Text after the last CR LF is dropped, so
// "$A\r\n$B" gives only "$A"; the timed port test relies on this when its last read ends inside a
// sentence.
std::vector<std::string> Lines(const std::string& stream) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = stream.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(stream.substr(start, end - start));
    }
    return lines;
}

// Reads the hex digits after the star. A sentence without a star gives -2, not the -1 that
// SentenceChecksum returns when there is no dollar, so two failures can't compare as equal
// checksums.
int StatedChecksum(const std::string& sentence) {
    size_t star = sentence.find('*');
    return star == std::string::npos
               ? -2
               : static_cast<int>(strtol(sentence.c_str() + star + 1, nullptr, 16));
}

// The checksum is cut off first, so it never sticks to the last field. Field 0 is the type with
// its dollar, and empty fields between commas are kept so that later indexes hold. A trailing
// comma adds no field: "a,,b," gives three.
std::vector<std::string> Fields(const std::string& sentence) {
    std::vector<std::string> fields;
    std::stringstream text(sentence.substr(0, sentence.find('*')));
    for (std::string field; std::getline(text, field, ',');) {
        fields.push_back(field);
    }
    return fields;
}

TEST(NmeaSentences, EveryBurstHasTheFourTypesWithValidChecksums) {
    SimulatedReceiver receiver;
    std::string burst = receiver.Burst(10, std::chrono::system_clock::now());
    std::set<std::string> types;
    for (const std::string& line : Lines(burst)) {
        ASSERT_EQ(line[0], '$') << line;
        EXPECT_EQ(SentenceChecksum(line), StatedChecksum(line)) << line;
        // Lines took the CR LF away, but NMEA's limit of 82 counts it, hence the 2.
        EXPECT_LE(line.size() + 2, 82u) << "longer than NMEA allows: " << line;
        types.insert(line.substr(1, 5));
    }
    EXPECT_EQ(types, (std::set<std::string>{"GPGGA", "GPRMC", "GPGSA", "GPGSV"}));
    // Lines ignores an unterminated tail without a word, so the end of the burst needs its own
    // check.
    EXPECT_EQ(burst.substr(burst.size() - 2), "\r\n");
}

TEST(NmeaSentences, FrameSentenceChecksumOfAKnownSentence) {
    // A well-known GGA example and its published checksum.
    EXPECT_EQ(platform::ports::FrameSentence(
                  "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
              "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
    // Without a dollar there is no place to start the sum, and the result is -1 even though a
    // checksum is stated.
    EXPECT_EQ(SentenceChecksum("no dollar*00"), -1);
}

TEST(NmeaSentences, ThePositionMovesAndTheTimeIsTheGivenUtc) {
    SimulatedReceiver receiver;
    // Day, month and year all differ, so a swapped order would show: 23 December 2026 must read
    // 231226, and 13:04:05 must read 130405.00.
    auto utc = std::chrono::sys_days(std::chrono::year(2026) / 12 / 23) + 13h + 4min + 5s;
    auto first = receiver.FixAt(0, utc);
    // The elapsed seconds and the UTC are separate arguments and are moved on together: 60 s turns
    // 130405.00 into 130505.00.
    auto later = receiver.FixAt(60, utc + 60s);
    EXPECT_NE(first.latitude, later.latitude);
    EXPECT_NE(first.longitude, later.longitude);

    std::vector<std::string> rmc = Fields(platform::ports::RmcSentence(first));
    ASSERT_GE(rmc.size(), 10u);
    EXPECT_EQ(rmc[1], "130405.00");
    EXPECT_EQ(rmc[2], "A");
    EXPECT_EQ(rmc[9], "231226");
    std::vector<std::string> gga = Fields(platform::ports::GgaSentence(later));
    ASSERT_GE(gga.size(), 7u);
    EXPECT_EQ(gga[1], "130505.00");
    EXPECT_EQ(gga[3], "N");
    EXPECT_EQ(gga[5], "E");
    EXPECT_EQ(gga[6], "1") << "a fix";
}

// A stream driven by a test clock: 4800 bit/s is 480 bytes per second.
class PacedStreamTest : public testing::Test {
protected:
    // Lies 1000 s after the clock's epoch, which leaves room for times before the start such as
    // start - 500ms.
    PacedStream::Clock::time_point start = PacedStream::Clock::time_point() + 1000s;
    std::string Burst(size_t size) { return std::string(size, 'n'); }
};

// A character takes ten bit times, so 4800 bit/s gives 48 bytes in 100 ms and 240 in 500 ms. At
// 999 ms the line could have carried 479, but the count stops at the burst's 300.
TEST_F(PacedStreamTest, BytesArriveAtOneCharacterTimeEach) {
    PacedStream stream([&](uint64_t) { return Burst(300); }, start, 4800);
    EXPECT_EQ(stream.Available(start - 1ms), 0u);
    EXPECT_EQ(stream.Available(start), 0u);
    EXPECT_EQ(stream.Available(start + 100ms), 48u);
    EXPECT_EQ(stream.Available(start + 500ms), 240u);
    EXPECT_EQ(stream.Available(start + 999ms), 300u) << "the whole burst within the second";
    std::vector<uint8_t> buffer(1000);
    EXPECT_EQ(stream.Take(buffer, start + 999ms), 300u);
    EXPECT_EQ(stream.Available(start + 1000ms), 0u);
    // Counted from the start of the new second: 100 ms give 48 bytes, and the idle line time left
    // over from the first second is not added.
    EXPECT_EQ(stream.Available(start + 1100ms), 48u) << "the next second's burst";
}

TEST_F(PacedStreamTest, NextByteAtTellsWhenToWakeUp) {
    PacedStream stream([&](uint64_t) { return Burst(10); }, start, 9600);
    // At 9600 bit/s a character takes about 1.04 ms. Asked before the start, the stream names the
    // end of the first character, not the start itself.
    auto due = stream.NextByteAt(start - 500ms);
    EXPECT_GT(due, start);
    EXPECT_LE(due, start + 2ms);
    std::vector<uint8_t> buffer(10);
    // Ten bytes need about 10.4 ms, so the whole burst is there by now. Once it is taken, the next
    // byte can only come from the following second's burst.
    EXPECT_EQ(stream.Take(buffer, start + 1s - 1ms), 10u);
    due = stream.NextByteAt(start + 1s - 1ms);
    EXPECT_GT(due, start + 1s);
}

TEST_F(PacedStreamTest, ASlowLineDropsTheFixesThatDoNotFit) {
    std::vector<uint64_t> seconds;
    // 300 bytes at 1200 bit/s take 2.5 s: every third second gets through.
    PacedStream stream(
        [&](uint64_t second) {
            // Records which seconds the stream asks for; a second it skips is never generated.
            seconds.push_back(second);
            return Burst(300);
        },
        start, 1200);
    std::vector<uint8_t> buffer(4096);
    size_t total = 0;
    // Burst 0 ends at 2.5 s, burst 3 at 5.5 s and burst 6 at 8.5 s. The loop stops short of 9 s,
    // so second 9 is not asked for.
    for (auto now = start; now < start + 9s; now += 50ms) {
        total += stream.Take(buffer, now);
        // Checked at every step, so bytes that come early fail at once. At 1050 ms the limit is
        // 126 + 1.
        EXPECT_LE(total, static_cast<size_t>((now - start) / 1ms) * 120 / 1000 + 1);
    }
    EXPECT_EQ(seconds, (std::vector<uint64_t>{0, 3, 6}));
}

TEST_F(PacedStreamTest, AfterALongPauseTheStreamResumesWithTheCurrentSecond) {
    std::vector<uint64_t> seconds;
    PacedStream stream(
        [&](uint64_t second) {
            seconds.push_back(second);
            return Burst(10);
        },
        start, 115200);
    // Has room for the 36000 bytes that an hour of replayed bursts would bring, so the buffer's
    // size can't hide a replay.
    std::vector<uint8_t> buffer(100000);
    stream.Take(buffer, start + 500ms);
    stream.Take(buffer, start + 3600s + 500ms);
    ASSERT_EQ(seconds.size(), 2u) << "an hour of missed fixes was not replayed";
    EXPECT_EQ(seconds[1], 3600u);
}

TEST(SimulatedPort, ReadsAreNmeaPacedAtTheBaudRate) {
    DWORD error = 0;
    auto port = SimulatedPort::Open("", error);
    DCB dcb{};
    ASSERT_TRUE(port->GetState(dcb).ok);
    dcb.BaudRate = 4800;
    ASSERT_TRUE(port->SetState(dcb).ok);
    // Wait up to 100 ms for the first byte, then return what is there.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 100, 0, 0};
    ASSERT_TRUE(port->SetTimeouts(timeouts).ok);
    std::string stream;
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2500ms) {
        BYTE chunk[256];
        PortResult result = port->Read(chunk);
        ASSERT_TRUE(result.ok);
        stream.append(reinterpret_cast<char*>(chunk), result.bytes);
    }
    // Measured again after the loop, because the last Read may run past the 2500 ms.
    auto elapsed = std::chrono::steady_clock::now() - start;
    // 480 bytes per second, and at least one whole second's burst in 2.5 s.
    EXPECT_LE(stream.size(), static_cast<size_t>(elapsed / 1ms) * 480 / 1000 + 1);
    // Begins at the first dollar, so a partial sentence ahead of it is not checked. With no dollar
    // at all substr throws, which fails the test.
    std::vector<std::string> lines = Lines(stream.substr(stream.find('$')));
    std::set<std::string> types;
    for (const std::string& line : lines) {
        EXPECT_EQ(SentenceChecksum(line), StatedChecksum(line)) << line;
        types.insert(line.substr(1, 5));
    }
    EXPECT_EQ(types, (std::set<std::string>{"GPGGA", "GPRMC", "GPGSA", "GPGSV"}));
}

TEST(SimulatedPort, ReturnAtOnceTimeoutsAndEventWaitsBehaveAsOnAPort) {
    DWORD error = 0;
    auto port = SimulatedPort::Open("", error);
    // These timeouts make a read return at once with whatever is queued, even nothing. The wait
    // for EV_RXCHAR therefore has to come before the status check and the read.
    COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
    ASSERT_TRUE(port->SetTimeouts(timeouts).ok);
    ASSERT_TRUE(port->Purge(PURGE_RXCLEAR).ok);
    ASSERT_TRUE(port->SetWaitMask(EV_RXCHAR).ok);
    DWORD events = 0;
    PortResult waited = port->WaitOnMask(events);
    ASSERT_TRUE(waited.ok);
    EXPECT_EQ(events, EV_RXCHAR);
    SERIAL_DEV_STATUS status{};
    ASSERT_TRUE(port->GetStatus(status).ok);
    EXPECT_GT(status.ComStat.cbInQue, 0u);
    BYTE byte = 0;
    PortResult read = port->Read(std::span<BYTE>(&byte, 1));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.bytes, 1u);
    BYTE command[] = {'$', 'P'};
    EXPECT_EQ(port->Write(command).bytes, 2u) << "writes are taken and dropped";
}

TEST(SimulatedPort, CloseEndsABlockedEventWaitWithNoBytesEverComing) {
    DWORD error = 0;
    auto port = SimulatedPort::Open("", error);
    // The mask leaves out EV_RXCHAR, so simulated bytes that arrive do not end the wait.
    ASSERT_TRUE(port->SetWaitMask(EV_TXEMPTY).ok);
    // The future is declared after the port and its destructor joins the thread, so the port
    // outlives the lambda that refers to it.
    auto waiting = std::async(std::launch::async, [&] {
        DWORD events = 0;
        return port->WaitOnMask(events);
    });
    // A timeout here shows that the wait is still blocked before Close is called.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    port->Close();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiting.get().ok);
}

} // namespace
