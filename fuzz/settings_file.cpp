// LoadSettings of the program on arbitrary Settings.dat bytes: the fields the file holds in
// full are taken, the others keep what was there before, and nothing else happens. A save
// afterwards writes the 12-byte file back with what was loaded, and leaves no temporary file.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <windows.h>

#include "app_state.h"
#include "fuzz_check.h"
#include "fuzz_environment.h"
#include "settings_file.h"

namespace {

namespace fs = std::filesystem;

// These two differ from each other, so a field left unread shows up as its own earlier value and
// not as the other field's.
constexpr LONG EarlierInputPort = 0x5A5A5A5A;
constexpr LONG EarlierBaudIndex = -0x2B2B2B2B;

// Where LoadSettings and SaveSettings are expected to find the file: at the top of the device root
// that PrepareFuzzEnvironment made.
fs::path SettingsPath() {
    return fs::path(FuzzDeviceRoot()) / "Settings.dat";
}

// Works out separately what LoadSettings should yield: the four bytes at `offset`, lowest first,
// or `earlier` if fewer than four are there. With 6 input bytes beginning 01 02 00 00, the field
// at 0 is 513, while the one at 4 would need 8 bytes and keeps its earlier value.
LONG FieldAt(const uint8_t* data, size_t size, size_t offset, LONG earlier) {
    if (size < offset + 4) {
        return earlier;
    }
    // The top byte is widened to unsigned first, as a byte of 0x80 or more shifted by 24 does not
    // fit a signed int.
    const uint32_t value = data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16) |
                           (static_cast<uint32_t>(data[offset + 3]) << 24);
    return static_cast<LONG>(value);
}

// The inverse of FieldAt: 513 becomes the bytes 01 02 00 00.
std::string LittleEndian(LONG value) {
    const auto bits = static_cast<uint32_t>(value);
    return std::string{static_cast<char>(bits), static_cast<char>(bits >> 8),
                       static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // The block closes the stream, which flushes the bytes to disk before LoadSettings reads
        // them.
        std::ofstream file(SettingsPath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FuzzCheck(file.good(), "the fuzz input can be written as Settings.dat");
    }
    // `settings` is global and outlives one input, so both fields are reset each time; otherwise a
    // short file would keep values from the input before.
    settings.inputPort = EarlierInputPort;
    settings.baudIndex = EarlierBaudIndex;
    LoadSettings();
    const LONG inputPort = FieldAt(data, size, 0, EarlierInputPort);
    const LONG baudIndex = FieldAt(data, size, 4, EarlierBaudIndex);
    FuzzCheck(settings.inputPort == inputPort, "the input port is the file's first field");
    FuzzCheck(settings.baudIndex == baudIndex, "the baud position is the file's second field");
    // Nothing in this function fills the list, so the mask in the saved file below is expected to
    // be zero.
    FuzzCheck(appState.outputPorts.Count() == 0, "the output mask is not read into the list");

    SaveSettings();
    std::ifstream file(SettingsPath(), std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Comparing the whole content also catches leftovers: a 40-byte input must shrink to 12 bytes.
    FuzzCheck(saved == LittleEndian(inputPort) + LittleEndian(baudIndex) + LittleEndian(0),
              "Settings.dat is saved as 12 bytes: the two fields and an empty mask");
    std::error_code ignored;
    FuzzCheck(!fs::exists(fs::path(FuzzDeviceRoot()) / "Settings.dat.new", ignored),
              "a save leaves no temporary file behind");
    return 0;
}
