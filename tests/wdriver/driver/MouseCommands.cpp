#include "MouseCommands.h"

#include "WindowAccess.h"
#include "WindowBasics.h"

namespace {

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void MouseTo(int x, int y, DWORD flags) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = (LONG)(((long long)x * 65535 + (w - 1) / 2) / (w > 1 ? w - 1 : 1));
    in.mi.dy = (LONG)(((long long)y * 65535 + (h - 1) / 2) / (h > 1 ? h - 1 : 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    SendInput(1, &in, sizeof in);
}

}  // namespace

void MouseCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"caption-point", &MouseCommands::CaptionPointCmd},
        {L"drag-caption", &MouseCommands::DragCaptionCmd},
    });
}

// Where a user grabs the title bar: halfway across the window, in the
// middle of the caption strip right above the client area (these
// windows have no menu bar). The hit test there tells what the window
// makes of a press at that point.
bool MouseCommands::CaptionPoint(POINT& pt, DWORD_PTR& hit, Json& j) {
    HWND window = target_.Window();
    RECT r;
    GetWindowRect(window, &r);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    pt.x = (r.left + r.right) / 2;
    pt.y = origin.y - GetSystemMetrics(SM_CYCAPTION) / 2 - 1;
    hit = HTNOWHERE;
    SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y), SMTO_NORMAL, 2000, &hit);
    PutRect(j, "rect", r);
    j.Key("grab").Begin().Field("x", (long)pt.x).Field("y", (long)pt.y).End();
    j.Field("hit_test", (long)hit).Field("caption", hit == HTCAPTION);
    return pt.y > r.top;
}

// The grab point for a drag made outside the driver (the harness moves
// the X pointer itself, see DragCaptionCmd); brings the window to the front.
bool MouseCommands::CaptionPointCmd(const Args& a, Json& j) {
    if (!a.empty()) return Usage(j, "caption-point");
    if (!target_.Need(j)) return false;
    POINT pt;
    DWORD_PTR hit;
    if (!CaptionPoint(pt, hit, j)) return Fail(j, "no-caption", "the window has no title bar");
    bool front = BringToFront(target_.Window());
    j.Field("foreground", front);
    return front ? true : Fail(j, "not-foreground");
}

// Drags the window by its title bar with SendInput, the way a user would
// try to move it, and reports where it ends up. Not under Wine: its move
// loop does not follow injected mouse input (the window stays put
// whatever the program does), so the result would prove nothing. There
// the harness drags with the X pointer (DriverSession.drag_caption).
bool MouseCommands::DragCaptionCmd(const Args& a, Json& j) {
    long long dx, dy;
    if (a.size() != 2 || !ParseNumber(a[0], dx) || !ParseNumber(a[1], dy)) return Usage(j, "drag-caption <dx> <dy>");
    if (!target_.Need(j)) return false;
    if (UnderWine())
        return Fail(j, "unsupported-under-wine", "use caption-point and move the X pointer (harness drag_caption)");
    HWND window = target_.Window();
    POINT pt;
    DWORD_PTR hit;
    if (!CaptionPoint(pt, hit, j)) return Fail(j, "no-caption", "the window has no title bar");
    RECT before;
    GetWindowRect(window, &before);
    if (!BringToFront(window)) return Fail(j, "not-foreground");
    int x = pt.x, y = pt.y;
    MouseTo(x, y, 0);
    Sleep(100);
    MouseTo(x, y, MOUSEEVENTF_LEFTDOWN);
    Sleep(150);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        MouseTo(x + (int)(dx * i / steps), y + (int)(dy * i / steps), 0);
        Sleep(40);
    }
    Sleep(100);
    MouseTo(x + (int)dx, y + (int)dy, MOUSEEVENTF_LEFTUP);
    RECT after = before;
    for (int i = 0; i < 10; ++i) {
        Sleep(50);
        GetWindowRect(window, &after);
    }
    if (!IsWindow(window)) return Fail(j, "window-gone", "the window was destroyed during the drag");
    PutRect(j, "before", before);
    PutRect(j, "after", after);
    j.Field("moved", after.left != before.left || after.top != before.top);
    return true;
}
