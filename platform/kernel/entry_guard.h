// No exception crosses the platform's C API. Every exported function is a function-try-block
// whose handler returns the function's failure result through FailedCall:
//
//     WINBASEAPI BOOL WINAPI SetEvent(HANDLE event) try {
//         ...
//     } catch (...) {
//         return platform::kernel::FailedCall(FALSE);
//     }
//
// FailedCall sets the thread's last error to the code for the exception being handled
// (ERROR_NOT_ENOUGH_MEMORY when memory ran out, ERROR_NO_SYSTEM_RESOURCES when the host
// refused a thread or a lock, ERROR_GEN_FAILURE for anything else) and returns the result it
// was given; scripts/check-entry-guards finds an exported function without one.
// Functions that report errors by their result, as the registry's do, return
// ErrorOfCurrentException() instead. Only the ways a thread ends pass through: ExitThread's
// unwinding to the thread's start routine, and the C library's forced unwinding of a thread
// that pthread_exit ends. ExitThread itself, which ends its thread that way, has no handler.
#pragma once

#include <cxxabi.h>

#include <new>
#include <stdexcept>
#include <system_error>

#include <winbase.h>

#include "kernel/thread_exit.h"

namespace platform::kernel {

// Call only inside a handler.
inline DWORD ErrorOfCurrentException() {
    try {
        throw;
    } catch (const ThreadExit&) {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::length_error&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    } catch (const std::system_error&) {
        return ERROR_NO_SYSTEM_RESOURCES;
    } catch (...) {
        return ERROR_GEN_FAILURE;
    }
}

// Call only inside a handler.
template <typename Result> Result FailedCall(Result failure) {
    SetLastError(ErrorOfCurrentException());
    return failure;
}

// Call only inside a handler.
inline void FailedCall() {
    SetLastError(ErrorOfCurrentException());
}

} // namespace platform::kernel
