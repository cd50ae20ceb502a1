// Settings.dat: 12 bytes in the device's root folder.
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_state.h"
#include "settings_file.h"

namespace {

std::string HostPath(const char* name) {
    return std::string(getenv("FORKLINE_ROOT")) + "/" + name;
}

std::vector<unsigned char> FileBytes(const char* name) {
    std::ifstream file(HostPath(name), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

void WriteFileBytes(const std::vector<unsigned char>& bytes, const char* name = "Settings.dat") {
    std::ofstream file(HostPath(name), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const char* name) {
    return std::ifstream(HostPath(name)).good();
}

TEST(SaveSettings, WritesTheInputPortTheBaudPositionAndTheOutputMask) {
    settings.inputPort = 1;
    settings.baudIndex = 4;
    appState.outputPorts.Append(3);
    appState.outputPorts.Append(5);
    SaveSettings();
    const std::vector<unsigned char> expected = {0x01, 0, 0, 0, 0x04, 0, 0, 0, 0x50, 0, 0, 0};
    EXPECT_EQ(FileBytes("Settings.dat"), expected);
    // Written beside and moved into place: nothing is left behind.
    EXPECT_FALSE(FileExists("Settings.dat.new"));
}

TEST(SaveSettings, PortsZeroAndNineSetBitsOneAndTen) {
    appState.outputPorts.Append(9);
    appState.outputPorts.Append(0);
    SaveSettings();
    const std::vector<unsigned char> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0x02, 0x04, 0,    0};
    EXPECT_EQ(FileBytes("Settings.dat"), expected);
}

TEST(SaveSettings, ReplacesAnOlderFileWhole) {
    WriteFileBytes(std::vector<unsigned char>(40, 0x33));
    settings.inputPort = 2;
    settings.baudIndex = 12;
    SaveSettings();
    const std::vector<unsigned char> expected = {0x02, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(FileBytes("Settings.dat"), expected);
}

TEST(LoadSettings, MissingFileKeepsTheDefaults) {
    LoadSettings();
    EXPECT_EQ(settings.inputPort, -1);
    EXPECT_EQ(settings.baudIndex, -1);
}

TEST(LoadSettings, TakesTheFieldsAFileHoldsInFull) {
    struct Case {
        size_t length;
        LONG inputPort;
        LONG baudIndex;
    };
    const Case cases[] = {{0, -1, -1},
                          {3, -1, -1},
                          {4, 0x04030201, -1},
                          {7, 0x04030201, -1},
                          {8, 0x04030201, 0x08070605},
                          {11, 0x04030201, 0x08070605},
                          {12, 0x04030201, 0x08070605},
                          {20, 0x04030201, 0x08070605}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<unsigned char> bytes(c.length);
        for (size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<unsigned char>(i + 1);
        }
        WriteFileBytes(bytes);
        settings = Settings{};
        LoadSettings();
        EXPECT_EQ(settings.inputPort, c.inputPort);
        EXPECT_EQ(settings.baudIndex, c.baudIndex);
    }
}

TEST(LoadSettings, TakesTheNewFileOfASaveThatStoppedBeforeItsRename) {
    WriteFileBytes({0x03, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0}, "Settings.dat.new");
    LoadSettings();
    EXPECT_EQ(settings.inputPort, 3);
    EXPECT_EQ(settings.baudIndex, 6);
}

TEST(LoadSettings, PrefersTheSavedFileToALeftoverNewOne) {
    WriteFileBytes({0x01, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0});
    WriteFileBytes({0x03, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0}, "Settings.dat.new");
    LoadSettings();
    EXPECT_EQ(settings.inputPort, 1);
    EXPECT_EQ(settings.baudIndex, 4);
}

TEST(LoadSettings, NeverRebuildsTheOutputList) {
    WriteFileBytes({0x01, 0, 0, 0, 0x04, 0, 0, 0, 0x50, 0, 0, 0});
    LoadSettings();
    EXPECT_EQ(settings.inputPort, 1);
    EXPECT_EQ(settings.baudIndex, 4);
    EXPECT_TRUE(appState.outputPorts.IsEmpty());
}

} // namespace
