// Finding top-level windows and acting on the current one as a whole:
// find-window, find-dialog, select, list-windows, rect, close, wait-gone,
// sysmenu.
#pragma once

#include <windows.h>

#include <string>

#include "Commands.h"
#include "HookChannel.h"
#include "Target.h"

class WindowCommands : CommandGroup {
public:
    WindowCommands(Target& target, HookChannel& hook) : target_(target), hook_(hook) {}

    void AddTo(CommandTable& table);

private:
    bool Find(const std::wstring& cls, const std::wstring& caption, DWORD timeout, DWORD pid, Json& j);
    bool FindWindowCmd(const Args& a, Json& j);
    bool FindDialogCmd(const Args& a, Json& j);
    bool SelectCmd(const Args& a, Json& j);
    bool ListWindowsCmd(const Args& a, Json& j);
    bool RectCmd(const Args& a, Json& j);
    bool CloseCmd(const Args& a, Json& j);
    bool WaitGoneCmd(const Args& a, Json& j);
    bool SysMenuCmd(const Args& a, Json& j);

    Target& target_;
    HookChannel& hook_;
    HWND lastWindow_ = nullptr;  // for "select window"
    HWND lastDialog_ = nullptr;  // for "select dialog"
};
