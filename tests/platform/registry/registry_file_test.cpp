/*
 * Checks that registry changes made through the Windows calls reach a text file on the host, and
 * that the file's text becomes the same registry again. A test changes keys, then either forces a
 * write with HostSaveRegistry or polls the file until the background saver has written it; loading
 * is tested by writing the file by hand and calling HostReloadRegistry. The in-memory registry,
 * its file and the captured stderr are shared by the whole process, so each capture is wrapped
 * closely around the calls whose messages it checks. Failed loads and saves are judged by three
 * things together: the file left behind, the exact message and what the registry then holds.
 */
#include "registry_helpers.h"

#include <host/process.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "registry/key_names.h"
#include "registry/registry_file.h"
#include "support/bounded_call.h"
#include "support/eventually.h"

using namespace registry_test;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Where this process writes the registry before renaming it into place.
std::string NewRegistryFile() {
    // The process id makes the name, so process 123 writes to the registry file's name plus
    // ".new-123". It has to match the name the saver builds: otherwise the tests that put an
    // obstacle there would obstruct nothing, and the checks that no such file is left over would
    // pass for any outcome.
    return RegistryFile() + ".new-" + std::to_string(getpid());
}

// Tells a rewritten file from an untouched one. A save puts a second file in place by renaming,
// and as both exist at once before the rename, they can't share an inode number. Returns 0 if the
// file can't be examined, so callers must rule out 0 before they compare.
ino_t FileIdentity(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Creates or reopens the port's key, writes both values and closes it; the close is what gives the
// background saver its work. A second call with the same port writes identical values, which one
// test uses to show that nothing is rewritten.
void RegisterPort(int port) {
    WCHAR path[32];
    // The fixed part is 15 characters and an int takes at most 11, so with the final zero at most
    // 27 of the 32 places are used.
    swprintf(path, 32, u"Drivers\\forkcom%d", port);
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, path);
    SetBytes(key, u"Prefix", REG_SZ, StringBytes(u"COM"));
    SetDword(key, u"Index", static_cast<DWORD>(port));
    RegCloseKey(key);
}

// Whether the saved file comes to hold `part` (or, with `present` false, no longer holds it)
// within a generous bound.
bool SavedSoon(const std::string& part, bool present = true) {
    // The file is read afresh on each attempt, because the saver replaces it at a time of its own.
    // With `present` false this succeeds at once if the text was never there, so a test of a
    // removal must first wait for the text to appear.
    return testing_support::Eventually(
        [&] { return Contains(ReadHostFile(RegistryFile()), part) == present; },
        std::chrono::seconds(20));
}

// A key at the registry's greatest depth, which makes the file large.
void AddDeepKey() {
    std::u16string path = u"Deep";
    // Counting starts at 1 because "Deep" is already the first level: the finished path has
    // exactly MaximumKeyDepth names. A limit of 3 would give Deep\Level\Level.
    for (size_t level = 1; level < platform::registry::MaximumKeyDepth; ++level) {
        path += u"\\Level";
    }
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, path.c_str());
    // A failed ASSERT in a helper leaves the helper but not the test that called it, so the caller
    // carries on without the deep key.
    ASSERT_NE(key, nullptr);
    RegCloseKey(key);
    // Saving here settles the deep key's own write before the caller reads its write counter.
    ASSERT_TRUE(HostSaveRegistry());
}

} // namespace

// Every key close rewrote the whole file with fsync, so with a deep registry each of the
// program's start-up closes stalled it. A burst of closes is one save now.
TEST(RegistryFile, ABurstOfKeyClosesIsSavedOnce) {
    AddDeepKey();
    // Taken after AddDeepKey has saved, so the difference below counts the writes caused by the
    // burst and not the one for the deep key.
    const DWORD before = HostRegistryFileWrites();
    constexpr int Closes = 40;
    for (int port = 0; port < Closes; ++port) {
        RegisterPort(port);
    }
    // Port 39 is the last of the 40, counted from 0. Waiting for the last key, not the first,
    // makes sure that the save being counted came after the whole burst.
    ASSERT_TRUE(SavedSoon("[HKEY_LOCAL_MACHINE\\Drivers\\forkcom39]"));
    // The saver counts its write just after the file is in place.
    EXPECT_TRUE(testing_support::Eventually([&] { return HostRegistryFileWrites() != before; }));
    // One save for the burst; a machine so loaded that the burst outlasts the saver's
    // longest delay may need another.
    EXPECT_LE(HostRegistryFileWrites() - before, 2u);
}

