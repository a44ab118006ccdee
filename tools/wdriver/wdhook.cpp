// wdhook.dll: the driver's inspector inside the program under test.
//
// The driver installs WdCallWndProc as a WH_CALLWNDPROC hook on the target
// window's thread and sends the window the registered inspect message; the
// system loads this DLL into the target and calls the hook on the target's
// user-interface thread, where menus, fonts, icons and the focus can be read
// as the program itself sees them. See Protocol.h for the exchange.
#include <windows.h>

#include <stddef.h>
#include <string.h>

#include <string>
#include <vector>

#include "Json.h"
#include "Protocol.h"

namespace {

// Asks for the length first and allocates one extra wchar for the terminator. GetWindowTextW may
// copy fewer characters than the length reported, so the string is cut to the count it returns. A
// zero or failed length gives an empty string.
std::wstring TextOf(HWND h) {
    int n = GetWindowTextLengthW(h);
    if (n <= 0) return std::wstring();
    std::wstring s((size_t)n + 1, L'\0');
    n = GetWindowTextW(h, &s[0], n + 1);
    s.resize(n > 0 ? (size_t)n : 0);
    return s;
}

// Reads the class name into a 256-wchar buffer. If GetClassNameW fails and returns 0, the result
// is an empty string.
std::wstring ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? (size_t)n : 0);
}

// The comparison ignores case, so a class registered as "STATIC" still matches L"Static".
bool ClassIs(HWND h, const wchar_t* name) { return lstrcmpiW(ClassOf(h).c_str(), name) == 0; }

// Turns a handle into a plain number for the JSON output. A null handle, such as a window with no
// owner, becomes 0.
uint64_t Num(HWND h) { return (uint64_t)(uintptr_t)h; }

// Width and height are derived from the edges. For example, left 10 and right 110 give a width of
// 100.
void PutRect(Json& j, const char* key, const RECT& r) {
    j.Key(key).Begin()
        .Field("left", (long)r.left).Field("top", (long)r.top)
        .Field("right", (long)r.right).Field("bottom", (long)r.bottom)
        .Field("width", (long)(r.right - r.left)).Field("height", (long)(r.bottom - r.top))
        .End();
}

// Reads the screen's vertical pixels per inch. If no screen DC can be had, it reports 96.
int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi;
}

// If the query fails, `full` stays FALSE, so the report says false.
bool DragFullWindows() {
    BOOL full = FALSE;
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
    return full != FALSE;
}

// The key is always written first, then either a font object or null. Null is written when no font
// handle was given or when GetObjectW cannot read it.
void PutFont(Json& j, const char* key, HFONT f) {
    j.Key(key);
    LOGFONTW lf;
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

// A 32 x 32 rendering on white, to tell icons apart by their pixels when the
// handles differ (LoadIcon may hand out a fresh copy).
std::vector<uint32_t> Render(HICON icon, int size) {
    std::vector<uint32_t> px;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    // A negative height makes a top-down DIB, so the first row in memory is the top row of the
    // icon.
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // All three of these are needed before drawing. If any fails, an empty vector is returned, and
    // PutStandardIcon never counts an empty vector as a match.
    if (dc && bmp && bits) {
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT r = {0, 0, size, size};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
        // GDI may batch drawing calls, so it is flushed before the DIB bits are read straight from
        // memory.
        GdiFlush();
        // Copies size * size 32-bit pixels. For size 32 that is 1024 values.
        px.assign((uint32_t*)bits, (uint32_t*)bits + size * size);
        // Puts the DC's old bitmap back before the DIB section is deleted below.
        SelectObject(dc, old);
    }
    if (bmp) DeleteObject(bmp);
    if (dc) DeleteDC(dc);
    return px;
}

// Pairs the name written to the JSON with the system's resource id for that icon.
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
    // Loads each standard icon and compares handles. This is the cheap first check.
    for (const StandardIcon& s : kStandardIcons) {
        if (LoadIconW(nullptr, s.id) == icon) {
            j.Field("standard", s.name).Field("matched_by", "handle");
            return;
        }
    }
    // The icon under test is rendered only once and reused for every comparison.
    std::vector<uint32_t> mine = Render(icon, 32);
    for (const StandardIcon& s : kStandardIcons) {
        // The emptiness check matters: a failed render of both icons would give two equal empty
        // vectors.
        if (!mine.empty() && Render(LoadIconW(nullptr, s.id), 32) == mine) {
            j.Field("standard", s.name).Field("matched_by", "pixels");
            return;
        }
    }
    // Neither handle nor pixels matched, so "standard" is null.
    j.Key("standard").Null();
}

