/*
 * Fills the main dialog's boxes and moves ports between the candidate box and the output list.
 * Drivers in the registry whose prefix is COM become input ports; the numbers 0 to 9 not among
 * them are registered and probed, and those that pass become candidates. Adding and deleting then
 * carry a port from one list to the other, so control and list must change in the same call.
 */
#include "port_lists.h"

#include <stdio.h>
#include <string.h>

#include "app_state.h"
#include "baud_rates.h"
#include "resource.h"
#include "virtual_port.h"

namespace {

// A registry key name has at most 255 characters, which leaves room for the terminator.
const DWORD KeyNameSize = 256;
// 256 bytes: at most 127 characters and the terminator.
const DWORD ValueTextSize = 128;
// An entry made of a subkey name and a port is cut to 79 characters.
const size_t EntryTextSize = 80;
const DWORD LastVirtualPort = 9;

// Reads a text value, terminated inside the buffer whatever was stored. A text that leaves
// no room for the terminator counts as unreadable.
bool ReadTextValue(HKEY key, LPCWSTR name, WCHAR* buffer, DWORD capacity) {
    // The registry counts in bytes: 128 characters of two bytes give 256.
    DWORD size = capacity * sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD characters = size / sizeof(WCHAR);
    if (characters > capacity) {
        return false;
    }
    // "COM" stored with its terminator is 8 bytes, so characters is 4 and buffer[3] is already 0.
    // Stored without it, the size is 6 bytes, characters is 3, and the code below writes
    // buffer[3].
    if (characters > 0 && buffer[characters - 1] == 0) {
        return true;
    }
    if (characters == capacity) {
        return false;
    }
    // An empty value has size 0, so this makes it an empty string.
    buffer[characters] = 0;
    return true;
}

// A stored value longer than four bytes does not fit and counts as a failure.
bool ReadNumberValue(HKEY key, LPCWSTR name, DWORD& number) {
    number = 0;
    DWORD size = sizeof(number);
    return RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) ==
           ERROR_SUCCESS;
}

void AddInputPort(HWND dialog, HKEY builtIn, const WCHAR* subkeyName) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(builtIn, subkeyName, 0, 0, &key) != ERROR_SUCCESS) {
        return;
    }
    WCHAR prefix[ValueTextSize];
    WCHAR friendlyName[ValueTextSize];
    DWORD index = 0;
    // The comparison is exact, so a prefix in another case is passed over like a missing one.
    if (!ReadTextValue(key, TEXT("Prefix"), prefix, ValueTextSize) ||
        wcscmp(prefix, TEXT("COM")) != 0) {
        RegCloseKey(key);
        return;
    }
    bool named = ReadTextValue(key, TEXT("FriendlyName"), friendlyName, ValueTextSize);
    // The index is read before anything is added, so a driver without one enters neither the list
    // nor the box.
    if (!ReadNumberValue(key, TEXT("Index"), index)) {
        RegCloseKey(key);
        return;
    }
    appState.inputPorts.Append(static_cast<BYTE>(index));
    WCHAR entry[EntryTextSize];
    const WCHAR* text = friendlyName;
    if (named) {
        OutputDebugStringW(friendlyName);
        OutputDebugStringW(TEXT("\n"));
    } else {
        // Without a friendly name, a subkey "Serial" with index 1 gives "Serial COM1:".
        swprintf(entry, EntryTextSize, TEXT("%s COM%d:"), subkeyName, static_cast<int>(index));
        text = entry;
    }
    // The text goes to the end of the box only while the box is unsorted; sorting it would break
    // the match with the positions in inputPorts.
    SendDlgItemMessageW(dialog, IDC_INPUT_PORT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    RegCloseKey(key);
}

void AppendPortEntry(HWND dialog, int control, UINT message, BYTE port) {
    WCHAR text[VirtualPortTextSize];
    FormatPortName(text, VirtualPortTextSize, port);
    SendDlgItemMessageW(dialog, control, message, 0, reinterpret_cast<LPARAM>(text));
}

// The selected position of a control when it names an entry of its list, else -1.
LRESULT SelectedPosition(HWND dialog, int control, UINT countMessage, UINT selectionMessage,
                         const PortList& list) {
    LRESULT count = SendDlgItemMessageW(dialog, control, countMessage, 0, 0);
    LRESULT selected = SendDlgItemMessageW(dialog, control, selectionMessage, 0, 0);
    // With nothing selected the control answers -1. The bound on the list keeps At and RemoveAt
    // within range even if the control held more entries than the list.
    if (count <= 0 || selected < 0 || static_cast<size_t>(selected) >= list.Count()) {
        return -1;
    }
    return selected;
}

} // namespace