// Changes made just before an orderly end are saved by it, and so are changes made after
// the saver has gone.
TEST(RegistryFile, NoChangeIsLostAtAnOrderlyEnd) {
    for (int port = 0; port < 10; ++port) {
        RegisterPort(port);
    }
    // The file is read straight after this call, without polling, so the shutdown has to finish
    // the pending write before it returns.
    HostShutdownDevice();
    EXPECT_TRUE(Contains(ReadHostFile(RegistryFile()), "[HKEY_LOCAL_MACHINE\\Drivers\\forkcom9]"));
    // With the saver gone there is nobody to leave the work to: closing the key must itself write
    // the file, since the next line reads it at once.
    RegisterPort(11);
    EXPECT_TRUE(Contains(ReadHostFile(RegistryFile()), "[HKEY_LOCAL_MACHINE\\Drivers\\forkcom11]"));
}

TEST(RegistryFile, ClosingAChangedKeySavesTheFileSoon) {
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom3");
    SetBytes(key, u"Prefix", REG_SZ, StringBytes(u"COM"));
    SetDword(key, u"Index", 3);
    RegCloseKey(key);
    // The expected text runs over three lines, so it also fixes the layout: the key's header, then
    // the values in the order they were set, with a dword as eight hexadecimal digits.
    EXPECT_TRUE(SavedSoon("[HKEY_LOCAL_MACHINE\\Drivers\\forkcom3]\n"
                          "\"Prefix\"=\"COM\"\n"
                          "\"Index\"=dword:00000003\n"))
        << ReadHostFile(RegistryFile());
    // The saved text becomes visible through the rename, which also takes the temporary name away.
    // Once the wait above has succeeded, that name must therefore be gone.
    EXPECT_FALSE(std::filesystem::exists(NewRegistryFile()));
}

TEST(RegistryFile, WritingTheSameValuesAgainLeavesTheFileAlone) {
    RegisterPort(4);
    ASSERT_TRUE(HostSaveRegistry());
    const ino_t first = FileIdentity(RegistryFile());
    ASSERT_NE(first, 0u);
    // The key is changed and closed again, but with the values it already has. The save must still
    // report success while leaving the same inode in place.
    RegisterPort(4);
    ASSERT_TRUE(HostSaveRegistry());
    EXPECT_EQ(FileIdentity(RegistryFile()), first);
    // A real change has to give a new inode. Without this second half the test would also pass if
    // saving had stopped writing altogether.
    RegisterPort(5);
    ASSERT_TRUE(HostSaveRegistry());
    EXPECT_NE(FileIdentity(RegistryFile()), first);
}

