// Helper process for the named mutex tests: opens the mutex named by its argument, prints
// the last-error code CreateMutexW left, and holds the handle until its input ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    std::string name = argv[1];
    std::u16string wide(name.begin(), name.end());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    printf("%u\n", mutex != nullptr ? GetLastError() : 0xFFFFFFFFu);
    fflush(stdout);
    while (getchar() != EOF) {
    }
    CloseHandle(mutex);
    return 0;
}
