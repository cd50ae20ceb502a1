#include "settings_file.h"

#include <stdio.h>

#include <windows.h>

#include "app_state.h"

namespace {

const WCHAR SettingsFileName[] = TEXT("Settings.dat");
// A save writes its file in full under a name of its own, "Settings.dat.new-PID-N", before
// it replaces Settings.dat; a save that stopped part way leaves that file behind.
const WCHAR LeftoverPattern[] = TEXT("Settings.dat.new*");
const size_t FieldSize = 4;
const DWORD WholeFileSize = 3 * FieldSize;
const size_t NameLength = 64;

// A save takes milliseconds: a leftover older than the settings file by this much (in the
// file times' 100 ns steps, here one minute) belongs to no save that is still going on.
const ULONGLONG StaleLeftoverAge = 60ull * 10000000ull;

// Rounds of "write a new file, then replace" before a save gives up; another program that
// shares the folder may replace the file or take the new one in between.
const int MostSaveRounds = 8;
const DWORD MostNameTries = 100;
// Looks a load takes, a short pause apart, while other programs' saves move the file under
// it (about a tenth of a second in all); an empty folder is looked at twice.
const int MostLoadRounds = 20;
const DWORD LoadRetryPauseMs = 5;
const int MostEmptyLooks = 2;

struct FoundFile {
    BOOL found;
    DWORD size;
    ULONGLONG writeTime;
    WCHAR name[NameLength];
};

// Port n sets bit n + 1; a shift past the word sets nothing.
DWORD OutputMask(const PortList& outputs) {
    DWORD mask = 0;
    for (size_t position = 0; position < outputs.Count(); ++position) {
        unsigned bit = outputs.At(position) + 1u;
        if (bit < 32) {
            mask |= 1u << bit;
        }
    }
    return mask;
}

void ReadField(FILE* file, LONG& field) {
    BYTE bytes[FieldSize];
    if (fread(bytes, 1, FieldSize, file) != FieldSize) {
        return;
    }
    DWORD value =
        bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<DWORD>(bytes[3]) << 24);
    field = static_cast<LONG>(value);
}

void PutField(BYTE* bytes, DWORD value) {
    bytes[0] = static_cast<BYTE>(value);
    bytes[1] = static_cast<BYTE>(value >> 8);
    bytes[2] = static_cast<BYTE>(value >> 16);
    bytes[3] = static_cast<BYTE>(value >> 24);
}

FoundFile NoFile() {
    FoundFile none = {FALSE, 0, 0, {0}};
    return none;
}

FoundFile FileOf(const WIN32_FIND_DATAW& data) {
    FoundFile file = NoFile();
    if (wcslen(data.cFileName) >= NameLength) {
        return file;
    }
    file.found = TRUE;
    // A folder, or a file the device cannot open, holds no settings: size 0.
    bool plainFile =
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) == 0;
    file.size = !plainFile ? 0 : (data.nFileSizeHigh != 0 ? MAXDWORD : data.nFileSizeLow);
    file.writeTime = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
    wcscpy(file.name, data.cFileName);
    return file;
}

FoundFile FindSettingsFile() {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(SettingsFileName, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return NoFile();
    }
    FindClose(search);
    return FileOf(data);
}

// The newest leftover that a save wrote in full; `any` tells whether there is any leftover.
FoundFile FindNewestWholeLeftover(BOOL& any) {
    FoundFile newest = NoFile();
    any = FALSE;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(LeftoverPattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return newest;
    }
    do {
        FoundFile leftover = FileOf(data);
        any = any || leftover.found;
        if (leftover.found && leftover.size == WholeFileSize &&
            (!newest.found || leftover.writeTime > newest.writeTime)) {
            newest = leftover;
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return newest;
}

// Leftovers of saves that ended long before the settings file was last written.
void DeleteStaleLeftovers(ULONGLONG settingsWriteTime) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(LeftoverPattern, &data);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        FoundFile leftover = FileOf(data);
        if (leftover.found && leftover.writeTime + StaleLeftoverAge < settingsWriteTime) {
            DeleteFileW(leftover.name);
        }
    } while (FindNextFileW(search, &data));
    FindClose(search);
}

enum Recovery { SettingsToRead, NoSettings, SaveUnderWay };