TEST(RegistryFile, EveryKindOfValueRoundTrips) {
    struct Case {
        std::u16string name;
        DWORD type;
        Bytes bytes;
    };
    Bytes everyByte;
    for (int byte = 0; byte < 256; ++byte) {
        everyByte.push_back(static_cast<BYTE>(byte));
    }
    // Many entries are values that a plain quoted string or a dword can't carry: three bytes are
    // one and a half UTF-16 units, a lone surrogate has no UTF-8 form, a line break would end the
    // line in the file, and five bytes don't fit a dword. The strings with inner zeros give their
    // length (3, and 10 for COM1, zero, COM2, zero), as the constructor would otherwise stop at
    // the first zero.
    const Case cases[] = {
        {u"Dll", REG_SZ, StringBytes(u"\\forkcom.dll")},
        {u"Quotes \"and\" \\slashes\\", REG_SZ, StringBytes(u"say \"hi\" \\\\server\\")},
        {u"Gr\u00FC\u00DFe \u4E2D\u6587 \U0001F600", REG_SZ,
         StringBytes(u"\u00E9t\u00E9 \U0001F600")},
        {u"Unterminated", REG_SZ, StringBytes(u"COM", false)},
        {u"Odd length", REG_SZ, {0x41, 0x00, 0x42}},
        {u"Inner zero", REG_SZ, StringBytes(std::u16string(u"a\0b", 3))},
        {u"Line break", REG_SZ, StringBytes(u"one\r\ntwo")},
        {u"Lonely surrogate", REG_SZ, StringBytes(std::u16string(1, u'\xDC00'))},
        {u"Empty string", REG_SZ, StringBytes(u"")},
        {u"No bytes", REG_SZ, {}},
        {u"Index", REG_DWORD, {3, 0, 0, 0}},
        {u"Top dword", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}},
        {u"Five byte dword", REG_DWORD, {1, 2, 3, 4, 5}},
        {u"Every byte", REG_BINARY, everyByte},
        {u"Empty binary", REG_BINARY, {}},
        {u"Multi", REG_MULTI_SZ, StringBytes(std::u16string(u"COM1\0COM2\0", 10))},
        {u"Expand", REG_EXPAND_SZ, StringBytes(u"%x%")},
        {u"Type 0", REG_NONE, {7}},
        {u"Type max", 0xFFFFFFFFu, {8, 9}},
        {u"", REG_SZ, StringBytes(u"the default value")},
        {u" leading and trailing spaces ", REG_SZ, StringBytes(u" x ")},
        {u"=;[]@", REG_SZ, StringBytes(u"=;[]@")},
    };
    // The name holds spaces, letters outside ASCII and a final "]", the character that also ends a
    // key's header in the file.
    HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Names with spaces\\\u00C5ngstr\u00F6m ]");
    ASSERT_NE(key, nullptr);
    for (const Case& test : cases) {
        ASSERT_EQ(SetBytes(key, test.name.c_str(), test.type, test.bytes), ERROR_SUCCESS);
    }
    RegCloseKey(key);
    ASSERT_TRUE(HostSaveRegistry());
    // Names are written as UTF-8, so U+00C5 becomes C3 85 and U+00F6 becomes C3 B6. Of the two
    // brackets at the end the first belongs to the name and the second closes the header; a reader
    // that stopped at the first would lose part of the name.
    EXPECT_TRUE(
        Contains(ReadHostFile(RegistryFile()),
                 "[HKEY_CURRENT_USER\\Software\\Names with spaces\\\xC3\x85ngstr\xC3\xB6m ]]\n"));
    SaveAndReload();

    // The key was closed before the reload and is opened again here, so the values compared below
    // come from the file and not through a handle from before it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Names with spaces\\\u00C5ngstr\u00F6m ]",
                            0, 0, &key),
              ERROR_SUCCESS);
    for (const Case& test : cases) {
        const Stored stored = Query(key, test.name.c_str());
        // Copying the UTF-16 units one by one into a narrow string is good enough for a failure
        // message, though letters outside ASCII come out garbled.
        EXPECT_EQ(stored.status, ERROR_SUCCESS) << std::string(test.name.begin(), test.name.end());
        EXPECT_EQ(stored.type, test.type) << std::string(test.name.begin(), test.name.end());
        EXPECT_EQ(stored.bytes, test.bytes) << std::string(test.name.begin(), test.name.end());
    }
    // Names keep the case they were written with.
    HKEY software = nullptr;
    // The key was created as "Software" and is found as "SOFTWARE": lookup ignores case, while the
    // list of names below must give the original spelling.
    RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, 0, &software);
    EXPECT_EQ(SubkeyNames(software), std::vector<std::u16string>{u"Names with spaces"});
    RegCloseKey(software);
    RegCloseKey(key);

    // What was loaded saves to the same text.
    const std::string before = ReadHostFile(RegistryFile());
    // Setting a value and deleting it again leaves the contents as they were but gives the save a
    // change to consider. Without it the save might have nothing to do, and comparing the texts
    // would prove little.
    HKEY touch = CreateKey(HKEY_CURRENT_USER, u"Software");
    SetDword(touch, u"touch", 1);
    RegDeleteValueW(touch, u"touch");
    RegCloseKey(touch);
    ASSERT_TRUE(HostSaveRegistry());
    EXPECT_EQ(ReadHostFile(RegistryFile()), before);
}

