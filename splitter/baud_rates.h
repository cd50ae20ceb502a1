// The baud rates the user picks from, by position; Settings.baudIndex stores the position.
#pragma once

#include <stddef.h>

#include <windows.h>

const size_t BaudRateCount = 15;
extern const DWORD BaudRates[BaudRateCount];

// The rate at a position of the list; any other position gives 4800.
DWORD BaudRateForIndex(LONG index);
