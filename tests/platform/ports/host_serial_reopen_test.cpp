// A host serial port whose device goes and comes back: opened by a stable link, as a USB
// receiver is by its /dev/serial/by-id name, with a new pty behind the link each time the
// device is plugged in again.
#include <asm/termbits.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ports/hostserial/host_serial_port.h"
#include "pty_pair.h"
#include "support/eventually.h"
#include "support/stderr_lines.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using platform::kernel::InputWait;
using platform::ports::HostSerialPort;
using platform::ports::PortAddress;
using platform::ports::PortResult;
using platform::ports::SerialPort;
using testing_support::Eventually;
using testing_support::PtyPair;
using testing_support::StderrLines;

// A device behind a link: unplugging removes the link and closes the pty's far end, plugging
// in again makes a new pty and links it under the same name.
class LinkedDevice {
public:
    explicit LinkedDevice(std::string link) : link_(std::move(link)) { Plug(); }

    const std::string& Link() const { return link_; }
    PtyPair& Pty() { return *pty_; }

    void Plug() {
        pty_ = std::make_unique<PtyPair>();
        const std::string fresh = link_ + ".new";
        unlink(fresh.c_str());
        if (symlink(pty_->SlavePath().c_str(), fresh.c_str()) != 0 ||
            rename(fresh.c_str(), link_.c_str()) != 0) {
            ADD_FAILURE() << "cannot link " << link_;
        }
    }
    // The link goes first, as udev removes a device's links when it goes: a link left to a
    // freed pty name could lead the port to the next pty that gets that name.
    void Unplug() {
        unlink(link_.c_str());
        pty_->Unplug();
    }

    // The line rate the device runs at, as its far end sees it.
    DWORD Rate() const {
        termios2 line{};
        ioctl(pty_->Master(), TCGETS2, &line);
        return line.c_ospeed;
    }

private:
    std::string link_;
    std::unique_ptr<PtyPair> pty_;
};

class LostDeviceTest : public testing::Test {
protected:
    void Open(InputWait wait) {
        DWORD error = 0xdeadbeef;
        port = HostSerialPort::Open(PortAddress{device.Link(), "COM1"}, wait, error);
        ASSERT_NE(port, nullptr) << "error " << error;
    }

    void SetTimeouts(DWORD interval, DWORD multiplier, DWORD constant) {
        COMMTIMEOUTS timeouts{interval, multiplier, constant, 0, 0};
        ASSERT_TRUE(port->SetTimeouts(timeouts).ok);
    }

    std::string ReadBytes(DWORD count, PortResult& result) {
        std::string bytes(count, '\0');
        result = port->Read(std::span<BYTE>(reinterpret_cast<BYTE*>(bytes.data()), count));
        bytes.resize(result.ok ? result.bytes : 0);
        return bytes;
    }

    // Reads at once, again and again, until `wanted` has come.
    bool ReadsUntil(const std::string& wanted, std::string& received) {
        return Eventually([&] {
            PortResult result;
            received += ReadBytes(64, result);
            return result.ok && received.find(wanted) != std::string::npos;
        });
    }

    bool SetRate(DWORD rate) {
        DCB dcb{};
        if (!port->GetState(dcb).ok) {
            return false;
        }
        dcb.BaudRate = rate;
        return port->SetState(dcb).ok;
    }

    std::string Line(const std::string& what) const {
        return "forkline: COM1: " + device.Link() + " " + what + "\n";
    }

    testing_support::TempFolder folder{"forkline-lost-device"};
    LinkedDevice device{folder.Path() + "/gps"};
    std::unique_ptr<SerialPort> port;
};