// Writes the handle, size and colour depth. The standard-icon lookup runs only when `identify` is
// set: icons in statics and message boxes pass true, while the window and class icons in
// DumpWindow pass false.
void PutIcon(Json& j, const char* key, HICON icon, bool identify) {
    j.Key(key);
    if (!icon) {
        j.Null();
        return;
    }
    j.Begin().Field("handle", Num((HWND)icon));
    ICONINFO ii = {};
    // GetIconInfo hands back bitmaps that the caller must delete, which is done below whether or
    // not the size could be read.
    if (GetIconInfo(icon, &ii)) {
        BITMAP bm = {};
        if (ii.hbmColor && GetObjectW(ii.hbmColor, sizeof bm, &bm)) {
            // A colour icon: width, height and depth come straight from its colour bitmap.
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

// A class background brush may be a real brush or a system colour index plus one. The value is
// read as a number so the two cases can be told apart.
void PutBrush(Json& j, const char* key, HBRUSH brush) {
    j.Key(key);
    ULONG_PTR v = (ULONG_PTR)brush;
    if (!brush) {
        j.Null();
        return;
    }
    j.Begin();
    if (v <= 31) {  // COLOR_xxx + 1 instead of a brush
        // Subtracts the 1 back. For example, a value of 6 is reported as system colour 5 and shown
        // with that colour's current RGB value.
        j.Field("system_color", (long)(v - 1));
        COLORREF c = GetSysColor((int)v - 1);
        // Eight chars hold '#', six hex digits and the terminator.
        char hex[8];
        wsprintfA(hex, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
        j.Field("color", hex);
    } else {
        LOGBRUSH lb;
        // If GetObjectW fails, the brush is still written as an empty object.
        if (GetObjectW(brush, sizeof lb, &lb)) {
            char hex[8];
            wsprintfA(hex, "#%02x%02x%02x", GetRValue(lb.lbColor), GetGValue(lb.lbColor), GetBValue(lb.lbColor));
            j.Field("style", (long)lb.lbStyle).Field("color", hex);
        }
    }
    j.End();
}

// The low four bits of a system command id are masked off. For example, 0xF012 is reported as
// SC_MOVE (0xF010). Ids outside this list, such as items a program added itself, get an empty
// name.
const char* SysCommandName(UINT id) {
    switch (id & 0xFFF0) {
    case SC_SIZE: return "SC_SIZE";
    case SC_MOVE: return "SC_MOVE";
    case SC_MINIMIZE: return "SC_MINIMIZE";
    case SC_MAXIMIZE: return "SC_MAXIMIZE";
    case SC_NEXTWINDOW: return "SC_NEXTWINDOW";
    case SC_PREVWINDOW: return "SC_PREVWINDOW";
    case SC_CLOSE: return "SC_CLOSE";
    case SC_RESTORE: return "SC_RESTORE";
    case SC_TASKLIST: return "SC_TASKLIST";
    case SC_CONTEXTHELP: return "SC_CONTEXTHELP";
    case SC_KEYMENU: return "SC_KEYMENU";
    case SC_MOUSEMENU: return "SC_MOUSEMENU";
    default: return "";
    }
}

// Whether the system enables an item when it opens the system menu: it sets
// the states of these commands from the window's style right before showing
// the menu, whatever they were before.
int ShownEnabled(UINT id, DWORD style, DWORD classStyle, bool stored) {
    // The caller has already masked the id with 0xFFF0, so these cases match ids that carry low
    // bits too.
    switch (id) {
    // Size is offered only with a sizing frame, and only while the window is neither maximized nor
    // minimized.
    case SC_SIZE: return (style & WS_THICKFRAME) && !(style & (WS_MAXIMIZE | WS_MINIMIZE));
    case SC_MOVE: return !(style & WS_MAXIMIZE);
    case SC_MINIMIZE: return (style & WS_MINIMIZEBOX) && !(style & WS_MINIMIZE);
    case SC_MAXIMIZE: return (style & WS_MAXIMIZEBOX) && !(style & WS_MAXIMIZE);
    case SC_RESTORE: return (style & (WS_MAXIMIZE | WS_MINIMIZE)) != 0;
    // Close keeps the stored state, but is always off for a class with CS_NOCLOSE.
    case SC_CLOSE: return stored && !(classStyle & CS_NOCLOSE);
    // Items whose state the system does not set from the style keep the state stored in the menu.
    default: return stored;
    }
}

// Writes null when the window has no WS_SYSMENU style or GetSystemMenu gives no menu. Otherwise it
// writes one object per item, in menu order.
void PutSystemMenu(Json& j, HWND h) {
    j.Key("system_menu");
    DWORD style = (DWORD)GetWindowLongW(h, GWL_STYLE);
    if (!(style & WS_SYSMENU)) {
        j.Null();
        return;
    }
    // FALSE means the current menu is read as the program left it; the menu is not reset to the
    // default.
    HMENU menu = GetSystemMenu(h, FALSE);
    if (!menu) {
        j.Null();
        return;
    }
    DWORD classStyle = (DWORD)GetClassLongW(h, GCL_STYLE);
    j.BeginArray();
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        // This first call has no text buffer, so GetMenuItemInfoW only fills cch with the text
        // length.
        mi.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        if (!GetMenuItemInfoW(menu, (UINT)i, TRUE, &mi)) continue;
        std::wstring text;
        // The second call gets a buffer one wchar longer than the text, for the terminator. The
        // string is then cut at that terminator.
        if (mi.cch > 0) {
            text.assign(mi.cch + 1, L'\0');
            mi.dwTypeData = &text[0];
            mi.cch += 1;
            GetMenuItemInfoW(menu, (UINT)i, TRUE, &mi);
            text.resize(lstrlenW(text.c_str()));
        }
        bool separator = (mi.fType & MFT_SEPARATOR) != 0;
        // "enabled" means the state stored in the menu: neither disabled nor grayed.
        // "shown_enabled" then applies what the system would change when the menu opens.
        bool stored = !(mi.fState & (MFS_DISABLED | MFS_GRAYED));
        j.Begin()
            .Field("id", (unsigned long)mi.wID)
            .Field("name", SysCommandName(mi.wID))
            .Field("text", text)
            .Field("separator", separator)
            .Field("enabled", stored)
            .Field("grayed", (mi.fState & MFS_GRAYED) != 0)
            .Field("checked", (mi.fState & MFS_CHECKED) != 0)
            .Field("default", (mi.fState & MFS_DEFAULT) != 0);
        // Separators carry no command, so they get no shown_enabled field.
        if (!separator) j.Field("shown_enabled", ShownEnabled(mi.wID & 0xFFF0, style, classStyle, stored) != 0);
        j.End();
    }
    j.EndArray();
}

// WS_CAPTION is two bits, the border and dialog-frame bits together. So "caption" is true only
// when both are set, while "border" and "dlgframe" report each bit alone.
void PutStyleFlags(Json& j, DWORD style, DWORD ex) {
    j.Key("style_flags").Begin()
        .Field("caption", (style & WS_CAPTION) == WS_CAPTION)
        .Field("sysmenu", (style & WS_SYSMENU) != 0)
        .Field("thickframe", (style & WS_THICKFRAME) != 0)
        .Field("minimizebox", (style & WS_MINIMIZEBOX) != 0)
        .Field("maximizebox", (style & WS_MAXIMIZEBOX) != 0)
        .Field("border", (style & WS_BORDER) != 0)
        .Field("dlgframe", (style & WS_DLGFRAME) != 0)
        .Field("popup", (style & WS_POPUP) != 0)
        .Field("child", (style & WS_CHILD) != 0)
        .Field("visible", (style & WS_VISIBLE) != 0)
        .Field("disabled", (style & WS_DISABLED) != 0)
        .Field("minimized", (style & WS_MINIMIZE) != 0)
        .Field("maximized", (style & WS_MAXIMIZE) != 0)
        .Field("tabstop", (style & WS_TABSTOP) != 0)
        .Field("group", (style & WS_GROUP) != 0)
        .Field("clipchildren", (style & WS_CLIPCHILDREN) != 0)
        .Field("clipsiblings", (style & WS_CLIPSIBLINGS) != 0)
        .Field("ex_appwindow", (ex & WS_EX_APPWINDOW) != 0)
        .Field("ex_toolwindow", (ex & WS_EX_TOOLWINDOW) != 0)
        .Field("ex_topmost", (ex & WS_EX_TOPMOST) != 0)
        .Field("ex_dlgmodalframe", (ex & WS_EX_DLGMODALFRAME) != 0)
        .Field("ex_windowedge", (ex & WS_EX_WINDOWEDGE) != 0)
        .Field("ex_clientedge", (ex & WS_EX_CLIENTEDGE) != 0)
        .Field("ex_staticedge", (ex & WS_EX_STATICEDGE) != 0)
        .Field("ex_controlparent", (ex & WS_EX_CONTROLPARENT) != 0)
        .Field("ex_transparent", (ex & WS_EX_TRANSPARENT) != 0)
        .End();
}

// The type is a value under SS_TYPEMASK, not a set of flags, so it is compared whole. Types not
// listed are reported as "other".
const char* StaticKind(DWORD style) {
    switch (style & SS_TYPEMASK) {
    case SS_LEFT: return "left";
    case SS_CENTER: return "center";
    case SS_RIGHT: return "right";
    case SS_ICON: return "icon";
    case SS_BLACKRECT: return "blackrect";
    case SS_GRAYRECT: return "grayrect";
    case SS_WHITERECT: return "whiterect";
    case SS_BLACKFRAME: return "blackframe";
    case SS_GRAYFRAME: return "grayframe";
    case SS_WHITEFRAME: return "whiteframe";
    case SS_SIMPLE: return "simple";
    case SS_LEFTNOWORDWRAP: return "leftnowordwrap";
    case SS_OWNERDRAW: return "ownerdraw";
    case SS_BITMAP: return "bitmap";
    case SS_ENHMETAFILE: return "enhmetafile";
    case SS_ETCHEDHORZ: return "etchedhorz";
    case SS_ETCHEDVERT: return "etchedvert";
    case SS_ETCHEDFRAME: return "etchedframe";
    default: return "other";
    }
}

// Like StaticKind: the BS_TYPEMASK value names a single kind, and unknown kinds become "other".
const char* ButtonKind(DWORD style) {
    switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON: return "push";
    case BS_DEFPUSHBUTTON: return "defpush";
    case BS_CHECKBOX: return "checkbox";
    case BS_AUTOCHECKBOX: return "autocheckbox";
    case BS_RADIOBUTTON: return "radio";
    case BS_3STATE: return "3state";
    case BS_AUTO3STATE: return "auto3state";
    case BS_GROUPBOX: return "groupbox";
    case BS_USERBUTTON: return "user";
    case BS_AUTORADIOBUTTON: return "autoradio";
    case BS_PUSHBOX: return "pushbox";
    case BS_OWNERDRAW: return "ownerdraw";
    default: return "other";
    }
}

// What only some control classes can say about themselves.
void PutControlDetails(Json& j, HWND h, DWORD style) {
    if (ClassIs(h, L"Static")) {
        j.Field("static_kind", StaticKind(style));
        if ((style & SS_TYPEMASK) == SS_ICON) {
            // Icon statics are matched against the standard icons, which is how a message box's
            // icon is identified.
            PutIcon(j, "icon", (HICON)SendMessageW(h, STM_GETICON, 0, 0), true);
        } else if ((style & SS_TYPEMASK) == SS_BITMAP) {
            HBITMAP bmp = (HBITMAP)SendMessageW(h, STM_GETIMAGE, IMAGE_BITMAP, 0);
            BITMAP bm = {};
            j.Key("bitmap");
            // Null when the static holds no bitmap, or when its size cannot be read.
            if (bmp && GetObjectW(bmp, sizeof bm, &bm))
                j.Begin().Field("width", (long)bm.bmWidth).Field("height", (long)bm.bmHeight)
                    .Field("bits_per_pixel", (int)bm.bmBitsPixel).End();
            else
                j.Null();
        }
    } else if (ClassIs(h, L"Button")) {
        DWORD kind = style & BS_TYPEMASK;
        j.Field("button_kind", ButtonKind(style)).Field("default", kind == BS_DEFPUSHBUTTON);
        // Push buttons and group boxes have no check state. Every other kind reports the
        // BM_GETCHECK result: 0 for unchecked, 1 for checked and 2 for indeterminate.
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_GROUPBOX)
            j.Field("check", (long)SendMessageW(h, BM_GETCHECK, 0, 0));
    } else if (ClassIs(h, L"Edit")) {
        // "limit" is the edit control's current text limit as EM_GETLIMITTEXT reports it.
        j.Field("readonly", (style & ES_READONLY) != 0)
            .Field("multiline", (style & ES_MULTILINE) != 0)
            .Field("password", (style & ES_PASSWORD) != 0)
            .Field("autohscroll", (style & ES_AUTOHSCROLL) != 0)
            .Field("limit", (unsigned long)SendMessageW(h, EM_GETLIMITTEXT, 0, 0));
    }
}

// Walks the tree depth first and writes every descendant into one flat array, each before its own
// children. `index` is shared by reference across the recursion, so numbering runs through all
// levels. For example, children A (which has child A1) and B get 0, 1 and 2.
void PutChildren(Json& j, HWND parent, int depth, int& index) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        DWORD style = (DWORD)GetWindowLongW(c, GWL_STYLE);
        DWORD ex = (DWORD)GetWindowLongW(c, GWL_EXSTYLE);
        RECT r;
        GetWindowRect(c, &r);
        // The screen rectangle is taken as two POINTs and mapped into the parent's client
        // coordinates.
        MapWindowPoints(nullptr, parent, (POINT*)&r, 2);
        RECT client;
        // A client rectangle's left and top are 0, so its right and bottom are the client width
        // and height.
        GetClientRect(c, &client);
        j.Begin()
            .Field("index", index++)
            .Field("depth", depth)
            .Field("hwnd", Num(c))
            .Field("parent", Num(parent))
            .Field("id", (long)GetDlgCtrlID(c))
            .Field("class", ClassOf(c))
            .Field("text", TextOf(c))
            .Field("style", (unsigned long)style)
            .Field("exstyle", (unsigned long)ex);
        PutRect(j, "rect", r);
        j.Key("client_size").Begin().Field("width", (long)client.right).Field("height", (long)client.bottom).End();
        j.Field("visible", IsWindowVisible(c) != FALSE)
            .Field("enabled", IsWindowEnabled(c) != FALSE)
            .Field("tabstop", (style & WS_TABSTOP) != 0)
            .Field("group", (style & WS_GROUP) != 0);
        PutFont(j, "font", (HFONT)SendMessageW(c, WM_GETFONT, 0, 0));
        PutBrush(j, "class_brush", (HBRUSH)GetClassLongPtrW(c, GCLP_HBRBACKGROUND));
        PutControlDetails(j, c, style);
        j.End();
        PutChildren(j, c, depth + 1, index);
    }
}

