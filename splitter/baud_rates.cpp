/*
 * Turns a list position into a baud rate: 6 gives 9600, while -1 or 15 falls back to 4800.
 */
#include "baud_rates.h"

const DWORD BaudRates[BaudRateCount] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                        19200, 38400, 56000, 57600, 115200, 128000, 256000};

DWORD BaudRateForIndex(LONG index) {
    if (index < 0 || static_cast<size_t>(index) >= BaudRateCount) {
        return CBR_4800;
    }
    return BaudRates[index];
}
