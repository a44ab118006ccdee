#include "ControlCommands.h"

#include <string>

#include "Text.h"
#include "WindowAccess.h"
#include "WindowBasics.h"

void ControlCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"click", &ControlCommands::ClickCmd},
        {L"answer", &ControlCommands::AnswerCmd},
        {L"set-text", &ControlCommands::SetTextCmd},
        {L"get-text", &ControlCommands::GetTextCmd},
    });
}

bool ControlCommands::ClickCmd(const Args& a, Json& j) {
    if (a.empty() || a.size() > 2) return Usage(j, "click <target> [post|send|command]");
    std::wstring mode = a.size() == 2 ? a[1] : L"post";
    HWND h;
    if (!target_.NeedControl(a[0], h, j)) return false;
    if (mode == L"post") {
        if (!PostMessageW(h, BM_CLICK, 0, 0)) return Fail(j, "post-failed");
    } else if (mode == L"send") {
        DWORD_PTR r;
        if (!SendMessageTimeoutW(h, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &r)) return Fail(j, "timeout");
    } else if (mode == L"command") {
        WPARAM w = MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED);
        if (!PostMessageW(GetParent(h), WM_COMMAND, w, (LPARAM)h)) return Fail(j, "post-failed");
    } else {
        return Usage(j, "click <target> [post|send|command]");
    }
    return true;
}

bool ControlCommands::AnswerCmd(const Args& a, Json& j) {
    static const std::map<std::wstring, int> ids = {
        {L"ok", IDOK}, {L"cancel", IDCANCEL}, {L"abort", IDABORT}, {L"retry", IDRETRY},
        {L"ignore", IDIGNORE}, {L"yes", IDYES}, {L"no", IDNO}, {L"close", IDCLOSE},
        {L"tryagain", IDTRYAGAIN}, {L"continue", IDCONTINUE},
    };
    if (a.size() != 1) return Usage(j, "answer ok|cancel|abort|retry|ignore|yes|no");
    auto it = ids.find(a[0]);
    if (it == ids.end()) return Usage(j, "answer ok|cancel|abort|retry|ignore|yes|no");
    if (!target_.Need(j)) return false;
    // The button itself, so that a box without it cannot be answered.
    for (HWND c = GetWindow(target_.Window(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == it->second && ClassIs(c, L"Button") && IsWindowVisible(c)) {
            PutControl(j, c);
            if (!PostMessageW(c, BM_CLICK, 0, 0)) return Fail(j, "post-failed");
            return true;
        }
    }
    return Fail(j, "no-button", Narrow(a[0]));
}

bool ControlCommands::SetTextCmd(const Args& a, Json& j) {
    if (a.size() != 2) return Usage(j, "set-text <target> <text>");
    HWND h;
    if (!target_.NeedControl(a[0], h, j)) return false;
    DWORD_PTR r = 0;
    if (!SendMessageTimeoutW(h, WM_SETTEXT, 0, (LPARAM)a[1].c_str(), SMTO_NORMAL, 5000, &r))
        return Fail(j, "timeout");
    std::wstring now;
    MessageText(h, 5000, now);
    j.Field("text", now);
    return r != 0 ? true : Fail(j, "refused");
}

bool ControlCommands::GetTextCmd(const Args& a, Json& j) {
    if (a.size() != 1) return Usage(j, "get-text <target>");
    HWND h;
    if (!target_.NeedControl(a[0], h, j)) return false;
    std::wstring text;
    if (!MessageText(h, 5000, text)) return Fail(j, "timeout");
    j.Field("text", text);
    return true;
}
