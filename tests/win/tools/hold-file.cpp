// A program that the Windows tests start to stand for a running module program:
//   hold-file [FILE]   holds FILE open for reading (others may read it too, as a loaded module
//                      is held), writes "ready" and a line end, and waits until it is ended.

#include <cstdio>

#include "platform/win32/WinApi.h"

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    HANDLE held = INVALID_HANDLE_VALUE;
    if (argv && argc > 1) {
        held = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (held == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "hold-file: cannot open the file (%lu)\n", GetLastError());
            return 2;
        }
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
