// For the end-to-end test: the icons a running program set on its window
// (WM_SETICON), not the class icon Windows shows when it set none. Writes one
// line per icon to OUTFILE: "big W H" or "small W H" and the pixels as hex
// RRGGBBAA, rows top down; "big none" for an icon not set.
//   windowicon.exe TITLE OUTFILE
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

bool writeIcon(FILE* out, const char* name, HICON icon) {
    if (!icon) return std::fprintf(out, "%s none\n", name) > 0;
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    bool ok = false;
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
        std::vector<unsigned char> bgra(static_cast<size_t>(w) * h * 4);
        HDC screen = GetDC(nullptr);
        ok = GetDIBits(screen, info.hbmColor, 0, h, bgra.data(), &format, DIB_RGB_COLORS) == h;
        ReleaseDC(nullptr, screen);
        if (ok) {
            std::fprintf(out, "%s %d %d ", name, w, h);
            for (size_t i = 0; i < bgra.size(); i += 4)
                std::fprintf(out, "%02x%02x%02x%02x", bgra[i + 2], bgra[i + 1], bgra[i],
                             bgra[i + 3]);
            std::fputc('\n', out);
        }
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return ok;
}

HICON windowIcon(HWND window, WPARAM which) {
    DWORD_PTR icon = 0;
    if (!SendMessageTimeoutA(window, WM_GETICON, which, 0, SMTO_ABORTIFHUNG, 5000, &icon))
        return nullptr;
    return reinterpret_cast<HICON>(icon);
}

}  // namespace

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
    FILE* out = std::fopen(argv[2], "w");
    if (!out) return 1;
    const bool ok = writeIcon(out, "big", windowIcon(window, ICON_BIG)) &&
                    writeIcon(out, "small", windowIcon(window, ICON_SMALL));
    return std::fclose(out) == 0 && ok ? 0 : 1;
}
