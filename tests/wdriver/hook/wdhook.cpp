// wdhook.dll: the driver's inspector inside the program under test.
//
// The driver installs WdCallWndProc as a WH_CALLWNDPROC hook on the target
// window's thread and sends the window the registered inspect message; the
// system loads this DLL into the target and calls the hook on the target's
// user-interface thread, where menus, fonts, icons and the focus can be read
// as the program itself sees them. See Protocol.h for the exchange.
//
// This file is the hook and its end of the channel. What it reports comes
// from WindowReport (the window, a message box's parts, the focus), which
// uses ControlReport (the children), SystemMenuReport and GdiReport (fonts,
// icons, brushes).
#include <windows.h>

#include <stddef.h>
#include <string.h>

#include <string>

#include "Protocol.h"
#include "WindowReport.h"

namespace {

void Answer(DWORD driverPid, DWORD sequence) {
    wchar_t name[64];
    WdChannelName(driverPid, name);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (!mapping) return;
    WdChannel* ch = (WdChannel*)MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, WdChannelSize);
    if (ch && ch->sequence == sequence) {
        HWND window = (HWND)(uintptr_t)ch->request.window;
        std::string report;
        switch (ch->request.kind) {
        case WdDumpWindow: report = DumpWindow(window, false); break;
        case WdDumpDialog: report = DumpWindow(window, true); break;
        case WdSetFocus: report = SetFocusReport((HWND)(uintptr_t)ch->request.target); break;
        case WdGetFocus: report = FocusReport(); break;
        case WdInputQueue: report = InputQueueReport(); break;
        default: report = "{\"error\":\"unknown request\"}"; break;
        }
        const size_t room = WdChannelSize - offsetof(WdChannel, report);
        if (report.size() > room) report = "{\"error\":\"report too large\"}";
        memcpy(ch->report, report.data(), report.size());
        ch->length = (uint32_t)report.size();
        ch->answered = sequence;
    }
    if (ch) UnmapViewOfFile(ch);
    CloseHandle(mapping);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK WdCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT inspectMessage = RegisterWindowMessageW(WD_INSPECT_MESSAGE);
    if (code == HC_ACTION) {
        const CWPSTRUCT* m = (const CWPSTRUCT*)lParam;
        if (m->message == inspectMessage && inspectMessage != 0) Answer((DWORD)m->wParam, (DWORD)m->lParam);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
