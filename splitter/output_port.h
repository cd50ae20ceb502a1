// One activated virtual output port of a relay run.
#pragma once

#include <windows.h>

#include "serial.h"

struct OutputPort {
    CSerial serial;
    // What ActivateDeviceEx returned; released only by the teardown's DeactivateDevice,
    // never by destroying the record.
    HANDLE deviceHandle;
    WCHAR name[10];
    BYTE portNumber;
};