TEST(RegistryFile, EnumerationOrderSurvivesSaveAndLoad) {
    // The names are neither sorted nor in one case, so a load that sorted them would show. "Empty"
    // gets no value and no subkey, which checks that a key with nothing in it is still written.
    const std::vector<std::u16string> order = {u"zeta", u"Alpha", u"mid", u"beta", u"Empty"};
    HKEY parent = CreateKey(HKEY_LOCAL_MACHINE, u"Order");
    for (const std::u16string& name : order) {
        HKEY child = CreateKey(parent, name.c_str());
        if (name != u"Empty") {
            SetDword(child, u"v", 1);
            RegCloseKey(CreateKey(child, u"grandchild"));
        }
        RegCloseKey(child);
    }
    RegCloseKey(parent);
    SaveAndReload();
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Order", 0, 0, &parent), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(parent), order);
    RegCloseKey(parent);
}

TEST(RegistryFile, LargeValuesSurviveTheFile) {
    Bytes large(1 << 20);
    for (size_t index = 0; index < large.size(); ++index) {
        // The bytes run 3, 10, 17 and so on. As 7 is odd, each stretch of 256 bytes holds every
        // byte value once, so a lost or shifted byte changes the result.
        large[index] = static_cast<BYTE>(index * 7 + 3);
    }
    // 16383 and 255 characters are the longest value name and key name that Windows allows, so the
    // file's reader must cope with very long lines for both.
    const std::u16string longName(16383, u'n');
    const std::u16string longKey(255, u'k');
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, longKey.c_str());
    ASSERT_EQ(SetBytes(key, longName.c_str(), REG_BINARY, large), ERROR_SUCCESS);
    RegCloseKey(key);
    SaveAndReload();
    const Stored stored = QueryPath(HKEY_LOCAL_MACHINE, longKey.c_str(), longName.c_str());
    EXPECT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_TRUE(stored.bytes == large);
}

TEST(RegistryFile, BuiltInPortsAreNeitherSavedNorLoaded) {
    HKEY serial = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Serial1");
    SetDword(serial, u"Index", 1);
    RegCloseKey(serial);
    // This key merely begins with the same letters as the built-in one. It must be saved, so the
    // exclusion has to compare a whole key name and not a prefix.
    HKEY drivers = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltInExtra");
    SetDword(drivers, u"kept", 1);
    RegCloseKey(drivers);
    ASSERT_TRUE(HostSaveRegistry());
    const std::string text = ReadHostFile(RegistryFile());
    EXPECT_FALSE(Contains(text, "Serial1")) << text;
    // The closing bracket belongs to the search text: without it the wanted BuiltInExtra key would
    // match as well.
    EXPECT_FALSE(Contains(text, "\\BuiltIn]")) << text;
    EXPECT_TRUE(Contains(text, "[HKEY_LOCAL_MACHINE\\Drivers\\BuiltInExtra]")) << text;

    // A file that does hold the subtree (written by hand) does not bring it back.
    WriteHostFile(RegistryFile(), text + "[HKEY_LOCAL_MACHINE\\DRIVERS\\builtin\\Serial9]\n"
                                         "\"Index\"=dword:00000009\n");
    // The added header is spelled in another case, so the loader must leave the subtree out
    // regardless of case. That BuiltInExtra is still found below shows that the file was read and
    // the subtree skipped, not the whole file refused.
    HostReloadRegistry();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn", 0, 0, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryPath(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltInExtra", u"kept").status,
              ERROR_SUCCESS);
}

