// Kernel services: handles, events, waits, threads, critical sections, named mutexes,
// last error, tick count, the local heap, debug output and modules.
#pragma once

#include "windef.h"
#include "winerror.h"

#ifndef RC_INVOKED
// The program's entry point: defined by the program, called by the host's main().
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// Handles
WINBASEAPI BOOL WINAPI CloseHandle(HANDLE object);

// Last error and time
WINBASEAPI DWORD WINAPI GetLastError(void);
WINBASEAPI void WINAPI SetLastError(DWORD errorCode);
WINBASEAPI DWORD WINAPI GetTickCount(void);
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
#endif

// Events
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3

#ifndef RC_INVOKED
WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                      BOOL initialState, LPCWSTR name);
WINBASEAPI BOOL WINAPI EventModify(HANDLE event, DWORD function);
WINBASEAPI BOOL WINAPI SetEvent(HANDLE event);
WINBASEAPI BOOL WINAPI ResetEvent(HANDLE event);
WINBASEAPI BOOL WINAPI PulseEvent(HANDLE event);
#endif

// Waits
#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu

#ifndef RC_INVOKED
WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);
WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                               DWORD milliseconds);
#endif

// Threads
#define STILL_ACTIVE 259u
#define CREATE_SUSPENDED 0x00000004u
#ifndef RC_INVOKED
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID parameter);

WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize,
                                      LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                                      DWORD creationFlags, LPDWORD threadId);
WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
WINBASEAPI __attribute__((noreturn)) void WINAPI ExitThread(DWORD exitCode);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);

// Critical sections (recursive). The record is opaque; its storage lives inside it so
// that it can be embedded in other records as on the device.
typedef struct _CRITICAL_SECTION {
    alignas(8) BYTE opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);

// Named mutexes (shared by the processes of one user)
WINBASEAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                                      LPCWSTR name);
WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE mutex);
#endif

// Local heap
#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)

#ifndef RC_INVOKED
WINBASEAPI HLOCAL WINAPI LocalAlloc(UINT flags, UINT bytes);
WINBASEAPI HLOCAL WINAPI LocalReAlloc(HLOCAL memory, UINT bytes, UINT flags);
WINBASEAPI HLOCAL WINAPI LocalFree(HLOCAL memory);
WINBASEAPI UINT WINAPI LocalSize(HLOCAL memory);

// Debugging
WINBASEAPI void WINAPI OutputDebugStringW(LPCWSTR text);
WINBASEAPI void WINAPI DebugBreak(void);
#endif

// Modules
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3
#ifndef RC_INVOKED
typedef INT_PTR(WINAPI* FARPROC)(void);
typedef BOOL(WINAPI* PDLL_ENTRY)(HANDLE module, DWORD reason, LPVOID reserved);

WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR fileName);
WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE module);
WINBASEAPI FARPROC WINAPI GetProcAddressW(HMODULE module, LPCWSTR procName);
WINBASEAPI BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);
WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
#endif
#define GetProcAddress GetProcAddressW
