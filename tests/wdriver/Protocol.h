// How the driver talks to its inspector inside the program under test.
//
// Much of what a window test needs cannot be read from another process:
// menus, fonts and icons are handles that only mean something inside their
// own process (under Wine even more so than on Windows). So the driver hooks
// the target window's thread with wdhook.dll (WH_CALLWNDPROC), which the
// system loads into the target, and sends the window a registered message.
// The hook answers on the target's own user-interface thread: it reads the
// request from a shared memory block named after the driver's process id and
// writes its JSON report back into the same block.
#pragma once

#include <windows.h>

#include <stdint.h>

#define WD_INSPECT_MESSAGE L"wdriver.inspect.v1"
#define WD_CHANNEL_PREFIX L"wdriver.channel."
#define WD_HOOK_EXPORT "WdCallWndProc@12"

enum WdKind : uint32_t {
    WdDumpWindow = 1,  // the whole window with its children
    WdDumpDialog = 2,  // a message box: its text, icon and buttons
    WdSetFocus = 3,    // SetFocus(target) on the window's own thread
    WdGetFocus = 4,    // which control has the focus
    WdInputQueue = 5,  // whether keys or posted messages still wait in the thread's queue
};

struct WdRequest {
    uint32_t kind;
    uint32_t window;  // the top-level window the message was sent to
    uint32_t target;  // the control that WdSetFocus acts on
};

constexpr uint32_t WdChannelSize = 4u << 20;

// The shared block's name: both sides derive it from the driver's process id.
inline void WdChannelName(DWORD driverPid, wchar_t (&name)[64]) {
    wsprintfW(name, L"%s%lu", WD_CHANNEL_PREFIX, driverPid);
}

struct WdChannel {
    uint32_t sequence;  // the driver's number for this request
    WdRequest request;
    uint32_t answered;  // the sequence number that the report belongs to
    uint32_t length;    // bytes of JSON in report
    char report[1];     // up to WdChannelSize - offsetof(report)
};
