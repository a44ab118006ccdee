// The driver's end of the channel to wdhook.dll inside the program under
// test (see Protocol.h): hooks the window's thread, sends it the inspect
// message and reads the JSON report the hook leaves in the shared block.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

#include "Protocol.h"

class HookChannel {
public:
    HookChannel() = default;
    HookChannel(const HookChannel&) = delete;
    HookChannel& operator=(const HookChannel&) = delete;
    ~HookChannel();

    // Loads wdhook.dll from the driver's own directory and creates the
    // shared block.
    bool Init(std::string& error);

    // Asks the hook on `window`'s thread; `report` receives its JSON. On
    // failure `error` is the answer's error word (timeout, window-gone, ...).
    bool Ask(HWND window, WdKind kind, HWND target, DWORD timeout, std::string& report, std::string& error);

    // Whether `window`'s thread has taken what was typed or posted to it:
    // nothing of it waits in that thread's queue any more, as the hook sees
    // it from inside the thread (asked again until then, up to 10 s). A
    // window that went away took its input with it.
    bool WaitUntilTaken(HWND window);

private:
    HMODULE module_ = nullptr;
    HOOKPROC proc_ = nullptr;
    UINT message_ = 0;
    HANDLE mapping_ = nullptr;
    WdChannel* channel_ = nullptr;
    uint32_t sequence_ = 0;
};
