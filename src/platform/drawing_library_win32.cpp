#include "platform/drawing_library.hpp"

#include <windows.h>

#include <gdiplus.h>

namespace tensimo {
namespace {
ULONG_PTR gdiplus_token = 0;
}

// Load and unload run on the host's thread, never at the same time.
bool start_drawing_library() {
    Gdiplus::GdiplusStartupInput input;  // version 1, no debug callback, background thread on
    return Gdiplus::GdiplusStartup(&gdiplus_token, &input, nullptr) == Gdiplus::Ok;
}

void stop_drawing_library() {
    if (gdiplus_token != 0)
        Gdiplus::GdiplusShutdown(gdiplus_token);
    gdiplus_token = 0;
}

}  // namespace tensimo