// Before anything is written, brings a save that stopped part way to an end, so that there
// is always one whole copy: when Settings.dat is missing (a save was stopped between removing
// it and renaming its new file), the newest whole leftover becomes Settings.dat. A
// Settings.dat that is there stays, however short: a save never truncates it, so a short one
// is what its writer left, and the fields it holds in full are the settings; a leftover
// beside it is a save that stopped before it replaced anything, or one that another program
// is making right now.
// Stores in `readName` the file to read: Settings.dat, or the leftover when it cannot be
// renamed. SaveUnderWay: neither is there, but a new file is, which another program may be
// about to rename.
Recovery RecoverLeftoverSave(WCHAR* readName) {
    FoundFile settingsFile = FindSettingsFile();
    FoundFile leftover = NoFile();
    BOOL anyLeftover = FALSE;
    if (!settingsFile.found) {
        leftover = FindNewestWholeLeftover(anyLeftover);
        if (leftover.found) {
            MoveFileW(leftover.name, SettingsFileName);
        }
        // Also when the listing found nothing: another program's save may have renamed its
        // file while the folder was listed.
        settingsFile = FindSettingsFile();
    }
    if (settingsFile.found) {
        DeleteStaleLeftovers(settingsFile.writeTime);
        wcscpy(readName, SettingsFileName);
        return SettingsToRead;
    }
    if (leftover.found) {
        wcscpy(readName, leftover.name);
        return SettingsToRead;
    }
    return anyLeftover ? SaveUnderWay : NoSettings;
}

bool NameIsFree(const WCHAR* name) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(name, &data);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return false;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Writes the whole file under a name no other save uses, stored in `name`. On failure
// nothing is left behind.
bool WriteNewFile(const BYTE* bytes, WCHAR* name) {
    static DWORD saveNumber = 0;
    DWORD tries = 0;
    do {
        ++saveNumber;
        swprintf(name, NameLength, TEXT("Settings.dat.new-%u-%u"), GetCurrentProcessId(),
                 saveNumber);
        if (++tries > MostNameTries) {
            return false;
        }
    } while (!NameIsFree(name));
    FILE* file = _wfopen(name, TEXT("wb"));
    if (file == nullptr) {
        return false;
    }
    bool written = fwrite(bytes, 1, WholeFileSize, file) == WholeFileSize;
    bool closed = fclose(file) == 0;
    if (!written || !closed) {
        DeleteFileW(name);
        return false;
    }
    return true;
}

enum ReplaceOutcome { Replaced, NewFileGone, NotReplaced };

// Replaces Settings.dat by the new file. The platform's rename never replaces a file, so the
// old one goes first; another program's save may put its file back in between, which is
// then replaced in turn.
ReplaceOutcome ReplaceSettingsFile(const WCHAR* newName) {
    for (int round = 0; round < MostSaveRounds; ++round) {
        DeleteFileW(SettingsFileName);
        if (MoveFileW(newName, SettingsFileName)) {
            return Replaced;
        }
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            return NewFileGone; // a starting program took it for a leftover
        }
        if (error != ERROR_ALREADY_EXISTS) {
            return NotReplaced;
        }
    }
    return NotReplaced;
}

} // namespace

void LoadSettings() {
    // A program that shares the folder may replace the file between the look and the open,
    // or while the folder is listed; then it is looked for again. An empty folder is looked
    // at twice for the same reason.
    int emptyLooks = 0;
    for (int round = 0; round < MostLoadRounds; ++round) {
        if (round > 0) {
            Sleep(LoadRetryPauseMs);
        }
        WCHAR readName[NameLength];
        Recovery recovery = RecoverLeftoverSave(readName);
        if (recovery == NoSettings && ++emptyLooks == MostEmptyLooks) {
            return;
        }
        if (recovery != SettingsToRead) {
            continue;
        }
        FILE* file = _wfopen(readName, TEXT("rb"));
        if (file != nullptr) {
            ReadField(file, settings.inputPort);
            ReadField(file, settings.baudIndex);
            // The third field, the output mask, is not used: the output list starts empty.
            fclose(file);
            return;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return;
        }
    }
}

void SaveSettings() {
    BYTE bytes[WholeFileSize];
    PutField(bytes, static_cast<DWORD>(settings.inputPort));
    PutField(bytes + FieldSize, static_cast<DWORD>(settings.baudIndex));
    PutField(bytes + 2 * FieldSize, OutputMask(appState.outputPorts));
    // Written in full beside the old file before the old one goes, so a crash while saving
    // never leaves a truncated file: at worst only the new file is left, and LoadSettings
    // takes it.
    for (int round = 0; round < MostSaveRounds; ++round) {
        WCHAR newName[NameLength];
        if (!WriteNewFile(bytes, newName)) {
            return;
        }
        ReplaceOutcome outcome = ReplaceSettingsFile(newName);
        if (outcome == NotReplaced && FindSettingsFile().found) {
            // Something that is not this save's stays in the way (a folder): the next load
            // reads what is there, so the new file would only be left behind for good.
            DeleteFileW(newName);
        }
        if (outcome != NewFileGone) {
            return;
        }
    }
}
