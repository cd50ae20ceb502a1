// Window lifecycle: creation, classes, text, state, enumeration and handle values.
#include <windows.h>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Makes a 100 by 40 STATIC window at (10, 20). The defaults give a visible top-level window. A
// style of 0 gives a hidden one, and a child needs both WS_CHILD and a parent.
HWND CreateStatic(const char16_t* text, DWORD style = WS_VISIBLE, HWND parent = nullptr) {
    return CreateWindowExW(0, u"STATIC", text, style, 10, 20, 100, 40, parent, nullptr, nullptr,
                           nullptr);
}

TEST(CreateWindowExW, KnowsTheControlClassesWhateverTheirCase) {
    for (const char16_t* name : {u"STATIC", u"Button", u"combobox", u"LISTBOX", u"Edit"}) {
        HWND window = CreateWindowExW(0, name, u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        // On failure the message shows the class name, copied one char per char16_t, which works
        // because these names are plain ASCII.
        EXPECT_NE(window, nullptr)
            << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_TRUE(DestroyWindow(window));
    }
}

TEST(CreateWindowExW, RefusesAClassItDoesNotKnow) {
    // The marker replaces whatever error code an earlier call left, so the check below can pass
    // only if this call sets the code itself.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(
        CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(CreateWindowExW, AChildNeedsALiveParent) {
    SetLastError(0xdeadbeef);
    // 0x1234 did not come from a creation call, so the parent lookup has to fail, and the error
    // has to name the window handle, not the class.
    EXPECT_EQ(CreateStatic(u"", WS_CHILD | WS_VISIBLE, reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowHandles, CarryTheProcessAndFitIn32Bits) {
    HWND first = CreateStatic(u"a");
    HWND second = CreateStatic(u"b");
    auto value = reinterpret_cast<uintptr_t>(first);
    EXPECT_LE(value, 0xFFFFFFFFu);
    // A handle is the low 22 bits of the process id above 10 bits that tell windows apart, 32 bits
    // together. Process 5000 would give values from 5000 * 1024 = 5120000 to 5121023.
    EXPECT_EQ(value >> 10, static_cast<uintptr_t>(getpid()) & 0x3FFFFF);
    EXPECT_NE(first, second);
    DWORD process = 0;
    EXPECT_NE(GetWindowThreadProcessId(first, &process), 0u);
    EXPECT_EQ(process, static_cast<DWORD>(getpid()));
}

// The limit counts the terminator. The text has 14 characters, so 15 just holds it, 14 cuts the
// last "0" and returns 13, and 1 leaves room for the terminator alone.
TEST(GetWindowTextW, CopiesAtMostOneLessThanTheLimitAndTerminates) {
    HWND window = CreateStatic(u"Forkline V1.30");
    struct Case {
        int limit;
        std::u16string expected;
        int returned;
    };
    for (const Case& c : {Case{260, u"Forkline V1.30", 14}, Case{15, u"Forkline V1.30", 14},
                          Case{14, u"Forkline V1.3", 13}, Case{1, u"", 0}}) {
        WCHAR buffer[300];
        // The filler makes a missing terminator or a write too far visible. The buffer is longer
        // than the largest limit, so buffer[260] is still inside it.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetWindowTextW(window, buffer, c.limit), c.returned);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(buffer[c.limit], u'#') << "wrote past the limit " << c.limit;
    }
    WCHAR untouched[2] = {u'#', u'#'};
    // With a limit of 0 there is no room even for a terminator, so the buffer must stay as it was.
    EXPECT_EQ(GetWindowTextW(window, untouched, 0), 0);
    EXPECT_EQ(untouched[0], u'#');
    EXPECT_EQ(GetWindowTextLengthW(window), 14);
}

TEST(SetWindowTextW, ChangesWhatGetWindowTextWReads) {
    HWND window = CreateStatic(u"before");
    EXPECT_TRUE(SetWindowTextW(window, u"after"));
    WCHAR buffer[32];
    GetWindowTextW(window, buffer, 32);
    EXPECT_EQ(std::u16string(buffer), u"after");
}

TEST(DestroyWindow, TakesItsChildrenAlong) {
    HWND parent = CreateStatic(u"parent");
    HWND child = CreateStatic(u"child", WS_CHILD | WS_VISIBLE, parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    SetLastError(0xdeadbeef);
    // The handle died with the first call, so destroying it again must fail with an error instead
    // of succeeding quietly.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(WindowState, VisibilityEnablingAndForeground) {
    HWND window = CreateStatic(u"shown", 0);
    EXPECT_FALSE(IsWindowVisible(window));
    // ShowWindow returns whether the window was visible before the call, not whether it succeeded:
    // FALSE here for a window created with style 0, TRUE for the hide below.
    EXPECT_FALSE(ShowWindow(window, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(window));
    // Showing the window also brings it to the foreground, and hiding it must give that place up
    // again.
    EXPECT_EQ(GetForegroundWindow(), window);
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_NE(GetForegroundWindow(), window);

    EXPECT_FALSE(EnableWindow(window, FALSE)); // was enabled
    EXPECT_FALSE(IsWindowEnabled(window));
    EXPECT_TRUE(EnableWindow(window, TRUE)); // was disabled
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST(WindowGeometry, AChildLiesInItsParentsClientCoordinates) {
    HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_VISIBLE, 30, 40, 200, 200, nullptr, nullptr,
                                  nullptr, nullptr);
    // For a child window the menu argument carries the control id, which GetDlgItem and
    // GetDlgCtrlID use below.
    HWND child = CreateWindowExW(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 5, 6, 50, 20, parent,
                                 reinterpret_cast<HMENU>(77), nullptr, nullptr);
    RECT rect{};
    // GetWindowRect answers in screen coordinates, so the parent's position is added: left 30 + 5
    // = 35, top 40 + 6 = 46, right 35 + 50 = 85, bottom 46 + 20 = 66.
    ASSERT_TRUE(GetWindowRect(child, &rect));
    EXPECT_EQ(rect.left, 35);
    EXPECT_EQ(rect.top, 46);
    EXPECT_EQ(rect.right, 85);
    EXPECT_EQ(rect.bottom, 66);
    EXPECT_EQ(GetDlgItem(parent, 77), child);
    EXPECT_EQ(GetDlgCtrlID(child), 77);
}

// lParam carries the address of the caller's vector, which must outlive the enumeration. TRUE asks
// for the next window.
BOOL CALLBACK CollectWindow(HWND window, LPARAM lParam) {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return TRUE;
}

// FALSE ends the enumeration, and EnumWindows then returns FALSE itself. The counter proves that
// no further call followed.
BOOL CALLBACK StopAtFirst(HWND window, LPARAM lParam) {
    ++*reinterpret_cast<int*>(lParam);
    return FALSE;
}

TEST(EnumWindows, ListsTopLevelWindowsHiddenOnesTooButNoChildren) {
    HWND shown = CreateStatic(u"shown");
    HWND hidden = CreateStatic(u"hidden", 0);
    // The child is hidden as well, but so is the top-level window that must be listed, so being a
    // child is what keeps it out.
    HWND child = CreateStatic(u"child", WS_CHILD, shown);
    std::vector<HWND> windows;
    EXPECT_TRUE(EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows)));
    // The list is searched for single handles, not compared as a whole, because other tests here
    // leave their windows undestroyed.
    EXPECT_NE(std::find(windows.begin(), windows.end(), shown), windows.end());
    EXPECT_NE(std::find(windows.begin(), windows.end(), hidden), windows.end());
    EXPECT_EQ(std::find(windows.begin(), windows.end(), child), windows.end());

    int calls = 0;
    EXPECT_FALSE(EnumWindows(StopAtFirst, reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(calls, 1);
}

TEST(GetSystemMetrics, ReportsTheScreenOfTheHostSettings) {
    // The variable can change the reported screen, so the default of 240 by 320 is checked only
    // when it is not set.
    if (getenv("FORKLINE_SCREEN") != nullptr) {
        GTEST_SKIP() << "FORKLINE_SCREEN is set";
    }
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
}

} // namespace
