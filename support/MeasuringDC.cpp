// MeasuringDC: a memory DC with a 1x1 32-bit bitmap, per thread.
#include "support/MeasuringDC.h"

namespace {

struct Measuring {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ oldBitmap = nullptr;

    Measuring()
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 1;
        info.bmiHeader.biHeight = 1;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        // The DC is made only when the bitmap exists, so any DC handed out has the 32-bit bitmap
        // selected.
        dc = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
        if (dc) oldBitmap = SelectObject(dc, bitmap);
    }
    ~Measuring()
    {
        if (dc) {
            // The DC's first bitmap goes back in before DeleteDC, so the DIB is no longer selected
            // when it is deleted.
            SelectObject(dc, oldBitmap);
            DeleteDC(dc);
        }
        if (bitmap) DeleteObject(bitmap);
    }
    Measuring(const Measuring&) = delete;
    Measuring& operator=(const Measuring&) = delete;
};

}  // namespace

HDC MeasuringDC()
{
    // Made on the thread's first call and destroyed at thread exit; a failed creation is not
    // retried, so later calls return nullptr.
    static thread_local Measuring measuring;
    return measuring.dc;
}
