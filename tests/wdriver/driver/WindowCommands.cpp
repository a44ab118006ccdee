/*
 * Implements the script commands that find top-level windows and act on the selected one as a
 * whole. find-window and find-dialog poll the top-level windows until one matches. They make the
 * first match the Target's window and remember it for "select window" or "select dialog"; select
 * can also take a raw handle. rect, close, wait-gone and sysmenu then act on whatever Target
 * holds. sysmenu waits through the hook channel until the window's thread has taken the posted
 * command.
 */
#include "WindowCommands.h"

#include <vector>

#include "Text.h"
#include "Waiting.h"
#include "WindowAccess.h"
#include "WindowBasics.h"

void WindowCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"find-window", &WindowCommands::FindWindowCmd},
        {L"find-dialog", &WindowCommands::FindDialogCmd},
        {L"select", &WindowCommands::SelectCmd},
        {L"list-windows", &WindowCommands::ListWindowsCmd},
        {L"rect", &WindowCommands::RectCmd},
        {L"close", &WindowCommands::CloseCmd},
        {L"wait-gone", &WindowCommands::WaitGoneCmd},
        {L"sysmenu", &WindowCommands::SysMenuCmd},
    });
}

// "*" matches any class or caption and a pid of 0 matches any process; a caption must match
// exactly, and only visible windows count.
bool WindowCommands::Find(const std::wstring& cls, const std::wstring& caption, DWORD timeout, DWORD pid, Json& j) {
    std::vector<HWND> found;
    bool appeared = WaitFor(timeout, [&] {
        // Cleared on each look so that `found` holds only the last look's matches.
        found.clear();
        for (HWND h : TopLevelWindows()) {
            if (!IsWindowVisible(h)) continue;
            if (pid && PidOf(h) != pid) continue;
            if (cls != L"*" && !ClassIs(h, cls.c_str())) continue;
            if (caption != L"*" && CaptionOf(h) != caption) continue;
            found.push_back(h);
        }
        return !found.empty();
    });
    if (appeared) {
        // Takes the first match in the order TopLevelWindows gives; "matches" tells the test when
        // more than one window fitted.
        target_.Select(found[0]);
        PutWindowBrief(j, found[0]);
        j.Field("matches", (long)found.size());
        return true;
    }
    // What was there instead helps to read a failed test.
    j.Key("visible_windows").BeginArray();
    for (HWND h : TopLevelWindows()) {
        if (!IsWindowVisible(h)) continue;
        j.Begin();
        PutWindowBrief(j, h);
        j.End();
    }
    j.EndArray();
    return Fail(j, "timeout");
}

bool WindowCommands::FindWindowCmd(const Args& a, Json& j) {
    long long timeout, pid = 0;
    // Takes three or four arguments. For example, "find-window #32770 * 3000" waits up to 3 s for
    // any visible window of that class; the timeout and pid are cast to DWORD.
    if (a.size() < 3 || a.size() > 4 || !ParseNumber(a[2], timeout) || (a.size() == 4 && !ParseNumber(a[3], pid)))
        return Usage(j, "find-window <class|*> <caption|*> <timeout_ms> [pid]");
    bool ok = Find(a[0], a[1], (DWORD)timeout, (DWORD)pid, j);
    // Target now holds the window just found, so it is remembered for "select window".
    if (ok) lastWindow_ = target_.Window();
    return ok;
}

bool WindowCommands::FindDialogCmd(const Args& a, Json& j) {
    long long timeout, pid = 0;
    if (a.size() < 2 || a.size() > 3 || !ParseNumber(a[1], timeout) || (a.size() == 3 && !ParseNumber(a[2], pid)))
        return Usage(j, "find-dialog <caption|*> <timeout_ms> [pid]");
    // #32770 is the system's dialog class, so only the caption, timeout and pid come from the
    // script.
    bool ok = Find(L"#32770", a[0], (DWORD)timeout, (DWORD)pid, j);
    if (ok) lastDialog_ = target_.Window();
    return ok;
}

bool WindowCommands::SelectCmd(const Args& a, Json& j) {
    if (a.size() != 1) return Usage(j, "select window|dialog|hwnd:<n>");
    HWND h = nullptr;
    long long v;
    if (a[0] == L"window") h = lastWindow_;
    else if (a[0] == L"dialog") h = lastDialog_;
    else if (a[0].compare(0, 5, L"hwnd:") == 0 && ParseNumber(a[0].substr(5), v)) h = (HWND)(uintptr_t)v;
    else return Usage(j, "select window|dialog|hwnd:<n>");
    // A remembered or given handle may name a window that is already destroyed; IsWindow keeps
    // such a handle from being selected.
    if (!h || !IsWindow(h)) return Fail(j, "no-window");
    target_.Select(h);
    PutWindowBrief(j, h);
    return true;
}