void PutFocus(Json& j) {
    // GetFocus only sees focus on the calling thread's input queue. That is why these reports run
    // inside the hook, on the target's thread.
    HWND f = GetFocus();
    j.Key("focus");
    if (!f) {
        j.Null();
        return;
    }
    j.Begin().Field("hwnd", Num(f)).Field("id", (long)GetDlgCtrlID(f))
        .Field("class", ClassOf(f)).Field("text", TextOf(f)).End();
}

// A message box: its message (the statics that are not its icon), which
// standard icon it shows, and its buttons.
void PutDialogParts(Json& j, HWND h) {
    std::wstring message;
    HWND iconControl = nullptr;
    std::vector<HWND> buttons;
    // Only direct children are scanned. The first icon static becomes the icon, the first other
    // static becomes the message, and only buttons with WS_VISIBLE are kept.
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        DWORD style = (DWORD)GetWindowLongW(c, GWL_STYLE);
        if (ClassIs(c, L"Static")) {
            if ((style & SS_TYPEMASK) == SS_ICON) {
                if (!iconControl) iconControl = c;
            } else if (message.empty()) {
                message = TextOf(c);
            }
        } else if (ClassIs(c, L"Button") && (style & WS_VISIBLE)) {
            buttons.push_back(c);
        }
    }
    j.Field("text", message);
    // A hidden icon control is reported the same way as having no icon at all.
    if (iconControl && IsWindowVisible(iconControl))
        PutIcon(j, "icon", (HICON)SendMessageW(iconControl, STM_GETICON, 0, 0), true);
    else
        j.Key("icon").Null();
    j.Key("buttons").BeginArray();
    for (HWND b : buttons) {
        DWORD style = (DWORD)GetWindowLongW(b, GWL_STYLE);
        // Buttons are listed in child order, each with its control id, so the driver can tell
        // which answer a button stands for.
        j.Begin().Field("id", (long)GetDlgCtrlID(b)).Field("text", TextOf(b))
            .Field("enabled", IsWindowEnabled(b) != FALSE)
            .Field("default", (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON).End();
    }
    j.EndArray();
}