TEST(RegistryFile, AHandWrittenFileIsRead) {
    // The text departs from what a save writes in several ways: a byte order mark, a header line,
    // a comment, CRLF line ends, a dword of one digit, and a hex list with spaces that a backslash
    // continues on the next line. "@" names the default value, which is queried below with an
    // empty name.
    WriteHostFile(RegistryFile(), "\xEF\xBB\xBF"
                                  "Windows Registry Editor Version 5.00\r\n"
                                  "; a comment\r\n"
                                  "\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Drivers\\forkcom7]\r\n"
                                  "\"Index\"=dword:7\r\n"
                                  "\"Blob\"=hex:01, 02,\\\r\n"
                                  "    03\r\n"
                                  "@=\"x\"\r\n");
    HostReloadRegistry();
    EXPECT_EQ(QueryPath(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom7", u"Index").bytes,
              (Bytes{7, 0, 0, 0}));
    EXPECT_EQ(QueryPath(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom7", u"Blob").bytes, (Bytes{1, 2, 3}));
    EXPECT_EQ(QueryPath(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom7", u"").bytes, StringBytes(u"x"));
}

TEST(RegistryFile, ACorruptFileIsMovedAsideAndTheRegistryStartsEmpty) {
    // Each text has one defect: nine dword digits, a value before any key, an unknown root, an
    // empty name within a path, a trailing comma, a quote out of place, an unknown escape, a line
    // of no known form, and bytes that aren't UTF-8.
    const std::string damaged[] = {
        "[HKEY_LOCAL_MACHINE\\Drivers]\n\"Index\"=dword:123456789\n",
        "\"Index\"=dword:1\n",
        "[HKEY_NOWHERE\\x]\n",
        "[HKEY_LOCAL_MACHINE\\a\\\\b]\n",
        "[HKEY_LOCAL_MACHINE\\a]\n\"x\"=hex:1,2,\n",
        "[HKEY_LOCAL_MACHINE\\a]\n\"unterminated=\"x\"\n",
        "[HKEY_LOCAL_MACHINE\\a]\n\"bad escape \\n\"=dword:1\n",
        "[HKEY_LOCAL_MACHINE\\a]\ngarbage\n",
        std::string("[HKEY_LOCAL_MACHINE\\a]\n\"x\"=\"\xFF\xFE\"\n"),
    };
    // Counted from 1 to match the names given to the files moved aside. The earlier ones stay
    // where they are, so the third damaged text ends up under ".corrupt-3".
    for (size_t number = 1; number <= std::size(damaged); ++number) {
        const std::string& contents = damaged[number - 1];
        WriteHostFile(RegistryFile(), contents);
        testing::internal::CaptureStderr();
        HostReloadRegistry();
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string aside = RegistryFile() + ".corrupt-" + std::to_string(number);
        EXPECT_EQ(ReadHostFile(aside), contents) << contents;
        EXPECT_FALSE(std::filesystem::exists(RegistryFile())) << contents;
        EXPECT_TRUE(Contains(errors, "forkline: the registry file " + RegistryFile() +
                                         " is corrupt; moved aside to " + aside +
                                         "; starting with an empty registry\n"))
            << errors;
        // Several of the texts name a valid key before their defect. The registry must be empty
        // all the same, so a half-read file leaves nothing behind.
        EXPECT_TRUE(SubkeyNames(HKEY_LOCAL_MACHINE).empty()) << contents;
    }
}

TEST(RegistryFile, MissingFileIsAnEmptyRegistry) {
    // Loading without a file is no error and must not create one; a file appears when something is
    // saved.
    HostReloadRegistry();
    EXPECT_TRUE(SubkeyNames(HKEY_LOCAL_MACHINE).empty());
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

TEST(RegistryFile, SaveFailureKeepsThePreviousFile) {
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom1");
    SetDword(key, u"Index", 1);
    RegCloseKey(key);
    ASSERT_TRUE(HostSaveRegistry());
    const std::string saved = ReadHostFile(RegistryFile());
    ASSERT_FALSE(saved.empty());

    // A folder in the way of the new file makes every save fail, even for root.
    const std::string blocker = NewRegistryFile();
    // The folder is given contents because an empty one could be removed with a plain rmdir to
    // clear the way.
    std::filesystem::create_directories(blocker + "/inside");
    key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom2");
    // Capturing starts before the change, since closing the key can already set off a failing save
    // in the background.
    testing::internal::CaptureStderr();
    SetDword(key, u"Index", 2);
    RegCloseKey(key);
    EXPECT_FALSE(HostSaveRegistry());
    const std::string errors = testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(blocker);

    EXPECT_EQ(ReadHostFile(RegistryFile()), saved);
    EXPECT_TRUE(Contains(errors, "forkline: cannot save the registry to " + RegistryFile()))
        << errors;
    // The background saver and the explicit call may both fail here, yet one line in all is
    // expected, so a repeated failure isn't reported again.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

    // The change is still pending and reaches the file once saving works again.
    ASSERT_TRUE(HostSaveRegistry());
    // Reloading discards what is in memory, so the query proves that the value reached the file.
    HostReloadRegistry();
    EXPECT_EQ(QueryPath(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom2", u"Index").bytes,
              (Bytes{2, 0, 0, 0}));
}

TEST(RegistryFile, ChangesThroughAPredefinedKeyAreSavedSoon) {
    // A predefined key is not opened or closed by the program, so no close follows that could
    // start a save: the change itself has to.
    SetDword(HKEY_CURRENT_USER, u"Root value", 5);
    EXPECT_TRUE(SavedSoon("[HKEY_CURRENT_USER]\n\"Root value\"=dword:00000005\n"));
    RegDeleteValueW(HKEY_CURRENT_USER, u"Root value");
    EXPECT_TRUE(SavedSoon("Root value", false));
}

TEST(RegistryFile, DeletedKeysLeaveTheFile) {
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom5\\Sub"));
    EXPECT_TRUE(SavedSoon("forkcom5\\Sub]"));
    // The key still has a subkey. Desktop Windows would refuse this call, but here the whole
    // subtree must go, and the deletion must start the save without any key being closed.
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom5"), ERROR_SUCCESS);
    EXPECT_TRUE(SavedSoon("forkcom5", false));
}

TEST(RegistryFile, ChangesThroughAHandleLeftOpenAreSavedAtShutdown) {
    // This handle is deliberately left open, so that the shutdown is what has to write the change.
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom6");
    SetDword(key, u"Index", 6);
    EXPECT_FALSE(Contains(ReadHostFile(RegistryFile()), "forkcom6"));
    HostShutdownDevice();
    EXPECT_TRUE(Contains(ReadHostFile(RegistryFile()),
                         "[HKEY_LOCAL_MACHINE\\Drivers\\forkcom6]\n\"Index\"=dword:00000006\n"));
}

// A FIFO at the registry file held the first registry call in open() for ever, before any
// window, with the single-instance mutex held. It is moved aside with one line instead, and
// a FIFO at the name a save writes first is no obstacle either.
TEST(RegistryFile, AFifoIsNeverOpenedButMovedAside) {
    // Opening a FIFO for reading normally waits until somebody opens it for writing, and no one
    // does here. The reload therefore runs under a time limit, with ReleaseFifo supplied to free a
    // call that is stuck.
    ASSERT_EQ(mkfifo(RegistryFile().c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(testing_support::ReturnsWithin(
        std::chrono::seconds(20), [] { HostReloadRegistry(); },
        [] { testing_support::ReleaseFifo(RegistryFile()); }))
        << "loading the registry blocked";
    const std::string errors = testing::internal::GetCapturedStderr();
    // The whole output is compared, so a second message would fail the test as well as a wrong
    // one.
    EXPECT_EQ(errors, "forkline: the registry file " + RegistryFile() +
                          " is a FIFO, not a regular file; moved aside to " + RegistryFile() +
                          ".corrupt-1; starting with an empty registry\n");
    struct stat status {};
    ASSERT_EQ(stat((RegistryFile() + ".corrupt-1").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));

    // Now the obstacle is where a save writes first, and opening a FIFO for writing normally waits
    // for a reader.
    ASSERT_EQ(mkfifo(NewRegistryFile().c_str(), 0600), 0);
    ASSERT_TRUE(testing_support::ReturnsWithin(
        std::chrono::seconds(20),
        [] {
            RegisterPort(7);
            EXPECT_TRUE(HostSaveRegistry());
        },
        [] { testing_support::ReleaseFifo(NewRegistryFile()); }))
        << "saving the registry blocked";
    // Checks that a regular file was put in place: renaming the FIFO itself would also have made
    // the path exist.
    ASSERT_EQ(stat(RegistryFile().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_TRUE(Contains(ReadHostFile(RegistryFile()), "forkcom7]"));
    EXPECT_FALSE(std::filesystem::exists(NewRegistryFile()));
}

// A 1 GiB registry file was read whole at start (8 s and 4 GiB of memory) before it was moved
// aside as corrupt. One above the largest size is moved aside unread, with its line; a sparse
// file of 16 GiB shows it, since reading it would not end in the test's time or memory.
TEST(RegistryFile, AFileLargerThanARegistryMayBeIsMovedAsideUnread) {
    const std::string registry = "Windows Registry Editor Version 5.00\n"
                                 "[HKEY_LOCAL_MACHINE\\Drivers\\forkcom7]\n"
                                 "\"Index\"=dword:00000007\n";
    struct Case {
        const char* what;
        uint64_t size;
        bool loaded;
    };
    const Case cases[] = {
        {"exactly the largest size", platform::registry::LargestRegistryFile, true},
        {"one byte more", platform::registry::LargestRegistryFile + 1, false},
        {"16 GiB", 16ull << 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = registry;
        // The two sizes around the limit are filled with real text, as one of them must load
        // completely. The large one is extended without writing data.
        if (c.size < (1u << 30)) {
            // Comment lines fill the file up to its size.
            while (text.size() < c.size) {
                // A comment line needs two characters, the semicolon and the line end, so when a
                // single byte is left a bare line end fills it; `line - 2` would wrap around
                // there. A full line is 1 + 998 + 1 = 1000 characters.
                const size_t line = std::min<size_t>(1000, c.size - text.size());
                text += line == 1 ? std::string("\n") : ";" + std::string(line - 2, 'x') + "\n";
            }
            WriteHostFile(RegistryFile(), text);
        } else {
            WriteHostFile(RegistryFile(), registry);
            std::filesystem::resize_file(RegistryFile(), c.size);
        }
        ASSERT_EQ(std::filesystem::file_size(RegistryFile()), c.size);
        testing::internal::CaptureStderr();
        HostReloadRegistry();
        const std::string errors = testing::internal::GetCapturedStderr();
        const Stored index = QueryPath(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom7", u"Index");
        if (c.loaded) {
            EXPECT_EQ(index.bytes, (Bytes{7, 0, 0, 0}));
            EXPECT_EQ(errors, "");
            continue;
        }
        EXPECT_EQ(index.status, ERROR_FILE_NOT_FOUND);
        const std::string aside = RegistryFile() + ".corrupt-1";
        // The limit appears here as the words "8 MiB", so a change to LargestRegistryFile needs
        // this text changed too.
        EXPECT_EQ(errors, "forkline: the registry file " + RegistryFile() +
                              " is larger than a registry file may be (" + std::to_string(c.size) +
                              " bytes, at most 8 MiB); moved aside to " + aside +
                              "; starting with an empty registry\n");
        EXPECT_EQ(std::filesystem::file_size(aside), c.size);
        // Removing the file frees the name, so the next case is again moved to ".corrupt-1".
        std::filesystem::remove(aside);
    }
}

// What the next start would refuse to read is never written: the previous file stays, with
// the line of a failed save.
TEST(RegistryFile, ARegistryTooLargeForItsFileKeepsThePreviousFile) {
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom1");
    SetDword(key, u"Index", 1);
    ASSERT_TRUE(HostSaveRegistry());
    const std::string saved = ReadHostFile(RegistryFile());
    const Bytes largest(platform::registry::MaximumValueSize, 0x5A);
    // Each value is accepted on its own, being no larger than the maximum; it is their sum,
    // written out as text, that exceeds the file's limit. The refusal therefore comes from the
    // save and not from setting a value.
    for (const WCHAR* name : {u"a", u"b", u"c"}) {
        ASSERT_EQ(SetBytes(key, name, REG_BINARY, largest), ERROR_SUCCESS);
    }
    RegCloseKey(key);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(HostSaveRegistry());
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadHostFile(RegistryFile()), saved);
    EXPECT_TRUE(Contains(errors, "forkline: cannot save the registry to " + RegistryFile() +
                                     " (it would be "))
        << errors;
    EXPECT_TRUE(Contains(errors, "bytes, more than the 8 MiB a registry file may hold); the "
                                 "previous file is kept\n"))
        << errors;
}
