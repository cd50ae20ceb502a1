#include "settings_file.h"

#include <stdio.h>

#include <windows.h>

#include "app_state.h"

namespace {

const WCHAR SettingsFileName[] = TEXT("Settings.dat");
const WCHAR NewSettingsFileName[] = TEXT("Settings.dat.new");
const size_t FieldSize = 4;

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

bool WriteField(FILE* file, DWORD value) {
    BYTE bytes[FieldSize] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                             static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return fwrite(bytes, 1, FieldSize, file) == FieldSize;
}

} // namespace

void LoadSettings() {
    FILE* file = _wfopen(SettingsFileName, TEXT("rb"));
    if (file == nullptr) {
        // A save that stopped between removing the old file and renaming the new one.
        file = _wfopen(NewSettingsFileName, TEXT("rb"));
    }
    if (file == nullptr) {
        return;
    }
    ReadField(file, settings.inputPort);
    ReadField(file, settings.baudIndex);
    // The third field, the output mask, is not used: the output list starts empty.
    fclose(file);
}

void SaveSettings() {
    // Written in full beside the old file before the old one goes, so a crash while saving
    // never leaves a truncated file: at worst only the new file is left, and LoadSettings
    // takes it. (A rename on the device does not replace an existing file.)
    FILE* file = _wfopen(NewSettingsFileName, TEXT("wb"));
    if (file == nullptr) {
        return;
    }
    bool written = WriteField(file, static_cast<DWORD>(settings.inputPort)) &&
                   WriteField(file, static_cast<DWORD>(settings.baudIndex)) &&
                   WriteField(file, OutputMask(appState.outputPorts));
    bool closed = fclose(file) == 0;
    if (!written || !closed) {
        DeleteFileW(NewSettingsFileName);
        return;
    }
    DeleteFileW(SettingsFileName);
    MoveFileW(NewSettingsFileName, SettingsFileName);
}