std::string DumpWindow(HWND h, bool dialog) {
    Json j;
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(h, &pid);
    DWORD style = (DWORD)GetWindowLongW(h, GWL_STYLE);
    DWORD ex = (DWORD)GetWindowLongW(h, GWL_EXSTYLE);
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    // Maps the client area's top-left corner to screen coordinates.
    POINT origin = {0, 0};
    ClientToScreen(h, &origin);
    // An unowned window gives a null owner, reported as 0. It also counts toward "taskbar_button"
    // below.
    HWND owner = GetWindow(h, GW_OWNER);
    j.Begin()
        .Field("hwnd", Num(h))
        .Field("caption", TextOf(h))
        .Field("class", ClassOf(h))
        .Field("pid", (unsigned long)pid)
        .Field("tid", (unsigned long)tid)
        .Field("style", (unsigned long)style)
        .Field("exstyle", (unsigned long)ex);
    PutStyleFlags(j, style, ex);
    PutRect(j, "window_rect", wr);
    j.Key("client_size").Begin().Field("width", (long)cr.right).Field("height", (long)cr.bottom).End();
    j.Key("client_origin").Begin().Field("x", (long)origin.x).Field("y", (long)origin.y).End();
    j.Key("screen").Begin()
        .Field("width", (long)GetSystemMetrics(SM_CXSCREEN))
        .Field("height", (long)GetSystemMetrics(SM_CYSCREEN))
        .Field("dpi", ScreenDpi())
        .Field("drag_full_windows", DragFullWindows())
        .End();
    j.Field("owner", Num(owner))
        .Field("visible", IsWindowVisible(h) != FALSE)
        .Field("enabled", IsWindowEnabled(h) != FALSE)
        .Field("iconic", IsIconic(h) != FALSE)
        .Field("zoomed", IsZoomed(h) != FALSE)
        .Field("active", GetActiveWindow() == h)
        .Field("foreground", GetForegroundWindow() == h)
        .Field("has_menu", GetMenu(h) != nullptr)
        // The shell gives a button to unowned windows that are not tool
        // windows, and to every window with WS_EX_APPWINDOW.
        .Field("taskbar_button", (ex & WS_EX_APPWINDOW) != 0 || (!owner && !(ex & WS_EX_TOOLWINDOW)));
    // "#32770" is the system dialog class. DM_GETDEFID puts DC_HASDEFID in the high word only when
    // a default button id exists; otherwise def_id is null.
    if (ClassIs(h, L"#32770")) {
        LRESULT def = SendMessageW(h, DM_GETDEFID, 0, 0);
        j.Key("def_id");
        if (HIWORD(def) == DC_HASDEFID) j.Int(LOWORD(def)); else j.Null();
    }
    PutFocus(j);
    PutSystemMenu(j, h);
    j.Key("icons").Begin();
    PutIcon(j, "big", (HICON)SendMessageW(h, WM_GETICON, ICON_BIG, 0), false);
    PutIcon(j, "small", (HICON)SendMessageW(h, WM_GETICON, ICON_SMALL, 0), false);
    PutIcon(j, "small2", (HICON)SendMessageW(h, WM_GETICON, ICON_SMALL2, 0), false);
    PutIcon(j, "class_big", (HICON)GetClassLongPtrW(h, GCLP_HICON), false);
    PutIcon(j, "class_small", (HICON)GetClassLongPtrW(h, GCLP_HICONSM), false);
    j.End();
    PutFont(j, "font", (HFONT)SendMessageW(h, WM_GETFONT, 0, 0));
    PutBrush(j, "class_brush", (HBRUSH)GetClassLongPtrW(h, GCLP_HBRBACKGROUND));
    j.Field("class_style", (unsigned long)GetClassLongW(h, GCL_STYLE));
    // Message box parts are added only for WdDumpDialog requests. The full child list follows in
    // every dump.
    if (dialog) PutDialogParts(j, h);
    j.Key("children").BeginArray();
    // Numbering of children starts at 0 for every dump.
    int index = 0;
    PutChildren(j, h, 0, index);
    j.EndArray();
    j.End();
    return j.Take();
}

