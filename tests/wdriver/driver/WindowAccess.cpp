/*
 * Reads and acts on other programs' windows from outside their threads. It gets captions from the
 * system's copy, control text by a message with a timeout, the owning process, and lists of
 * top-level and descendant windows. It also reads the focused control of a window's thread and
 * brings a window to the front. PutWindowBrief combines several of these into the short JSON
 * description that the commands print.
 */
#include "WindowAccess.h"

#include "WindowBasics.h"

std::wstring CaptionOf(HWND h) {
    wchar_t buf[1024];
    // A caption longer than the 1024-character buffer comes back cut short.
    int n = InternalGetWindowText(h, buf, 1024);
    return std::wstring(buf, n > 0 ? (size_t)n : 0);
}

bool MessageText(HWND h, DWORD timeout, std::wstring& out) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, timeout, &len)) return false;
    std::vector<wchar_t> buf(len + 2, 0);
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), (LPARAM)buf.data(), SMTO_NORMAL, timeout, &got)) return false;
    // If the reply is longer than the length first reported plus one, it is not trusted and gives
    // an empty string.
    out.assign(buf.data(), got <= len + 1 ? got : 0);
    return true;
}

DWORD PidOf(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

namespace {

BOOL CALLBACK CollectWindow(HWND h, LPARAM p) {
    ((std::vector<HWND>*)p)->push_back(h);
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, (LPARAM)&all);
    return all;
}

void Descendants(HWND parent, std::vector<HWND>& out) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        out.push_back(c);
        Descendants(c, out);
    }
}

bool ReadFocus(HWND window, HWND& focus) {
    GUITHREADINFO gi = {};
    gi.cbSize = sizeof gi;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gi)) return false;
    focus = gi.hwndFocus;
    return true;
}

bool BringToFront(HWND h) {
    HWND root = GetAncestor(h, GA_ROOT);
    if (GetForegroundWindow() == root) return true;
    SetForegroundWindow(root);
    // Polls at most 20 times, 25 ms apart, so it waits about half a second for the system to
    // switch windows.
    for (int i = 0; i < 20 && GetForegroundWindow() != root; ++i) Sleep(25);
    return GetForegroundWindow() == root;
}

void PutWindowBrief(Json& j, HWND h) {
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(h, &pid);
    j.Field("hwnd", Num(h)).Field("caption", CaptionOf(h)).Field("class", ClassOf(h))
        .Field("pid", (unsigned long)pid).Field("tid", (unsigned long)tid)
        .Field("visible", IsWindowVisible(h) != FALSE);
}
