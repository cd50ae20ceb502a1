// The four lists of the main dialog: built-in input ports (1002), baud rates (1004), free
// virtual ports (1007) and chosen outputs (1006). Each operation changes a control and its
// PortList together, so position i of both always names the same port.
#pragma once

#include <windows.h>

void EnumerateInputPorts(HWND dialog);
void FillInputPorts(HWND dialog);
void FillBaudRates(HWND dialog);
void FillCandidatePorts(HWND dialog);
void AddOutputPort(HWND dialog);
void DeleteOutputPort(HWND dialog);
