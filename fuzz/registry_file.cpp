// The registry file parser: the input becomes <root>/registry.reg and the registry is loaded
// again from it. A file the parser refuses must be moved aside whole, leaving an empty
// registry; a file it accepts must read back through the API and survive a save and a
// reload unchanged.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <host/registry.h>
#include <windows.h>

#include "fuzz_check.h"
#include "fuzz_environment.h"

namespace {

namespace fs = std::filesystem;

// In characters, terminator included. Registry key names have at most 255, so a valid name fits
// with room to spare.
constexpr DWORD NameRoom = 300;
constexpr WCHAR Guard = 0xA5A5;
constexpr BYTE ByteGuard = 0xA5;

struct NamedRoot {
    HKEY key;
    const char* name;
};
// DumpRegistry walks these in order, so both dumps list the trees alike.
const NamedRoot Roots[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                           {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                           {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                           {HKEY_USERS, "HKEY_USERS"}};

fs::path RegistryPath() {
    return fs::path(FuzzDeviceRoot()) / "registry.reg";
}

// The number is predictable because the files set aside for earlier inputs are removed before each
// run.
fs::path FirstAsidePath() {
    return fs::path(FuzzDeviceRoot()) / "registry.reg.corrupt-1";
}

void RemoveRegistryFiles() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(FuzzDeviceRoot(), ignored)) {
        // The prefix also matches the files moved aside, so a copy left by an earlier input cannot
        // pass for the one this input should produce.
        if (entry.path().filename().string().starts_with("registry.reg")) {
            fs::remove(entry.path(), ignored);
        }
    }
}

void WriteFile(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FuzzCheck(file.good(), "the fuzz input can be written as the registry file");
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The value API has no enumeration, so the names read are the quoted texts of the input,
// unescaped, plus the default value. Each byte becomes one character, so a name spelled in
// UTF-8 beyond ASCII is not found; a name that is not there reads as missing in both dumps.
std::vector<std::u16string> CandidateValueNames(std::string_view text) {
    std::vector<std::u16string> names{u""};
    // The cap counts the default value too, so at most 63 quoted names are kept. Each name is
    // queried in each key, and the limit bounds that work.
    for (size_t at = text.find('"'); at != std::string_view::npos && names.size() < 64;
         at = text.find('"', at + 1)) {
        std::u16string name;
        size_t index = at + 1;
        for (; index < text.size() && text[index] != '"' && text[index] != '\n'; ++index) {
            // A backslash takes the next character as it stands, so an escaped quote does not end
            // the name: a\"b reads as a"b.
            if (text[index] == '\\' && index + 1 < text.size()) {
                ++index;
            }
            name.push_back(static_cast<unsigned char>(text[index]));
        }
        // Going on from the closing quote keeps it from being taken as the start of another name.
        // A text without one adds no name, and the search resumes just behind its opening quote.
        if (index < text.size() && text[index] == '"') {
            names.push_back(std::move(name));
            at = index;
        }
    }
    return names;
}

// One value read through RegQueryValueExW: first its size, then with a buffer of exactly that
// size (guards behind it), then with one byte too few.
std::string DumpValue(HKEY key, const std::u16string& name) {
    DWORD type = 0xdeadbeef;
    DWORD size = 0;
    LONG status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    // A missing value adds nothing to the dump, so one that appears or vanishes in the reload
    // makes the dumps differ.
    if (status == ERROR_FILE_NOT_FOUND) {
        return "";
    }
    FuzzCheck(status == ERROR_SUCCESS, "a value's size can be asked for");
    std::vector<BYTE> data(size + 8, ByteGuard);
    DWORD room = size;
    DWORD secondType = 0xdeadbeef;
    status = RegQueryValueExW(key, name.c_str(), nullptr, &secondType, data.data(), &room);
    FuzzCheck(status == ERROR_SUCCESS && room == size && secondType == type,
              "a value reads whole into a buffer of its size");
    for (size_t index = size; index < data.size(); ++index) {
        FuzzCheck(data[index] == ByteGuard, "RegQueryValueExW wrote past the buffer");
    }
    // A value of size 0 has no shorter buffer to try. For size 1 the room offered is 0 with a
    // pointer that is not null, and the answer still has to be ERROR_MORE_DATA.
    if (size > 0) {
        std::vector<BYTE> shortBuffer(size - 1 + 8, ByteGuard);
        DWORD shortRoom = size - 1;
        status =
            RegQueryValueExW(key, name.c_str(), nullptr, nullptr, shortBuffer.data(), &shortRoom);
        FuzzCheck(status == ERROR_MORE_DATA && shortRoom == size,
                  "a value too large for the buffer gives ERROR_MORE_DATA and its size");
        // Starts at the first byte behind the room offered, one earlier than the value's real end.
        for (size_t index = size - 1; index < shortBuffer.size(); ++index) {
            FuzzCheck(shortBuffer[index] == ByteGuard,
                      "RegQueryValueExW wrote past a short buffer");
        }
    }
    // The name goes in as its length and character numbers, so that quotes or line breaks in it
    // cannot blur the dump.
    std::string dump = " value[" + std::to_string(name.size()) + "]:";
    for (char16_t character : name) {
        dump += std::to_string(character) + ",";
    }
    dump += " type " + std::to_string(type) + " data ";
    dump.append(reinterpret_cast<const char*>(data.data()), size);
    return dump + "\n";
}

// Writes the values of a key, then calls itself for each subkey in the order of enumeration. The
// dumps are compared as text, so a reload has to keep that order as well.
std::string DumpKey(HKEY key, const std::string& path, const std::vector<std::u16string>& names,
                    int depth) {
    std::string dump = path + "\n";
    for (const std::u16string& name : names) {
        dump += DumpValue(key, name);
    }
    // The roots count as depth 0, so 64 levels below a root still pass.
    FuzzCheck(depth <= 64, "keys nest no deeper than the registry allows");
    for (DWORD index = 0;; ++index) {
        std::vector<WCHAR> name(NameRoom + 4, Guard);
        // Holds the room on the way in and the name's length without its terminator on the way
        // out, so it is set afresh for each subkey.
        DWORD length = NameRoom;
        const LONG status =
            RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        FuzzCheck(status == ERROR_SUCCESS, "every subkey name fits a buffer of 300 characters");
        FuzzCheck(length < NameRoom && name[length] == 0, "a subkey name is terminated");
        for (size_t at = NameRoom; at < name.size(); ++at) {
            FuzzCheck(name[at] == Guard, "RegEnumKeyExW wrote past the buffer");
        }
        // A name of 5 characters needs room for 6. Offered 5, the call has to fail, report 5 and
        // leave the guards behind the fifth character alone.
        if (length > 0) {
            DWORD tooShort = length;
            std::vector<WCHAR> shortName(length + 4, Guard);
            FuzzCheck(RegEnumKeyExW(key, index, shortName.data(), &tooShort, nullptr, nullptr,
                                    nullptr, nullptr) == ERROR_MORE_DATA &&
                          tooShort == length,
                      "a name without room for its terminator gives ERROR_MORE_DATA");
            for (size_t at = length; at < shortName.size(); ++at) {
                FuzzCheck(shortName[at] == Guard, "RegEnumKeyExW wrote past a short buffer");
            }
        }
        HKEY subkey = nullptr;
        FuzzCheck(RegOpenKeyExW(key, name.data(), 0, KEY_READ, &subkey) == ERROR_SUCCESS,
                  "an enumerated subkey opens by its name");
        std::string subpath = path + "\\";
        // Characters are written as numbers, so AB becomes 65.66. and a dot inside a name cannot
        // be mistaken for a separator.
        for (DWORD at = 0; at < length; ++at) {
            subpath += std::to_string(name[at]) + ".";
        }
        dump += DumpKey(subkey, subpath, names, depth + 1);
        FuzzCheck(RegCloseKey(subkey) == ERROR_SUCCESS, "an opened key closes");
    }
    return dump;
}

std::string DumpRegistry(const std::vector<std::u16string>& names) {
    std::string dump;
    for (const NamedRoot& root : Roots) {
        dump += DumpKey(root.key, root.name, names, 0);
    }
    return dump;
}

// Asking for the first subkey of each root is enough, since without one there are no others. Any
// other answer, an error included, counts as not empty.
bool RegistryIsEmpty() {
    for (const NamedRoot& root : Roots) {
        WCHAR name[NameRoom];
        DWORD length = NameRoom;
        if (RegEnumKeyExW(root.key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_NO_MORE_ITEMS) {
            return false;
        }
    }
    return true;
}

// A change of our own, so that the registry is saved: closing the key that made it saves.
void MarkChanged() {
    HKEY key = nullptr;
    FuzzCheck(RegCreateKeyExW(HKEY_CURRENT_USER, TEXT("FuzzSaveMark"), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS,
              "a key can be created");
    const DWORD mark = 1;
    FuzzCheck(RegSetValueExW(key, TEXT("Mark"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mark),
                             sizeof mark) == ERROR_SUCCESS,
              "a value can be set");
    FuzzCheck(RegCloseKey(key) == ERROR_SUCCESS, "the key closes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RemoveRegistryFiles();
    WriteFile(RegistryPath(), data, size);
    // The registry lives on in the process between inputs, so it has to be loaded again after the
    // file is replaced.
    HostReloadRegistry();

    std::error_code ignored;
    // A refusal shows only by the file being gone from its place, which decides between the two
    // sets of checks.
    if (!fs::exists(RegistryPath(), ignored)) {
        FuzzCheck(fs::exists(FirstAsidePath(), ignored),
                  "a refused registry file is moved aside, not deleted");
        FuzzCheck(ReadFile(FirstAsidePath()) ==
                      std::string(reinterpret_cast<const char*>(data), size),
                  "the file moved aside is the refused file, byte for byte");
        FuzzCheck(RegistryIsEmpty(), "a refused registry file leaves an empty registry");
        return 0;
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::u16string> names = CandidateValueNames(text);
    // Made before the first dump, so that the mark is in both dumps and does not count as a
    // difference.
    MarkChanged();
    FuzzCheck(HostSaveRegistry() == TRUE, "the registry saves");
    // This dump shows the registry as parsed from the input, the later one as parsed from the
    // saved file. Both use the same names, so a difference comes from saving or loading.
    const std::string before = DumpRegistry(names);
    HostReloadRegistry();
    FuzzCheck(fs::exists(RegistryPath(), ignored), "the saved registry file loads again");
    const std::string after = DumpRegistry(names);
    FuzzCheck(before == after, "the registry reads the same after a save and a reload");
    return 0;
}
