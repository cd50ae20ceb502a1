// Settings.dat: 12 bytes in the device's root folder.
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_state.h"
#include "settings_file.h"
#include "support/temp_folder.h"

namespace {

// The root is read from the environment on each call. FORKLINE_ROOT must be set, since a
// std::string cannot be built from a null pointer.
std::string HostPath(const char* name) {
    return std::string(getenv("FORKLINE_ROOT")) + "/" + name;
}

// A missing file gives an empty vector, just as an empty file does, so an expected value of {}
// below also stands for "no Settings.dat".
std::vector<unsigned char> FileBytes(const char* name) {
    std::ifstream file(HostPath(name), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

void WriteFileBytes(const std::vector<unsigned char>& bytes, const char* name = "Settings.dat") {
    std::ofstream file(HostPath(name), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

namespace fs = std::filesystem;

// The names in the root that saves write before they replace Settings.dat.
std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(getenv("FORKLINE_ROOT"))) {
        const std::string name = entry.path().filename().string();
        // This prefix test takes both the fixed name "Settings.dat.new" and names with a suffix
        // such as "-77-1", but not Settings.dat itself.
        if (name.rfind("Settings.dat.new", 0) == 0) {
            names.push_back(name);
        }
    }
    // Directory iteration has no defined order, so the names are sorted to compare equal to lists
    // that are written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
}

// Moves the modification time into the past. Call it after writing the file, because a write sets
// the time to now again.
void SetAge(const char* name, std::chrono::seconds age) {
    fs::last_write_time(HostPath(name), fs::file_time_type::clock::now() - age);
}

// Builds a whole 12-byte file: two little-endian 32-bit fields and an empty output mask. Each
// value must fit in one byte; (3, 13) gives 03 00 00 00 0D 00 00 00 and four zeros.
std::vector<unsigned char> SettingsBytes(unsigned char inputPort, unsigned char baudIndex) {
    return {inputPort, 0, 0, 0, baudIndex, 0, 0, 0, 0, 0, 0, 0};
}

TEST(SaveSettings, WritesTheInputPortTheBaudPositionAndTheOutputMask) {
    settings.inputPort = 1;
    settings.baudIndex = 4;
    appState.outputPorts.Append(3);
    appState.outputPorts.Append(5);
    SaveSettings();
    // Port p sets bit p + 1 of the mask: port 3 gives 0x10 and port 5 gives 0x40, together 0x50.
    const std::vector<unsigned char> expected = {0x01, 0, 0, 0, 0x04, 0, 0, 0, 0x50, 0, 0, 0};
    EXPECT_EQ(FileBytes("Settings.dat"), expected);
    // Written beside and moved into place: nothing is left behind.
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST(SaveSettings, PortsZeroAndNineSetBitsOneAndTen) {
    appState.outputPorts.Append(9);
    appState.outputPorts.Append(0);
    SaveSettings();
    // The eight 0xFF bytes are the two fields at -1, which this test never sets. Port 0 sets bit 1
    // (0x02) and port 9 sets bit 10 (0x0400), stored low byte first as 02 04; the order of
    // appending does not matter.
    const std::vector<unsigned char> expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                 0xFF, 0xFF, 0x02, 0x04, 0,    0};
    EXPECT_EQ(FileBytes("Settings.dat"), expected);
}

TEST(SaveSettings, ReplacesAnOlderFileWhole) {
    // The old file is longer than 12 bytes and has no zero bytes, so any part of it that survived
    // the save would show in the comparison.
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
    // The bytes count up from 1, so the first field reads 0x04030201 in little-endian order. The
    // lengths sit on both sides of each field's end: 3 bytes hold no whole field, 4 to 7 hold one,
    // 8 or more hold both. A cut-off mask (11) or extra bytes (20) do not spoil the fields.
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
        // Back to the defaults, so a case cannot pass on values that the previous one loaded.
        settings = Settings{};
        LoadSettings();
        EXPECT_EQ(settings.inputPort, c.inputPort);
        EXPECT_EQ(settings.baudIndex, c.baudIndex);
    }
}

// What a save or a load stopped at any step leaves in the root, and what the next start
// makes of it: without Settings.dat it loads the newest whole copy and, before anything is
// written, makes it Settings.dat, so a second stop during the next save still leaves a whole
// copy; a Settings.dat that is there is read as it stands.
TEST(LoadSettings, RecoversWhatAStoppedSaveLeft) {
    struct Planted {
        const char* name;
        std::vector<unsigned char> bytes;
        int ageSeconds;
    };
    struct Case {
        const char* what;
        std::vector<Planted> files;
        LONG inputPort; // loaded; the baud position is the same plus 10
        std::vector<unsigned char> settingsAfter;
        std::vector<std::string> leftoversAfter;
    };
    const std::vector<unsigned char> partial = {9, 0, 0, 0, 19};
    const Case cases[] = {
        {"stopped between removing the file and renaming the new one",
         {{"Settings.dat.new-77-1", SettingsBytes(3, 13), 5}},
         3,
         SettingsBytes(3, 13),
         {}},
        {"the same, from the fixed name of earlier versions",
         {{"Settings.dat.new", SettingsBytes(3, 13), 5}},
         3,
         SettingsBytes(3, 13),
         {}},
        {"an empty file beside a whole leftover is taken as it stands",
         {{"Settings.dat", {}, 1}, {"Settings.dat.new-77-1", SettingsBytes(3, 13), 5}},
         -1,
         {},
         {"Settings.dat.new-77-1"}},
        // A short file was replaced by a day-old leftover: its own fields are the settings.
        {"a short file keeps its fields against an older whole leftover",
         {{"Settings.dat", {1, 0, 0, 0, 11, 0, 0, 0}, 10},
          {"Settings.dat.new-77-1", SettingsBytes(3, 13), 24 * 3600}},
         1,
         {1, 0, 0, 0, 11, 0, 0, 0},
         {}},
        {"two saves stopped before their renames: the newer wins",
         {{"Settings.dat.new-70-1", SettingsBytes(2, 12), 30},
          {"Settings.dat.new-77-1", SettingsBytes(3, 13), 5},
          {"Settings.dat.new-78-1", partial, 1}},
         3,
         SettingsBytes(3, 13),
         {"Settings.dat.new-70-1", "Settings.dat.new-78-1"}},
        {"stopped before removing the file: the saved file stays",
         {{"Settings.dat", SettingsBytes(1, 11), 10},
          {"Settings.dat.new-77-1", SettingsBytes(3, 13), 5}},
         1,
         SettingsBytes(1, 11),
         {"Settings.dat.new-77-1"}},
        {"stopped while writing the new file",
         {{"Settings.dat", SettingsBytes(1, 11), 10}, {"Settings.dat.new-77-1", partial, 5}},
         1,
         SettingsBytes(1, 11),
         {"Settings.dat.new-77-1"}},
        {"only a partial new file",
         {{"Settings.dat.new-77-1", partial, 5}},
         -1,
         {},
         {"Settings.dat.new-77-1"}},
        {"leftovers long older than the file are removed",
         {{"Settings.dat", SettingsBytes(1, 11), 10},
          {"Settings.dat.new-70-1", SettingsBytes(2, 12), 300},
          {"Settings.dat.new-71-1", partial, 300}},
         1,
         SettingsBytes(1, 11),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(getenv("FORKLINE_ROOT"));
        fs::create_directories(getenv("FORKLINE_ROOT"));
        for (const Planted& file : c.files) {
            WriteFileBytes(file.bytes, file.name);
            SetAge(file.name, std::chrono::seconds(file.ageSeconds));
        }
        settings = Settings{};
        LoadSettings();
        EXPECT_EQ(settings.inputPort, c.inputPort);
        EXPECT_EQ(settings.baudIndex, c.inputPort < 0 ? -1 : c.inputPort + 10);
        EXPECT_EQ(FileBytes("Settings.dat"), c.settingsAfter);
        EXPECT_EQ(Leftovers(), c.leftoversAfter);
    }
}

TEST(SaveSettings, WritesUnderANameOfItsOwnThatNothingPlantedBlocks) {
    // A folder at the fixed name of earlier versions and at this process's first name.
    const std::string ownName = "Settings.dat.new-" + std::to_string(getpid()) + "-1";
    // The inner folder makes each planted folder non-empty, so neither a plain remove nor a rename
    // over it can clear it away.
    fs::create_directories(HostPath("Settings.dat.new") + "/inside");
    fs::create_directories(HostPath(ownName.c_str()) + "/inside");
    settings.inputPort = 4;
    settings.baudIndex = 6;
    SaveSettings();
    EXPECT_EQ(FileBytes("Settings.dat"), SettingsBytes(4, 6));
    // Both folders are still there and no other new file is. The fixed name comes first because a
    // string sorts before any longer one that starts with it.
    EXPECT_EQ(Leftovers(), (std::vector<std::string>{"Settings.dat.new", ownName}));
}

// Programs that share a root (separate runtime folders, so both run) save at once, each
// loading after every save as a program starting beside them would: every load finds a
// whole copy, and a whole file is left.
TEST(SaveSettings, ProgramsSharingTheRootNeverLoseTheFile) {
    const int rounds = 400;
    std::vector<pid_t> savers;
    for (const char* value : {"5", "6"}) {
        // Each saver gets a runtime folder of its own under the test's, while the root passed
        // below is the same for both.
        const std::string runtime = std::string(getenv("FORKLINE_RUNTIME")) + "/saver-" + value;
        fs::create_directories(runtime);
        const std::string runtimeSetting = "FORKLINE_RUNTIME=" + runtime;
        const std::string rootSetting = std::string("FORKLINE_ROOT=") + getenv("FORKLINE_ROOT");
        const std::string roundsText = std::to_string(rounds);
        // Each saver is told the other's value too, because a load may rightly find the file the
        // other one has just written.
        const char* other = value[0] == '5' ? "6" : "5";
        char* const arguments[] = {const_cast<char*>(SETTINGS_SAVER),
                                   const_cast<char*>(roundsText.c_str()), const_cast<char*>(value),
                                   const_cast<char*>(other), nullptr};
        // This is the whole environment of the saver; nothing else is inherited from the test. The
        // strings behind both arrays must live until posix_spawn returns.
        char* const environment[] = {const_cast<char*>(rootSetting.c_str()),
                                     const_cast<char*>(runtimeSetting.c_str()), nullptr};
        pid_t saver = 0;
        // posix_spawn returns the error number itself, so 0 is the only success and errno is not
        // consulted.
        ASSERT_EQ(posix_spawn(&saver, SETTINGS_SAVER, nullptr, nullptr, arguments, environment), 0);
        savers.push_back(saver);
    }
    // Waiting starts only after both savers are running; waiting inside the loop above would run
    // them one after the other and nothing would collide.
    for (pid_t saver : savers) {
        int status = 0;
        ASSERT_EQ(waitpid(saver, &status, 0), saver);
        // A saver killed by a signal fails the first half of the condition; one that loaded a
        // foreign or missing input port exits with 1 and fails the second.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const std::vector<unsigned char> bytes = FileBytes("Settings.dat");
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_TRUE(bytes[0] == 5 || bytes[0] == 6) << static_cast<int>(bytes[0]);
    // Whichever save came last was the final round of its saver, so the baud position must be 399,
    // stored as 8F 01. Two bytes are enough for up to 65536 rounds.
    EXPECT_EQ(bytes[4] | (bytes[5] << 8), rounds - 1);
}

// A link as Settings.dat was neither read nor written when it led out of the root, without a
// word, and a save through one inside the root deleted the file it pointed to. The link is
// read where it stays inside, said where it does not, and the save puts the settings in a
// file of their own in its place, leaving what it pointed to alone.
TEST(SaveSettings, ALinkAsTheFileIsReplacedByTheSavedSettings) {
    testing_support::TempFolder outside("forkline-outside");
    const std::string outsideFile = outside.Path() + "/Settings.dat";
    struct Case {
        const char* what;
        std::string target;
        LONG loadedPort; // -1: not read
        const char* said;
    };
    const Case cases[] = {
        {"inside the root", HostPath("profile.dat"), 1, nullptr},
        {"out of the root", outsideFile, -1, "leads out of the device's root folder"},
        {"nowhere", HostPath("gone.dat"), -1, "leads nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(SettingsBytes(1, 11), "profile.dat");
        std::ofstream(outsideFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(SettingsBytes(1, 11).data()), 12);
        fs::remove(HostPath("Settings.dat"));
        fs::create_symlink(c.target, HostPath("Settings.dat"));
        settings = Settings{};
        testing::internal::CaptureStderr();
        LoadSettings();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings.inputPort, c.loadedPort);
        EXPECT_EQ(errors, c.said == nullptr
                              ? std::string()
                              : "forkline: " + HostPath("Settings.dat") +
                                    " is a symbolic link that " + c.said + "; not opened\n");
        settings.inputPort = 4;
        settings.baudIndex = 6;
        SaveSettings();
        EXPECT_FALSE(fs::is_symlink(HostPath("Settings.dat")));
        EXPECT_EQ(FileBytes("Settings.dat"), SettingsBytes(4, 6));
        EXPECT_EQ(FileBytes("profile.dat"), SettingsBytes(1, 11));
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
    std::ifstream kept(outsideFile, std::ios::binary);
    EXPECT_EQ(std::vector<unsigned char>(std::istreambuf_iterator<char>(kept), {}),
              SettingsBytes(1, 11));
}

// A folder in Settings.dat's place keeps every save from replacing it; each save left its
// new file behind, one more at every end.
TEST(SaveSettings, AFolderInThePlaceOfTheFileLeavesNothingBehind) {
    fs::create_directories(HostPath("Settings.dat") + "/inside");
    for (int save = 0; save < 3; ++save) {
        settings.inputPort = save;
        SaveSettings();
    }
    EXPECT_TRUE(fs::is_directory(HostPath("Settings.dat")));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST(LoadSettings, PrefersTheSavedFileToALeftoverNewOne) {
    WriteFileBytes({0x01, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0});
    // The leftover is whole and written later than Settings.dat, so a choice by age alone would
    // load 3 and 6.
    WriteFileBytes({0x03, 0, 0, 0, 0x06, 0, 0, 0, 0, 0, 0, 0}, "Settings.dat.new");
    LoadSettings();
    EXPECT_EQ(settings.inputPort, 1);
    EXPECT_EQ(settings.baudIndex, 4);
}

TEST(LoadSettings, NeverRebuildsTheOutputList) {
    // The mask 0x50 stands for ports 3 and 5, yet loading leaves the list of output ports empty
    // and takes only the two fields before it.
    WriteFileBytes({0x01, 0, 0, 0, 0x04, 0, 0, 0, 0x50, 0, 0, 0});
    LoadSettings();
    EXPECT_EQ(settings.inputPort, 1);
    EXPECT_EQ(settings.baudIndex, 4);
    EXPECT_TRUE(appState.outputPorts.IsEmpty());
}

} // namespace
