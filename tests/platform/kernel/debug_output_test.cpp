/*
 * Checks that debug strings reach standard error and a ring that can be read back, and that
 * DebugBreak goes to a handler or traps. The ring and the handler belong to the whole process. The
 * tests that read the ring therefore clear it first, and the handler test removes its handler at
 * the end.
 */
#include <windows.h>

#include <host/kernel.h>

#include <string>

#include <gtest/gtest.h>

namespace {

std::string ReadDebugOutput(DWORD lines) {
    // The first call has no buffer and only reports the length, which leaves out the terminator,
    // hence the extra byte. The second call fills the text, and the resize drops that byte again.
    std::string text(HostReadDebugOutput(lines, nullptr, 0) + 1, '\0');
    text.resize(HostReadDebugOutput(lines, text.data(), static_cast<DWORD>(text.size())));
    return text;
}

TEST(OutputDebugStringW, WritesOneLinePerCallToStandardErrorAndTheRing) {
    HostClearDebugOutput();
    testing::internal::CaptureStderr();
    OutputDebugStringW(TEXT("RelayThreadMain started\n"));
    OutputDebugStringW(TEXT("no line feed"));
    OutputDebugStringW(TEXT("Fallo ActivateDeviceEx \u00f1\n"));
    // A null string adds no line: three lines are expected from four calls.
    OutputDebugStringW(nullptr);
    std::string written = testing::internal::GetCapturedStderr();
    const std::string expected =
        "RelayThreadMain started\nno line feed\nFallo ActivateDeviceEx \xc3\xb1\n";
    EXPECT_EQ(written, expected);
    EXPECT_EQ(ReadDebugOutput(10), expected);
    EXPECT_EQ(ReadDebugOutput(1), "Fallo ActivateDeviceEx \xc3\xb1\n");
}

TEST(OutputDebugStringW, RingKeepsTheLastThousandLines) {
    HostClearDebugOutput();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1005; ++i) {
        std::u16string line = u"line ";
        for (char c : std::to_string(i)) {
            line += static_cast<char16_t>(c);
        }
        OutputDebugStringW(line.c_str());
    }
    testing::internal::GetCapturedStderr();
    std::string all = ReadDebugOutput(5000);
    EXPECT_EQ(all.rfind("line 5\n", 0), 0u);
    EXPECT_EQ(ReadDebugOutput(2), "line 1003\nline 1004\n");
}

TEST(HostReadDebugOutput, TruncatesToTheBufferAndReportsTheFullLength) {
    HostClearDebugOutput();
    testing::internal::CaptureStderr();
    OutputDebugStringW(TEXT("abcdef\n"));
    testing::internal::GetCapturedStderr();
    // Filled with x so that a missing terminator would show. Of the 7 bytes only three fit beside
    // it, yet the full 7 is returned.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(HostReadDebugOutput(10, small, sizeof(small)), 7u);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(HostReadDebugOutput(10, nullptr, 0), 7u);
    HostClearDebugOutput();
    EXPECT_EQ(HostReadDebugOutput(10, small, sizeof(small)), 0u);
    EXPECT_STREQ(small, "");
}

// At namespace scope because a lambda passed as a plain function pointer cannot capture a local.
int breaks = 0;

TEST(DebugBreak, HandlerIsCalledInsteadOfTheTrap) {
    HOST_DEBUG_BREAK_HANDLER previous = HostSetDebugBreakHandler([] { ++breaks; });
    EXPECT_EQ(previous, nullptr);
    DebugBreak();
    DebugBreak();
    EXPECT_EQ(breaks, 2);
    HostSetDebugBreakHandler(nullptr);
}

TEST(DebugBreakDeathTest, WithoutAHandlerItTraps) {
    // The statement runs in a child process, so the trap does not end the test program.
    EXPECT_EXIT(DebugBreak(), testing::KilledBySignal(SIGTRAP), "");
}

} // namespace