void EnumerateInputPorts(HWND dialog) {
    HKEY builtIn = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("\\Drivers\\BuiltIn"), 0, 0, &builtIn) !=
        ERROR_SUCCESS) {
        return;
    }
    for (DWORD index = 0;; ++index) {
        WCHAR name[KeyNameSize];
        // Set anew in each round, because RegEnumKeyExW overwrites it with the length of the name
        // it found.
        DWORD nameLength = KeyNameSize;
        if (RegEnumKeyExW(builtIn, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            // The end of the subkeys arrives here as a failure too, so it is the normal way out of
            // the loop.
            break;
        }
        name[KeyNameSize - 1] = 0;
        AddInputPort(dialog, builtIn, name);
    }
    RegCloseKey(builtIn);
}

void FillInputPorts(HWND dialog) {
    EnumerateInputPorts(dialog);
    if (settings.inputPort < 0) {
        return;
    }
    for (size_t position = 0; position < appState.inputPorts.Count(); ++position) {
        // The setting holds a port number, not a position: with ports 1 and 7 listed, a saved 7
        // selects position 1. A saved port no longer present selects nothing.
        if (appState.inputPorts.At(position) == settings.inputPort) {
            SendDlgItemMessageW(dialog, IDC_INPUT_PORT, CB_SETCURSEL, position, 0);
            return;
        }
    }
}

void FillBaudRates(HWND dialog) {
    for (DWORD rate : BaudRates) {
        // The largest DWORD has ten digits, so 16 characters suffice.
        WCHAR text[16];
        swprintf(text, 16, TEXT("%u"), rate);
        SendDlgItemMessageW(dialog, IDC_BAUD_RATE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // The setting is a position in BaudRates, so reordering that table changes what a saved value
    // means.
    if (settings.baudIndex >= 0) {
        SendDlgItemMessageW(dialog, IDC_BAUD_RATE, CB_SETCURSEL,
                            static_cast<WPARAM>(settings.baudIndex), 0);
    }
}

void FillCandidatePorts(HWND dialog) {
    for (DWORD port = 0; port <= LastVirtualPort; ++port) {
        // A built-in driver already uses that port number.
        if (appState.inputPorts.Contains(static_cast<BYTE>(port))) {
            continue;
        }
        RegisterVirtualPort(static_cast<LONG>(port));
        // A port that fails the probe enters neither the box nor the list.
        if (ProbeVirtualPort(static_cast<LONG>(port))) {
            AppendPortEntry(dialog, IDC_CANDIDATE_PORT, CB_ADDSTRING, static_cast<BYTE>(port));
            appState.candidatePorts.Append(static_cast<BYTE>(port));
        }
    }
}

void AddOutputPort(HWND dialog) {
    LRESULT selected = SelectedPosition(dialog, IDC_CANDIDATE_PORT, CB_GETCOUNT, CB_GETCURSEL,
                                        appState.candidatePorts);
    if (selected < 0) {
        return;
    }
    BYTE port = appState.candidatePorts.At(static_cast<size_t>(selected));
    // Probed again, since the first probe dates from the filling of the box; on failure the port
    // stays a candidate.
    if (!ProbeVirtualPort(port)) {
        return;
    }
    SendDlgItemMessageW(dialog, IDC_CANDIDATE_PORT, CB_DELETESTRING, static_cast<WPARAM>(selected),
                        0);
    // Clears the edit field too, so the moved port's name does not stay on show.
    SetDlgItemTextW(dialog, IDC_CANDIDATE_PORT, TEXT(""));
    appState.outputPorts.Append(port);
    AppendPortEntry(dialog, IDC_OUTPUT_LIST, LB_ADDSTRING, port);
    appState.candidatePorts.RemoveAt(static_cast<size_t>(selected));
}

void DeleteOutputPort(HWND dialog) {
    LRESULT selected =
        SelectedPosition(dialog, IDC_OUTPUT_LIST, LB_GETCOUNT, LB_GETCURSEL, appState.outputPorts);
    if (selected < 0) {
        return;
    }
    SendDlgItemMessageW(dialog, IDC_OUTPUT_LIST, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
    // Read before RemoveAt, which shifts later ports down into this position.
    BYTE port = appState.outputPorts.At(static_cast<size_t>(selected));
    // Back to the end of the candidates, not to its place in number order.
    appState.candidatePorts.Append(port);
    AppendPortEntry(dialog, IDC_CANDIDATE_PORT, CB_ADDSTRING, port);
    appState.outputPorts.RemoveAt(static_cast<size_t>(selected));
}
