/*
 * Builds the JSON reports that the inspector hands back, read from inside the window's own thread.
 * DumpWindow collects the window's identity, style bits, geometry, screen settings, state, default
 * button, focus, system menu, icons, font, class brush, optional message-box parts and child tree
 * into one object. FocusReport, SetFocusReport and InputQueueReport each produce a small object.
 * Every report creates a fresh Json, opens one object with Begin, writes keys in order and closes
 * it with End before Take returns the text. The helpers in the anonymous namespace write into
 * whatever object is open, so they must run between that Begin and End. GetFocus and
 * GetActiveWindow only see the calling thread's input state, so these reports describe the window
 * only when run on its thread.
 */
#include "WindowReport.h"

#include <vector>

#include "ControlReport.h"
#include "GdiReport.h"
#include "Json.h"
#include "SystemMenuReport.h"
#include "WindowBasics.h"

namespace {

// Reads the screen's vertical logical DPI from the desktop DC. It falls back to 96 when no DC can
// be had, and releases the DC only if one was obtained.
int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(nullptr, dc);
    return dpi;
}

bool DragFullWindows() {
    BOOL full = FALSE;
    // If the call fails, `full` keeps its FALSE start value, so the report says false.
    SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
    return full != FALSE;
}

// "caption" compares against the whole WS_CAPTION mask because WS_CAPTION is WS_BORDER |
// WS_DLGFRAME. For example, a style with only WS_BORDER gives (style & WS_CAPTION) == WS_BORDER,
// so "caption" is false while "border" is true.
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

void PutFocus(Json& j) {
    // GetFocus returns null when no window attached to this thread's queue holds the focus, and
    // the report then has "focus": null.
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
    // Walks the direct children in Z order. Only the first icon static is kept.
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        DWORD style = (DWORD)GetWindowLongW(c, GWL_STYLE);
        if (ClassIs(c, L"Static")) {
            if ((style & SS_TYPEMASK) == SS_ICON) {
                if (!iconControl) iconControl = c;
            } else if (message.empty()) {
                // The message is the first non-icon static with non-empty text. An empty static
                // leaves `message` empty, so the next static can still supply it.
                message = TextOf(c);
            }
        } else if (ClassIs(c, L"Button") && (style & WS_VISIBLE)) {
            // Hidden buttons are left out of the list.
            buttons.push_back(c);
        }
    }
    j.Field("text", message);
    // An icon is reported only when the icon static exists and is visible. Otherwise "icon" is
    // null.
    if (iconControl && IsWindowVisible(iconControl))
        PutIcon(j, "icon", (HICON)SendMessageW(iconControl, STM_GETICON, 0, 0), true);
    else
        j.Key("icon").Null();
    j.Key("buttons").BeginArray();
    for (HWND b : buttons) {
        DWORD style = (DWORD)GetWindowLongW(b, GWL_STYLE);
        // "default" masks with BS_TYPEMASK so that other style bits such as WS_TABSTOP cannot hide
        // a BS_DEFPUSHBUTTON.
        j.Begin().Field("id", (long)GetDlgCtrlID(b)).Field("text", TextOf(b))
            .Field("enabled", IsWindowEnabled(b) != FALSE)
            .Field("default", (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON).End();
    }
    j.EndArray();
}

}  // namespace

std::string DumpWindow(HWND h, bool dialog) {
    Json j;
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(h, &pid);
    DWORD style = (DWORD)GetWindowLongW(h, GWL_STYLE);
    DWORD ex = (DWORD)GetWindowLongW(h, GWL_EXSTYLE);
    RECT wr, cr;
    GetWindowRect(h, &wr);
    // A client rectangle always has left and top at 0, so right and bottom are the width and
    // height written under "client_size".
    GetClientRect(h, &cr);
    POINT origin = {0, 0};
    // Converting the client point (0,0) gives the client area's top-left corner in screen
    // coordinates.
    ClientToScreen(h, &origin);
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
    PutRectAndSize(j, "window_rect", wr);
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
    // "#32770" is the system dialog class. DM_GETDEFID puts DC_HASDEFID in the high word and the
    // default button's id in the low word; without a default, "def_id" is null.
    if (ClassIs(h, L"#32770")) {
        LRESULT def = SendMessageW(h, DM_GETDEFID, 0, 0);
        j.Key("def_id");
        if (HIWORD(def) == DC_HASDEFID) j.Int(LOWORD(def)); else j.Null();
    }
    PutFocus(j);
    PutSystemMenu(j, h);
    j.Key("icons").Begin();
    // Per-window icons come from WM_GETICON and class icons from the class longs, so a window that
    // never set its own icon still shows its class icons under "class_big" and "class_small".
    PutIcon(j, "big", (HICON)SendMessageW(h, WM_GETICON, ICON_BIG, 0), false);
    PutIcon(j, "small", (HICON)SendMessageW(h, WM_GETICON, ICON_SMALL, 0), false);
    PutIcon(j, "small2", (HICON)SendMessageW(h, WM_GETICON, ICON_SMALL2, 0), false);
    PutIcon(j, "class_big", (HICON)GetClassLongPtrW(h, GCLP_HICON), false);
    PutIcon(j, "class_small", (HICON)GetClassLongPtrW(h, GCLP_HICONSM), false);
    j.End();
    PutFont(j, "font", (HFONT)SendMessageW(h, WM_GETFONT, 0, 0));
    PutBrush(j, "class_brush", (HBRUSH)GetClassLongPtrW(h, GCLP_HBRBACKGROUND));
    j.Field("class_style", (unsigned long)GetClassLongW(h, GCL_STYLE));
    // The message-box parts are written into the same top-level object after "class_style", so
    // "text", "icon" and "buttons" sit beside the window's own fields.
    if (dialog) PutDialogParts(j, h);
    j.Key("children").BeginArray();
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

std::string SetFocusReport(HWND target) {
    Json j;
    j.Begin();
    bool valid = IsWindow(target) != FALSE;
    // SetFocus is called only for a live window. "focused" is still computed either way. For a
    // null target on a thread with no focus, GetFocus() also returns null, so "focused" reports
    // true while "target_valid" is false.
    if (valid) SetFocus(target);
    j.Field("target_valid", valid).Field("focused", GetFocus() == target);
    PutFocus(j);
    j.End();
    return j.Take();
}

std::string InputQueueReport() {
    // The high word holds what is in the queue now, not what arrived since
    // the last call.
    DWORD waiting = HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE));
    Json j;
    // "pending" is true when any QS_INPUT or QS_POSTMESSAGE bit is set. "queue_status" gives those
    // raw bits.
    j.Begin().Field("pending", waiting != 0).Field("queue_status", (unsigned long)waiting).End();
    return j.Take();
}
