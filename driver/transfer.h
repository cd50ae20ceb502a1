// What COM_Read and COM_Write share: the checks before a transfer and the way it reports
// its outcome.
#pragma once

#include "device_context.h"

enum class TransferKind { Read, Write };

// Checks the arguments of a read or a write and takes the device's lock for it; a second
// call of the same kind while one is in its wait is refused. Returns the context with the
// lock held, or null with the call's result in `refused`: 0 for a count of 0, otherwise
// FailedTransfer with the reason in the thread's last error.
OpenContext* BeginTransfer(DWORD_PTR handle, LPCVOID buffer, DWORD count, TransferKind kind,
                           DWORD& refused);

// The last error of an outcome that leaves the one the platform's calls set.
inline constexpr DWORD KeepLastError = MAXDWORD;

struct TransferOutcome {
    DWORD result;
    DWORD lastError; // or KeepLastError
};

// Sets the outcome's last error, if it has one, and returns its result.
DWORD ReportTransfer(const TransferOutcome& outcome);