std::string FocusReport() {
    Json j;
    j.Begin();
    PutFocus(j);
    j.End();
    return j.Take();
}

// SetFocus is called only for a live window. "focused" then checks where the focus actually
// landed, which may differ if the program moved it during the change.
std::string SetFocusReport(HWND target) {
    Json j;
    j.Begin();
    bool valid = IsWindow(target) != FALSE;
    if (valid) SetFocus(target);
    j.Field("target_valid", valid).Field("focused", GetFocus() == target);
    PutFocus(j);
    j.End();
    return j.Take();
}

// Opens the driver's shared channel, named by the channel prefix followed by the driver's process
// id in decimal. If the mapping cannot be opened, the request is dropped without a reply.
void Answer(DWORD driverPid, DWORD sequence) {
    wchar_t name[64];
    wsprintfW(name, L"%s%lu", WD_CHANNEL_PREFIX, driverPid);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return;
    WdChannel* ch = (WdChannel*)MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, WdChannelSize);
    // The sequence must match the one sent with the message, so a request that is no longer
    // current gets no answer.
    if (ch && ch->sequence == sequence) {
        HWND window = (HWND)(uintptr_t)ch->request.window;
        std::string report;
        switch (ch->request.kind) {
        case WdDumpWindow: report = DumpWindow(window, false); break;
        case WdDumpDialog: report = DumpWindow(window, true); break;
        case WdSetFocus: report = SetFocusReport((HWND)(uintptr_t)ch->request.target); break;
        case WdGetFocus: report = FocusReport(); break;
        default: report = "{\"error\":\"unknown request\"}"; break;
        }
        // The room for the report is whatever lies in the channel after the report field. A report
        // that does not fit is replaced with a short error.
        const size_t room = WdChannelSize - offsetof(WdChannel, report);
        if (report.size() > room) report = "{\"error\":\"report too large\"}";
        memcpy(ch->report, report.data(), report.size());
        ch->length = (uint32_t)report.size();
        // `answered` is set only after the report and its length have been written.
        ch->answered = sequence;
    }
    if (ch) UnmapViewOfFile(ch);
    CloseHandle(mapping);
}

}  // namespace

// The inspect message is registered once, on the first call. A failed registration returns 0,
// which is checked before matching. The message's wParam carries the driver's process id and its
// lParam the request sequence. Every message, inspect or not, is passed on to the next hook.
extern "C" __declspec(dllexport) LRESULT CALLBACK WdCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT inspectMessage = RegisterWindowMessageW(WD_INSPECT_MESSAGE);
    if (code == HC_ACTION) {
        const CWPSTRUCT* m = (const CWPSTRUCT*)lParam;
        if (m->message == inspectMessage && inspectMessage != 0) Answer((DWORD)m->wParam, (DWORD)m->lParam);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Nothing is set up or torn down when the DLL loads or unloads.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
