// For the end-to-end test: the icons a running program set on its window
// (WM_SETICON), not the class icon Windows shows when it set none. Under Wine
// WM_GETICON answers only inside the window's own process, so the question is
// asked there, by a message hook in windowicon_hook.dll (beside this program)
// on the window's thread. Writes one line per icon to OUTFILE: "big W H" or
// "small W H" and the pixels as hex RRGGBBAA, rows top down; "big none" for an
// icon not set.
//   windowicon.exe TITLE OUTFILE
#include "windowicon.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: windowicon TITLE OUTFILE\n");
        return 2;
    }
    HWND window = FindWindowA(nullptr, argv[1]);
    if (!window) {
        std::fprintf(stderr, "windowicon: no window titled %s\n", argv[1]);
        return 1;
    }
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    if (length == 0 || length == MAX_PATH || !slash ||
        slash + sizeof "windowicon_hook.dll" > path + MAX_PATH)
        return 1;
    std::strcpy(slash + 1, "windowicon_hook.dll");

    HANDLE memory = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       kWindowIconMemorySize, kWindowIconMemory);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kWindowIconReady);
    HMODULE hookLibrary = LoadLibraryA(path);
    auto* hookProc = hookLibrary ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                                       GetProcAddress(hookLibrary, "windowIconHook")))
                                 : nullptr;
    if (!memory || !ready || !hookProc) {
        std::fprintf(stderr, "windowicon: cannot set up (%lu)\n", GetLastError());
        return 1;
    }
    HHOOK hook = SetWindowsHookExA(WH_GETMESSAGE, hookProc, hookLibrary,
                                   GetWindowThreadProcessId(window, nullptr));
    if (!hook || !PostMessageA(window, WM_NULL, kWindowIconAsk, kWindowIconAsk)) {
        std::fprintf(stderr, "windowicon: cannot ask the window (%lu)\n", GetLastError());
        return 1;
    }
    const bool answered = WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
    UnhookWindowsHookEx(hook);
    if (!answered) {
        std::fprintf(stderr, "windowicon: no answer from the window within 20 s\n");
        return 1;
    }
    const char* text =
        static_cast<const char*>(MapViewOfFile(memory, FILE_MAP_READ, 0, 0, kWindowIconMemorySize));
    FILE* out = text ? std::fopen(argv[2], "w") : nullptr;
    if (!out) return 1;
    std::fputs(text, out);
    return std::fclose(out) == 0 ? 0 : 1;
}
