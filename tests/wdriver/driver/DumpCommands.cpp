/*
 * Commands that read or set the current window's focus and contents by asking the hook inside the
 * target's process through the shared HookChannel, or, for wait-focus, by polling ReadFocus. Dump
 * serves both dump commands, which differ only in the request kind and the key the report goes
 * under. The hook's reports go into the answer as JSON text just as they come.
 */
#include "DumpCommands.h"

#include <string>

#include "Waiting.h"
#include "WindowAccess.h"
#include "WindowBasics.h"

void DumpCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"dump-window", &DumpCommands::DumpWindowCmd},
        {L"dump-dialog", &DumpCommands::DumpDialogCmd},
        {L"get-focus", &DumpCommands::GetFocusCmd},
        {L"focus", &DumpCommands::FocusCmd},
        {L"wait-focus", &DumpCommands::WaitFocusCmd},
    });
}

bool DumpCommands::Dump(const Args& a, Json& j, WdKind kind, const char* usage) {
    long long timeout = 5000;
    // At most one word, the timeout in milliseconds, with 5000 when it is absent; a word that is
    // not a number is a usage error.
    if (a.size() > 1 || (a.size() == 1 && !ParseNumber(a[0], timeout))) return Usage(j, usage);
    if (!target_.Need(j)) return false;
    std::string report, error;
    // The hook's error text becomes the answer's error word.
    if (!hook_.Ask(target_.Window(), kind, nullptr, (DWORD)timeout, report, error)) return Fail(j, error.c_str());
    j.Key(kind == WdDumpDialog ? "dialog" : "window").Raw(report);
    return true;
}

bool DumpCommands::DumpWindowCmd(const Args& a, Json& j) { return Dump(a, j, WdDumpWindow, "dump-window [timeout_ms]"); }
bool DumpCommands::DumpDialogCmd(const Args& a, Json& j) { return Dump(a, j, WdDumpDialog, "dump-dialog [timeout_ms]"); }

bool DumpCommands::GetFocusCmd(const Args& a, Json& j) {
    if (!a.empty()) return Usage(j, "get-focus");
    if (!target_.Need(j)) return false;
    std::string report, error;
    if (!hook_.Ask(target_.Window(), WdGetFocus, nullptr, 5000, report, error)) return Fail(j, error.c_str());
    j.Key("result").Raw(report);
    return true;
}

bool DumpCommands::FocusCmd(const Args& a, Json& j) {
    if (a.size() != 1) return Usage(j, "focus <target>");
    HWND h;
    if (!target_.NeedControl(a[0], h, j)) return false;
    std::string report, error;
    if (!hook_.Ask(target_.Window(), WdSetFocus, h, 5000, report, error)) return Fail(j, error.c_str());
    j.Key("result").Raw(report);
    // Success is read from the report's text: it must contain "focused":true written exactly so,
    // with no blanks between.
    return report.find("\"focused\":true") != std::string::npos ? true : Fail(j, "not-focused");
}

// Keys and clicks are asynchronous, as a user's are: this waits until
// their effect on the focus shows.
bool DumpCommands::WaitFocusCmd(const Args& a, Json& j) {
    long long timeout;
    if (a.size() != 2 || !ParseNumber(a[1], timeout)) return Usage(j, "wait-focus <target> <timeout_ms>");
    HWND want;
    if (!target_.NeedControl(a[0], want, j)) return false;
    HWND focus = nullptr;
    bool arrived = WaitFor((ULONGLONG)timeout, [&] {
        ReadFocus(target_.Window(), focus);
        return focus == want;
    });
    if (arrived) return true;
    // On timeout the answer shows the control that held the focus at the last look, so a test can
    // see where the focus went instead.
    j.Key("focus").Begin().Field("hwnd", Num(focus)).Field("id", (long)GetDlgCtrlID(focus))
        .Field("class", ClassOf(focus)).End();
    return Fail(j, "timeout");
}
