// Windows of other processes, as the cross-process window table reports them: EnumWindows
// lists them after the local ones, GetWindowTextW reads their titles, PostMessageW reaches
// them.
#include <windows.h>

#include <host/user.h>

#include <gtest/gtest.h>

namespace {

// Handles of another process: a process part that is not ours.
HWND RemoteHandle(uint32_t slot) {
    // A handle holds the process in its upper 22 bits and the slot in the lower 10, so slot must
    // stay below 1024. Adding 1 under the mask gives a process part that differs from ours even
    // when it wraps to 0. For process id 1000 and slot 3 the handle is 1001 * 1024 + 3 = 1025027.
    uint32_t otherProcess = (static_cast<uint32_t>(GetCurrentProcessId()) + 1) & 0x3FFFFF;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((otherProcess << 10) | slot));
}

// Plays the other processes: windows is what ListFake reports and PostFake accepts, posted keeps
// the accepted messages in order.
struct FakeTable {
    std::vector<std::pair<HWND, std::u16string>> windows;
    std::vector<std::tuple<HWND, UINT, WPARAM, LPARAM>> posted;
};

// Writes no more than capacity records but returns the full number of windows, so a caller can
// tell that its buffer was too small: with two windows and room for one, it writes one and returns
// 2.
DWORD ListFake(HOST_REMOTE_WINDOW* records, DWORD capacity, void* context) {
    auto* table = static_cast<FakeTable*>(context);
    DWORD count = 0;
    for (const auto& [handle, title] : table->windows) {
        if (count == capacity) {
            break;
        }
        // Clearing the record also ends the title, since std::copy adds no terminator; titles must
        // therefore be shorter than the field.
        records[count] = HOST_REMOTE_WINDOW{};
        records[count].handle = handle;
        records[count].processId = 4242;
        std::copy(title.begin(), title.end(), records[count].title);
        ++count;
    }
    return static_cast<DWORD>(table->windows.size());
}

BOOL PostFake(HWND window, UINT message, WPARAM wParam, LPARAM lParam, void* context) {
    auto* table = static_cast<FakeTable*>(context);
    for (const auto& [handle, title] : table->windows) {
        if (handle == window) {
            table->posted.emplace_back(window, message, wParam, lParam);
            return TRUE;
        }
    }
    // An unknown handle is refused here, which PostMessageW has to report as
    // ERROR_INVALID_WINDOW_HANDLE.
    return FALSE;
}

class RemoteWindows : public testing::Test {
protected:
    void SetUp() override {
        table_.windows = {{RemoteHandle(3), u"About Forkline"},
                          {RemoteHandle(4), u"Forkline V1.30"}};
        HostSetRemoteWindowCallbacks(ListFake, PostFake, &table_);
    }
    // The callbacks hold a pointer to table_, so they are taken out before the fixture is
    // destroyed.
    void TearDown() override { HostSetRemoteWindowCallbacks(nullptr, nullptr, nullptr); }
    FakeTable table_;
};

BOOL CALLBACK Collect(HWND window, LPARAM lParam) {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return TRUE;
}

TEST_F(RemoteWindows, AreEnumeratedAfterTheLocalOnesWithTheirTitles) {
    HWND local =
        CreateWindowExW(0, u"STATIC", u"Local", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    std::vector<HWND> windows;
    EXPECT_TRUE(EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows)));
    // The exact count also needs earlier tests in this process to have destroyed their top-level
    // windows.
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0], local);
    EXPECT_EQ(windows[1], RemoteHandle(3));
    EXPECT_EQ(windows[2], RemoteHandle(4));

    WCHAR title[260];
    EXPECT_EQ(GetWindowTextW(RemoteHandle(4), title, 259), 14);
    EXPECT_EQ(std::u16string(title), u"Forkline V1.30");
    // Room for 9 characters includes the terminator, so 8 are copied and the title is cut after
    // "Forkline".
    EXPECT_EQ(GetWindowTextW(RemoteHandle(4), title, 9), 8);
    EXPECT_EQ(std::u16string(title), u"Forkline");
    SetLastError(0xdeadbeef);
    EXPECT_EQ(GetWindowTextW(RemoteHandle(9), title, 259), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(local);
}

TEST_F(RemoteWindows, ReceivePostedMessagesThroughTheTable) {
    EXPECT_TRUE(PostMessageW(RemoteHandle(4), 3025, 5000, 513));
    ASSERT_EQ(table_.posted.size(), 1u);
    EXPECT_EQ(table_.posted[0], std::make_tuple(RemoteHandle(4), 3025u, WPARAM{5000}, LPARAM{513}));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(RemoteHandle(9), 3025, 5000, 513));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    // The window is known to the table, so the refusal is due to the message: its lParam would be
    // an address that means nothing in another process.
    EXPECT_FALSE(PostMessageW(RemoteHandle(4), WM_SETTEXT, 0, 0x1234)) << "no pointers across";
}

} // namespace
