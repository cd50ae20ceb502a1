// "incomplete": a driver that exports every COM_ entry point but COM_IOControl, which the
// device manager must refuse to activate.
#include <windows.h>

extern "C" {

__attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR, LPCVOID) {
    return 1;
}
__attribute__((visibility("default"))) BOOL COM_Deinit(DWORD_PTR) {
    return TRUE;
}
__attribute__((visibility("default"))) DWORD_PTR COM_Open(DWORD_PTR, DWORD, DWORD) {
    return 1;
}
__attribute__((visibility("default"))) BOOL COM_Close(DWORD_PTR) {
    return TRUE;
}
__attribute__((visibility("default"))) DWORD COM_Read(DWORD_PTR, LPVOID, DWORD) {
    return 0;
}
__attribute__((visibility("default"))) DWORD COM_Write(DWORD_PTR, LPCVOID, DWORD count) {
    return count;
}

} // extern "C"