bool WindowCommands::ListWindowsCmd(const Args& a, Json& j) {
    long long pid = 0;
    bool all = false;
    // Arguments come in any order. "all" also lists hidden windows; any other argument must be a
    // number and sets the pid, with the last one winning.
    for (const std::wstring& s : a) {
        if (s == L"all") all = true;
        else if (!ParseNumber(s, pid)) return Usage(j, "list-windows [pid] [all]");
    }
    j.Key("windows").BeginArray();
    for (HWND h : TopLevelWindows()) {
        if (!all && !IsWindowVisible(h)) continue;
        if (pid && PidOf(h) != (DWORD)pid) continue;
        RECT r;
        GetWindowRect(h, &r);
        j.Begin();
        PutWindowBrief(j, h);
        PutRect(j, "rect", r);
        j.End();
    }
    j.EndArray();
    return true;
}

bool WindowCommands::RectCmd(const Args& a, Json& j) {
    if (!a.empty()) return Usage(j, "rect");
    HWND window = target_.Window();
    if (!window) return Fail(j, "no-window");
    bool exists = IsWindow(window) != FALSE;
    // "exists" and "visible" are written before any failure, so a test can see why it failed; the
    // rectangle is in screen coordinates.
    j.Field("exists", exists).Field("visible", exists && IsWindowVisible(window));
    if (!exists) return Fail(j, "window-gone");
    RECT r;
    GetWindowRect(window, &r);
    PutRect(j, "rect", r);
    return true;
}

bool WindowCommands::CloseCmd(const Args& a, Json& j) {
    if (!a.empty()) return Usage(j, "close");
    if (!target_.Need(j)) return false;
    // The close request is only posted and the command returns before the window handles it;
    // wait-gone is what tells when the window went.
    if (!PostMessageW(target_.Window(), WM_CLOSE, 0, 0)) return Fail(j, "post-failed");
    return true;
}

bool WindowCommands::WaitGoneCmd(const Args& a, Json& j) {
    long long timeout;
    if (a.size() != 1 || !ParseNumber(a[0], timeout)) return Usage(j, "wait-gone <timeout_ms>");
    HWND window = target_.Window();
    if (!window) return Fail(j, "no-window");
    bool exists = true;
    bool gone = WaitFor((ULONGLONG)timeout, [&] {
        exists = IsWindow(window) != FALSE;
        // A hidden window counts as gone, as does a destroyed one; "destroyed" then tells the two
        // apart.
        return !(exists && IsWindowVisible(window));
    });
    if (!gone) return Fail(j, "timeout");
    j.Field("destroyed", !exists);
    return true;
}

bool WindowCommands::SysMenuCmd(const Args& a, Json& j) {
    static const std::map<std::wstring, UINT> names = {
        {L"SC_SIZE", SC_SIZE}, {L"SC_MOVE", SC_MOVE}, {L"SC_MINIMIZE", SC_MINIMIZE},
        {L"SC_MAXIMIZE", SC_MAXIMIZE}, {L"SC_CLOSE", SC_CLOSE}, {L"SC_RESTORE", SC_RESTORE},
        {L"SC_KEYMENU", SC_KEYMENU}, {L"SC_MOUSEMENU", SC_MOUSEMENU}, {L"SC_NEXTWINDOW", SC_NEXTWINDOW},
        {L"SC_PREVWINDOW", SC_PREVWINDOW}, {L"SC_TASKLIST", SC_TASKLIST},
    };
    const char* usage = "sysmenu <SC_name|number> [lparam]";
    if (a.empty() || a.size() > 2) return Usage(j, usage);
    long long cmd = 0, lp = 0;
    auto it = names.find(a[0]);
    // A known SC_ name is looked up first, otherwise the argument is read as a number, so any
    // command value can be posted.
    if (it != names.end()) cmd = it->second;
    else if (!ParseNumber(a[0], cmd)) return Usage(j, usage);
    if (a.size() == 2 && !ParseNumber(a[1], lp)) return Usage(j, usage);
    if (!target_.Need(j)) return false;
    j.Field("command", (long)cmd);
    HWND window = target_.Window();
    if (!PostMessageW(window, WM_SYSCOMMAND, (WPARAM)cmd, (LPARAM)lp)) return Fail(j, "post-failed");
    // Done when the window's thread has taken the command: what the window
    // does with it on that thread (minimise, restore, nothing at all) is in
    // place then, so that a test reads its outcome, not a moment before it.
    j.Field("taken", hook_.WaitUntilTaken(window));
    return true;
}
