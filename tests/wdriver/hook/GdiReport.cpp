/*
 * Describes drawing objects whose handles mean something only in the current process. A font is
 * read through its LOGFONT, and a brush through its system colour or LOGBRUSH. An icon is read
 * through its bitmaps and, when asked, matched against the standard system icons. Matching tries
 * the handles LoadIcon shares first, then renders both icons to 32 x 32 pixels on white and
 * compares the pixels.
 */
#include "GdiReport.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "WindowBasics.h"

void PutFont(Json& j, const char* key, HFONT f) {
    j.Key(key);
    LOGFONTW lf;
    // A null handle, or one GetObject cannot read, gives null.
    if (!f || GetObjectW(f, sizeof lf, &lf) == 0) {
        j.Null();
        return;
    }
    j.Begin()
        .Field("face", std::wstring(lf.lfFaceName))
        .Field("height", (long)lf.lfHeight)
        .Field("width", (long)lf.lfWidth)
        .Field("weight", (long)lf.lfWeight)
        .Field("italic", lf.lfItalic != 0)
        .Field("underline", lf.lfUnderline != 0)
        .Field("charset", (int)lf.lfCharSet)
        .End();
}

namespace {

// A 32 x 32 rendering on white, to tell icons apart by their pixels when the
// handles differ (LoadIcon may hand out a fresh copy).
std::vector<uint32_t> Render(HICON icon, int size) {
    std::vector<uint32_t> px;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    // A negative height makes the DIB top-down, and 32 bits per pixel gives one uint32_t per
    // pixel, size * size in all.
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dc && bmp && bits) {
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT r = {0, 0, size, size};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
        // GDI may batch drawing, so it is flushed before the pixels are copied out.
        GdiFlush();
        px.assign((uint32_t*)bits, (uint32_t*)bits + size * size);
        SelectObject(dc, old);
    }
    if (bmp) DeleteObject(bmp);
    if (dc) DeleteDC(dc);
    // On any failure the vector is empty, and PutStandardIcon takes that as no match.
    return px;
}

struct StandardIcon {
    const char* name;
    LPCWSTR id;
};
const StandardIcon kStandardIcons[] = {
    {"warning", IDI_WARNING},       {"information", IDI_INFORMATION}, {"error", IDI_ERROR},
    {"question", IDI_QUESTION},     {"application", IDI_APPLICATION}, {"winlogo", IDI_WINLOGO},
};

// Which of the system's standard icons this is: by handle first (shared
// icons are one handle per process), then by pixels.
void PutStandardIcon(Json& j, HICON icon) {
    // The standard icons are tried in table order, and the first match wins.
    for (const StandardIcon& s : kStandardIcons) {
        if (LoadIconW(nullptr, s.id) == icon) {
            j.Field("standard", s.name).Field("matched_by", "handle");
            return;
        }
    }
    std::vector<uint32_t> mine = Render(icon, 32);
    for (const StandardIcon& s : kStandardIcons) {
        if (!mine.empty() && Render(LoadIconW(nullptr, s.id), 32) == mine) {
            j.Field("standard", s.name).Field("matched_by", "pixels");
            return;
        }
    }
    j.Key("standard").Null();
}

}  // namespace

void PutIcon(Json& j, const char* key, HICON icon, bool identify) {
    j.Key(key);
    if (!icon) {
        j.Null();
        return;
    }
    j.Begin().Field("handle", Num((HWND)icon));
    ICONINFO ii = {};
    // GetIconInfo creates bitmaps that belong to the caller, which is why both are deleted
    // afterwards.
    if (GetIconInfo(icon, &ii)) {
        BITMAP bm = {};
        // Without a colour bitmap, the mask is read instead: a 32 x 64 mask reports a 32 x 32 icon
        // at 1 bit per pixel.
        if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm)) {
            j.Field("width", (long)bm.bmWidth).Field("height", (long)bm.bmHeight)
                .Field("bits_per_pixel", (int)bm.bmBitsPixel);
        } else if (ii.hbmMask && GetObjectW(ii.hbmMask, sizeof bm, &bm)) {
            // A monochrome icon: the mask holds AND and XOR halves.
            j.Field("width", (long)bm.bmWidth).Field("height", (long)bm.bmHeight / 2)
                .Field("bits_per_pixel", 1);
        }
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
    }
    if (identify) PutStandardIcon(j, icon);
    j.End();
}

void PutBrush(Json& j, const char* key, HBRUSH brush) {
    j.Key(key);
    ULONG_PTR v = (ULONG_PTR)brush;
    if (!brush) {
        j.Null();
        return;
    }
    j.Begin();
    // For example, a class brush value of 6 reports system_color 5 and that colour's current RGB
    // as "#rrggbb".
    if (v <= 31) {  // COLOR_xxx + 1 instead of a brush
        j.Field("system_color", (long)(v - 1));
        COLORREF c = GetSysColor((int)v - 1);
        // Eight characters hold '#', six hex digits and the terminating zero.
        char hex[8];
        wsprintfA(hex, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        j.Field("color", hex);
    } else {
        LOGBRUSH lb;
        // A brush that GetObject cannot read gives an empty object.
        if (GetObjectW(brush, sizeof lb, &lb)) {
            char hex[8];
            wsprintfA(hex, "#%02x%02x%02x", GetRValue(lb.lbColor), GetGValue(lb.lbColor), GetBValue(lb.lbColor));
            j.Field("style", (long)lb.lbStyle).Field("color", hex);
        }
    }
    j.End();
}
