/*
 * Checks how single registry values are written, queried, renamed by case and deleted, with exact
 * byte counts and error codes. The tests share a fixture that holds one open device key, and they
 * write through the Win32 calls or thin helpers and then read back the type and raw bytes. Strings
 * are compared as bytes including their terminator, so sizes count two bytes for each UTF-16 unit.
 */
#include "registry_helpers.h"

#include <gtest/gtest.h>

using namespace registry_test;

namespace {

// Each test gets its own handle to the same key path. TearDown closes the handle but deletes
// neither the key nor its values.
class RegistryValues : public testing::Test {
protected:
    void SetUp() override { key_ = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom4"); }
    void TearDown() override { RegCloseKey(key_); }

    HKEY key_ = nullptr;
};

} // namespace

TEST_F(RegistryValues, TheDeviceKeyOfAVirtualPort) {
    const Bytes dll = StringBytes(u"\\forkcom.dll");
    ASSERT_EQ(SetBytes(key_, u"Dll", REG_SZ, dll), ERROR_SUCCESS);
    // The size is in bytes: three letters and the terminator are four UTF-16 units, hence 8. The
    // temporary buffer lives until the call has returned.
    ASSERT_EQ(RegSetValueExW(key_, u"Prefix", 0, REG_SZ, StringBytes(u"COM").data(), 8),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key_, u"Index", 4), ERROR_SUCCESS);