TEST_F(LostDeviceTest, TheDeviceIsWaitedForAndOpenedAgainWithTheSettingsTheProgramGave) {
    Open(InputWait{});
    SetTimeouts(MAXDWORD, 0, 0);
    ASSERT_TRUE(SetRate(4800));
    StderrLines said;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        device.Pty().Send("last");
        ASSERT_TRUE(Eventually([&] {
            SERIAL_DEV_STATUS status{};
            return port->GetStatus(status).ok && status.ComStat.cbInQue == 4;
        }));
        device.Unplug();
        ASSERT_TRUE(Eventually([&] {
            return said.Count(Line("is gone (unplugged); waiting for it")) ==
                   static_cast<size_t>(round);
        })) << said.Text();
        // The port stays open: what came before the loss is read first (unless it was still
        // in the tty, whose queue a hang-up drops), then nothing; what is written goes
        // nowhere, and new settings wait for the device.
        PortResult result;
        const std::string before = ReadBytes(10, result);
        EXPECT_TRUE(before == "last" || before.empty()) << before;
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(ReadBytes(10, result), "");
        EXPECT_TRUE(result.ok) << result.error;
        const BYTE written[] = {'$', 'G', 'P'};
        result = port->Write(written);
        EXPECT_TRUE(result.ok);
        EXPECT_EQ(result.bytes, sizeof written);
        const DWORD rate = round % 2 == 0 ? 4800 : 9600;
        EXPECT_TRUE(SetRate(rate));

        device.Plug();
        ASSERT_TRUE(Eventually([&] {
            return said.Count(Line("is back")) == static_cast<size_t>(round);
        })) << said.Text();
        EXPECT_EQ(device.Rate(), rate);
        device.Pty().Send("$GPRMC");
        std::string received;
        EXPECT_TRUE(ReadsUntil("$GPRMC", received)) << received;
    }
}

TEST_F(LostDeviceTest, CallsThatWaitAcrossTheLossEndWithTheDeviceThatCameBack) {
    Open(InputWait{});
    port->SetWaitMask(EV_RXCHAR);
    SetTimeouts(0, 0, 0); // a read waits for the whole count
    // A mask wait first, then a read: each would take the other's bytes.
    const std::function<std::string()> calls[] = {
        [&] {
            DWORD events = 0;
            PortResult result = port->WaitOnMask(events);
            return result.ok ? "events " + std::to_string(events)
                             : "failed " + std::to_string(result.error);
        },
        [&] {
            PortResult result;
            std::string bytes = ReadBytes(5, result);
            return result.ok ? bytes : "failed " + std::to_string(result.error);
        },
    };
    const std::string outcomes[] = {"events " + std::to_string(EV_RXCHAR), "fresh"};
    StderrLines said;
    for (size_t round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto waiting = std::async(std::launch::async, calls[round]);
        // A failing assertion must not leave the call waiting for ever.
        struct CloseAtEnd {
            SerialPort& port;
            bool armed = true;
            ~CloseAtEnd() {
                if (armed) {
                    port.Close();
                }
            }
        } closeAtEnd{*port};
        device.Unplug();
        ASSERT_TRUE(Eventually(
            [&] { return said.Count(Line("is gone (unplugged); waiting for it")) == round + 1; }));
        EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << waiting.get();
        device.Plug();
        ASSERT_TRUE(Eventually([&] { return said.Count(Line("is back")) == round + 1; }));
        device.Pty().Send("fresh");
        ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), outcomes[round]);
        closeAtEnd.armed = false;
        if (round == 0) {
            ASSERT_TRUE(port->Purge(PURGE_RXCLEAR).ok);
        }
    }
}

TEST_F(LostDeviceTest, ABoundedWaitFailsTheReadsOnceItIsOverEvenIfTheDeviceComesBack) {
    Open(InputWait{false, 1s});
    SetTimeouts(MAXDWORD, 0, 0);
    StderrLines said;
    device.Unplug();
    ASSERT_TRUE(Eventually(
        [&] { return said.Contains(Line("is gone (unplugged); waiting for it for 1 s")); }));
    PortResult result;
    ASSERT_TRUE(Eventually([&] {
        ReadBytes(10, result);
        return !result.ok;
    }));
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_DEV_NOT_EXIST));
    EXPECT_TRUE(said.Contains(Line("did not come back within 1 s")));
    device.Plug();
    device.Pty().Send("late");
    ReadBytes(10, result);
    EXPECT_FALSE(result.ok);
    DWORD events = 0;
    port->SetWaitMask(EV_RXCHAR);
    EXPECT_FALSE(port->WaitOnMask(events).ok);
}

TEST_F(LostDeviceTest, AClosedPortNoLongerWaitsForItsDevice) {
    Open(InputWait{});
    StderrLines said;
    device.Unplug();
    ASSERT_TRUE(
        Eventually([&] { return said.Contains(Line("is gone (unplugged); waiting for it")); }));
    port->Close();
    port.reset();
    // Nobody holds the device when it comes back: another program may open it.
    device.Plug();
    DWORD error = 0xdeadbeef;
    EXPECT_NE(HostSerialPort::Open(PortAddress{device.Link(), "COM1"}, InputWait{}, error), nullptr)
        << "error " << error;
}

} // namespace
