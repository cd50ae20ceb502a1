// Settings.dat: the input port, the baud position and the mask of the output ports, 12 bytes
// little-endian in the root folder of the device.
#pragma once

// Reads the file into `settings`; a missing file or a field it does not hold in full keeps
// the value held before. The output mask is not used.
void LoadSettings();

// Writes `settings` and the mask of `appState.outputPorts`. A save that fails keeps the file
// that was there whole; the file functions tell the user why (a full disk, a read-only
// folder), so nothing is shown here.
void SaveSettings();
