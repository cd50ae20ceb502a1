// The relay's start-up on an input that refuses a request: the recording driver as the
// input port.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_state.h"
#include "baud_rates.h"
#include "relay_thread.h"
#include "support/drivers/test_drivers.h"
#include "support/product/product_test.h"
#include "virtual_port.h"

namespace {

using product_test::MessageBoxDismisser;
using product_test::MessageBoxShown;

// Runs RelayThreadMain against an input that opens but refuses one control request, then checks
// the message, the removal of the output and the closing of the input. Each parameter picks the
// request; the device key carries it to the driver, whose log shows how the relay left the input.
// A separate table checks the rate for each baud position.
const int InputPort = 1;
const DWORD WaitLimit = 20000;

// The input is the recording driver, made to refuse one request of the input's set-up.
struct InputFailure {
    const char* name;
    // Compared with the code of each control request the input receives; only a match is refused.
    DWORD failedRequest;
    const char* caption;
    const char* text;
};

void PrintTo(const InputFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class RelayInputSetup : public testing::TestWithParam<InputFailure> {};

TEST_P(RelayInputSetup, FailsTheStartupWithItsMessage) {
    const InputFailure& c = GetParam();
    // Written before the activation, because the driver reads this key when it is initialised and
    // again at each open.
    testing_support::WriteRecorderKey(u"Drivers\\rec1", InputPort,
                                      {{u"FailIoctl", c.failedRequest}});
    HANDLE input = ActivateDeviceEx(TEXT("Drivers\\rec1"), nullptr, 0, nullptr);
    ASSERT_NE(input, nullptr);
    RegisterVirtualPort(3);
    appState.outputPorts.Append(3);
    settings.inputPort = InputPort;
    settings.baudIndex = 5;
    appState.startedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    appState.stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Constructed before the thread starts, so it is in place for a box raised during start-up.
    MessageBoxDismisser dismisser(product_test::Utf16(c.caption));
    HANDLE relay = CreateThread(nullptr, 0, RelayThreadMain, nullptr, 0, nullptr);
    // The event is expected after a failed start-up too; running tells the outcome.
    EXPECT_EQ(WaitForSingleObject(appState.startedEvent, WaitLimit), WAIT_OBJECT_0);
    EXPECT_EQ(appState.running, 0);
    EXPECT_EQ(WaitForSingleObject(relay, WaitLimit), WAIT_OBJECT_0);
    EXPECT_TRUE(MessageBoxShown(c.caption, c.text)) << product_test::DebugOutput();
    EXPECT_FALSE(product_test::DeviceExists(TEXT("COM3:")));
    // The input was closed again.
    std::vector<std::string> calls = testing_support::ReadRecorderLog(InputPort);
    ASSERT_FALSE(calls.empty());
    // Checked before DeactivateDevice, whose COM_Deinit line would otherwise come last.
    EXPECT_EQ(calls.back(), "COM_Close");
    CloseHandle(relay);
    CloseHandle(appState.startedEvent);
    CloseHandle(appState.stopEvent);
    DeactivateDevice(input);
}

INSTANTIATE_TEST_SUITE_P(Requests, RelayInputSetup,
                         testing::Values(InputFailure{"LineSettings", IOCTL_SERIAL_SET_DCB,
                                                      "Forkline", "Unable to setup input port"},
                                         InputFailure{"EventMask", IOCTL_SERIAL_SET_WAIT_MASK,
                                                      "Test", "Unable to SetMask on input port"},
                                         InputFailure{"Timeouts", IOCTL_SERIAL_SET_TIMEOUTS,
                                                      "Forkline", "Unable to open input port"}),
                         [](const testing::TestParamInfo<InputFailure>& info) {
                             // Becomes the end of the test's name, as in
                             // FailsTheStartupWithItsMessage/LineSettings, so it must be unique
                             // and free of spaces.
                             return std::string(info.param.name);
                         });

TEST(RelayInputRate, FollowsTheBaudPosition) {
    struct Case {
        LONG baudIndex;
        DWORD rate;
    };
    // Positions 15 and -1 lie outside the list and must give 4800, the same rate as position 5.
    const Case cases[] = {{5, 4800}, {15, 4800}, {-1, 4800}, {12, 115200}, {14, 256000}, {0, 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.baudIndex);
        EXPECT_EQ(BaudRateForIndex(c.baudIndex), c.rate);
    }
}

} // namespace
