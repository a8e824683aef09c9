/*
 * Copies a window's rectangle from the screen into a 24-bit bitmap and writes it as a BMP file.
 * SaveScreenshot brings the window forward, has it repainted, then blits the screen into a DIB
 * section whose rows already have the layout WriteBmp puts on disk. Since the pixels come from the
 * screen and not from the window, whatever covers the window is copied too.
 */
#include "screenshot.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pk::test::ui {

namespace {

bool WriteBmp(const std::wstring& path, int width, int height, const std::vector<uint8_t>& rows)
{
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(rows.size());
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + info.biSizeImage;
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (out == nullptr)
        return false;
    const bool written = fwrite(&file, sizeof file, 1, out) == 1 && fwrite(&info, sizeof info, 1, out) == 1 &&
                         fwrite(rows.data(), 1, rows.size(), out) == rows.size();
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered bytes may reach the disk only here.
    return fclose(out) == 0 && written;
}

}  // namespace

bool SaveScreenshot(HWND window, const std::wstring& name)
{
    const wchar_t* folder = _wgetenv(L"PK_ARTIFACTS_DIR");
    if (folder == nullptr || *folder == L'\0')
        return false;
    // Active, as a person sees the window they work in, and painted in full, frame included.
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    SendMessageW(window, WM_NULL, 0, 0);
    GdiFlush();

    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return false;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool saved = false;
    if (bitmap != nullptr) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        // GDI may batch drawing calls, so the blit has to be finished before the bits are read
        // through the pointer.
        GdiFlush();
        // Rows are padded to a multiple of four bytes: a width of 101 gives 303 bytes, rounded up
        // to 304.
        const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
        const auto* begin = static_cast<const uint8_t*>(bits);
        saved = WriteBmp(std::wstring(folder) + L"\\" + name + L".bmp", width, height,
                         std::vector<uint8_t>(begin, begin + stride * size_t(height)));
        // A bitmap still selected into a device context cannot be deleted, so the old one goes
        // back first.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

}  // namespace pk::test::ui
