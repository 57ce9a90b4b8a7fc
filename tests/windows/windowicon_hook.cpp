// windowicon.exe's hook, run on the window's own thread: answers the
// WM_NULL it posts with the window's icons, through shared memory.
#include <cstdio>
#include <string>
#include <vector>

#include "windowicon.h"

namespace {

// The result is one line ended by a newline, whatever happens: the name, then size and pixels, or
// a word saying why there are none. The icon stays the program's and is not destroyed here.
std::string iconText(const char* name, HICON icon) {
    std::string text = name;
    if (!icon) return text + " none\n";
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return text + " unreadable\n";
    BITMAP bitmap{};
    if (info.hbmColor && GetObject(info.hbmColor, sizeof bitmap, &bitmap)) {
        const int w = bitmap.bmWidth, h = bitmap.bmHeight;
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = w;
        format.bmiHeader.biHeight = -h;  // top down
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        // Rows of 32-bit pixels need no padding, so a 16 by 16 icon takes exactly 1024 bytes.
        std::vector<unsigned char> bgra(static_cast<size_t>(w) * h * 4);
        HDC screen = GetDC(nullptr);
        const bool read =
            GetDIBits(screen, info.hbmColor, 0, h, bgra.data(), &format, DIB_RGB_COLORS) == h;
        ReleaseDC(nullptr, screen);
        if (read) {
            text += " " + std::to_string(w) + " " + std::to_string(h) + " ";
            char pixel[9];
            for (size_t i = 0; i < bgra.size(); i += 4) {
                // GetDIBits stores blue, green, red, alpha; the indexes reorder them, so bytes 10
                // 20 30 ff are written as 302010ff.
                std::snprintf(pixel, sizeof pixel, "%02x%02x%02x%02x", bgra[i + 2], bgra[i + 1],
                              bgra[i], bgra[i + 3]);
                text += pixel;
            }
            text += "\n";
        } else {
            text += " unreadable\n";
        }
    } else {
        text += " monochrome\n";
    }
    // GetIconInfo made these bitmaps for the caller, who must delete them.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return text;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK windowIconHook(int code, WPARAM wp, LPARAM lp) {
    const auto* msg = reinterpret_cast<const MSG*>(lp);
    if (code == HC_ACTION && msg->message == WM_NULL && msg->wParam == kWindowIconAsk &&
        msg->lParam == static_cast<LPARAM>(kWindowIconAsk)) {
        // The window belongs to this thread, so SendMessageA calls its window procedure directly
        // and cannot wait on the message queue.
        const std::string text =
            iconText("big",
                     reinterpret_cast<HICON>(SendMessageA(msg->hwnd, WM_GETICON, ICON_BIG, 0))) +
            iconText("small",
                     reinterpret_cast<HICON>(SendMessageA(msg->hwnd, WM_GETICON, ICON_SMALL, 0)));
        // Opened by name, since handles are valid only in their own process; windowicon.exe
        // creates both objects before it posts the message.
        HANDLE memory = OpenFileMappingA(FILE_MAP_WRITE, FALSE, kWindowIconMemory);
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kWindowIconReady);
        char* view = memory ? static_cast<char*>(MapViewOfFile(memory, FILE_MAP_WRITE, 0, 0,
                                                               kWindowIconMemorySize))
                            : nullptr;
        // Strictly less, to leave a byte for the terminating zero: at most 1048575 characters fit.
        // Otherwise the event stays unset and windowicon.exe times out.
        if (view && ready && text.size() < kWindowIconMemorySize) {
            text.copy(view, text.size());
            view[text.size()] = '\0';
            // Set only after the text is complete, because windowicon.exe reads as soon as it
            // wakes.
            SetEvent(ready);
        }
        if (view) UnmapViewOfFile(view);
        if (memory) CloseHandle(memory);
        if (ready) CloseHandle(ready);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}
