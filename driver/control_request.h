// The buffers of one control request and the checks the requests make on them.
#pragma once

#include <cstring>

#include <windows.h>

struct ControlRequest {
    PBYTE input;
    DWORD inputLength;
    PBYTE output;
    DWORD outputLength;
    PDWORD outputCount;

    bool HasInput(DWORD size) const { return input != nullptr && inputLength >= size; }
    bool HasOutput(DWORD size) const {
        return output != nullptr && outputCount != nullptr && outputLength >= size;
    }

    // The input record, copied as bytes: the caller's buffer need not be aligned.
    template <typename Record> Record InputRecord() const {
        Record record;
        std::memcpy(&record, input, sizeof(Record));
        return record;
    }
    template <typename Record> void WriteOutput(const Record& record) const {
        std::memcpy(output, &record, sizeof(Record));
        *outputCount = sizeof(Record);
    }
};

// What a request leaves for the caller: its result, and the last-error code to set.
struct ControlOutcome {
    BOOL succeeded;
    bool setsLastError;
    DWORD lastError;

    static ControlOutcome Success() { return {TRUE, false, 0}; }
    static ControlOutcome Failure(DWORD error) { return {FALSE, true, error}; }
    static ControlOutcome FailureKeepingLastError() { return {FALSE, false, 0}; }
};
