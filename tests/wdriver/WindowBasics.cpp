/*
 * Reads a window's class name and writes rectangles into a Json answer in one shape, so the driver
 * and its inspector report windows alike; PutRect and PutRectAndSize share the four edge fields.
 */
#include "WindowBasics.h"

std::wstring ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    // GetClassNameW gives 0 on failure, which yields an empty string.
    return std::wstring(buf, n > 0 ? (size_t)n : 0);
}

bool ClassIs(HWND h, const wchar_t* name) { return lstrcmpiW(ClassOf(h).c_str(), name) == 0; }

namespace {

void PutEdges(Json& j, const RECT& r) {
    j.Field("left", (long)r.left).Field("top", (long)r.top)
        .Field("right", (long)r.right).Field("bottom", (long)r.bottom);
}

}  // namespace

void PutRect(Json& j, const char* key, const RECT& r) {
    j.Key(key).Begin();
    PutEdges(j, r);
    j.End();
}

void PutRectAndSize(Json& j, const char* key, const RECT& r) {
    j.Key(key).Begin();
    PutEdges(j, r);
    j.Field("width", (long)(r.right - r.left)).Field("height", (long)(r.bottom - r.top));
    j.End();
}
