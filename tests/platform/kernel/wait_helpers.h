// Small helpers for kernel tests that need a second thread.
#pragma once

#include <windows.h>

#include "support/eventually.h"

namespace kernel_test {

using testing_support::Eventually;

inline DWORD ElapsedSince(DWORD startTick) {
    return GetTickCount() - startTick;
}

} // namespace kernel_test