    const Stored prefix = Query(key_, u"Prefix");
    EXPECT_EQ(prefix.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(prefix.bytes, StringBytes(u"COM"));
    EXPECT_EQ(Query(key_, u"Dll").bytes, dll);
    DWORD index = 0;
    DWORD size = sizeof index;
    DWORD type = 0;
    EXPECT_EQ(
        RegQueryValueExW(key_, u"Index", nullptr, &type, reinterpret_cast<BYTE*>(&index), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(index, 4u);
    EXPECT_EQ(size, 4u);
}

TEST_F(RegistryValues, QuerySizesAndBuffersThatAreTooSmall) {
    ASSERT_EQ(SetBytes(key_, u"FriendlyName", REG_SZ, StringBytes(u"COM:4 Forkline")),
              ERROR_SUCCESS);
    DWORD size = 0;
    DWORD type = 0;
    // A null buffer with a size pointer asks only for the length. The text has 14 characters, so
    // with its terminator it needs 15 * 2 = 30 bytes.
    EXPECT_EQ(RegQueryValueExW(key_, u"FriendlyName", nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, 30u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    BYTE buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), 0xAB);
    // One byte too few. The call must report the full 30 bytes needed and leave the 0xAB filling
    // untouched.
    size = 29;
    EXPECT_EQ(RegQueryValueExW(key_, u"FriendlyName", nullptr, &type, buffer, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 30u);
    EXPECT_EQ(buffer[0], 0xAB); // nothing half-copied

    size = 30;
    EXPECT_EQ(RegQueryValueExW(key_, u"FriendlyName", nullptr, nullptr, buffer, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(Bytes(buffer, buffer + 30), StringBytes(u"COM:4 Forkline"));
    // The byte just past the 30 copied ones still holds the filling, so nothing was written beyond
    // the value.
    EXPECT_EQ(buffer[30], 0xAB);

    // A buffer without a size is refused because its capacity is unknown. With neither of them, as
    // in the next call, asking for the type alone succeeds.
    EXPECT_EQ(RegQueryValueExW(key_, u"FriendlyName", nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key_, u"FriendlyName", nullptr, &type, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key_, u"Missing", nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, UnterminatedStringComesBackExactlyAsWritten) {
    // Without the terminator this is 6 bytes, and the query must not add the missing two.
    const Bytes bare = StringBytes(u"COM", false);
    ASSERT_EQ(SetBytes(key_, u"Prefix", REG_SZ, bare), ERROR_SUCCESS);
    EXPECT_EQ(Query(key_, u"Prefix").bytes, bare);
}

TEST_F(RegistryValues, ValueNamesIgnoreCaseAndKeepTheFirstCase) {
    ASSERT_EQ(SetDword(key_, u"Index", 1), ERROR_SUCCESS);
    // Differs from the first name only in case, so it overwrites that value instead of adding a
    // second one. The later delete therefore leaves nothing behind under either spelling.
    ASSERT_EQ(SetDword(key_, u"INDEX", 2), ERROR_SUCCESS);
    const Stored stored = Query(key_, u"index");
    ASSERT_EQ(stored.status, ERROR_SUCCESS);
    EXPECT_EQ(stored.bytes, (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(RegDeleteValueW(key_, u"iNdEx"), ERROR_SUCCESS);
    EXPECT_EQ(Query(key_, u"Index").status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key_, u"Index"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryValues, DefaultValueHasTheEmptyName) {
    // A null name and an empty name mean the same value: it is written through one and read
    // through both.
    ASSERT_EQ(SetBytes(key_, nullptr, REG_SZ, StringBytes(u"default")), ERROR_SUCCESS);
    EXPECT_EQ(Query(key_, u"").bytes, StringBytes(u"default"));
    EXPECT_EQ(Query(key_, nullptr).bytes, StringBytes(u"default"));
}

TEST_F(RegistryValues, AnyTypeAndAnyBytesAreStored) {
    struct Case {
        const WCHAR* name;
        DWORD type;
        Bytes bytes;
    };
    // The type is only a label: it neither limits nor corrects the bytes. Hence a string of one
    // byte, a two-byte DWORD, an empty string and the largest possible type number. The
    // multi-string passes its length of 4 because the constructor would otherwise stop at the
    // first embedded zero.
    const Case cases[] = {
        {u"Binary", REG_BINARY, {0, 1, 2, 0xFF, 0}},
        {u"Multi", REG_MULTI_SZ, StringBytes(std::u16string(u"a\0b\0", 4))},
        {u"Expand", REG_EXPAND_SZ, StringBytes(u"%ROOT%\\x")},
        {u"Empty", REG_SZ, {}},
        {u"Odd", REG_SZ, {0x41}},
        {u"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"Huge type", 0xFFFFFFFFu, {9}},
        {u"Short dword", REG_DWORD, {1, 2}},
    };
    for (const Case& test : cases) {
        ASSERT_EQ(SetBytes(key_, test.name, test.type, test.bytes), ERROR_SUCCESS);
    }
    // Reading starts only after the last write, so a value damaged by a later one would be
    // noticed.
    for (const Case& test : cases) {
        const Stored stored = Query(key_, test.name);
        EXPECT_EQ(stored.type, test.type);
        EXPECT_EQ(stored.bytes, test.bytes);
    }
}

TEST_F(RegistryValues, RefusedWrites) {
    // Null data is an error when the size claims 4 bytes, but with size 0 it stores an empty
    // value.
    EXPECT_EQ(RegSetValueExW(key_, u"x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key_, u"x", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key_, u"line\nbreak", 1), ERROR_INVALID_PARAMETER);
    // 0xD800 is the first half of a surrogate pair with no second half after it, so the name is
    // not valid UTF-16.
    const WCHAR lonely[] = {u'a', 0xD800, 0};
    EXPECT_EQ(SetDword(key_, lonely, 1), ERROR_INVALID_PARAMETER);
    // The longest accepted name has 16383 characters, and the two calls test both sides of that
    // limit.
    EXPECT_EQ(SetDword(key_, std::u16string(16384, u'v').c_str(), 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetDword(key_, std::u16string(16383, u'v').c_str(), 1), ERROR_SUCCESS);
    // 1048577 bytes, one more than 1 MiB. The query afterwards proves that the refused write left
    // no value behind.
    const Bytes tooBig((1 << 20) + 1, 0x5A);
    EXPECT_EQ(SetBytes(key_, u"big", REG_BINARY, tooBig), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Query(key_, u"big").status, ERROR_FILE_NOT_FOUND);
}
