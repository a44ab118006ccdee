/*
 * Operates the current window's controls from the driver's process: each command resolves its
 * target through the shared Target, sends or posts a window message and writes its fields into the
 * Json answer. AddTo enters the commands by name, each bound to this object, which must outlive
 * the table. Watch polls the window and a progress bar in a loop until one of several end
 * conditions holds.
 */
#include "ControlCommands.h"

#include <string>
#include <vector>

#include <commctrl.h>

#include "CommandLine.h"
#include "Text.h"
#include "WindowAccess.h"
#include "WindowBasics.h"

void ControlCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"click", &ControlCommands::ClickCmd},
        {L"answer", &ControlCommands::AnswerCmd},
        {L"set-text", &ControlCommands::SetTextCmd},
        {L"get-text", &ControlCommands::GetTextCmd},
        {L"watch", &ControlCommands::WatchCmd},
    });
}

bool ControlCommands::ClickCmd(const Args& a, Json& j) {
    // Without a mode the click is posted, so a click that opens a modal box does not hold up the
    // driver.
    if (a.empty() || a.size() > 2) return Usage(j, "click <target> [post|send|command]");
    std::wstring mode = a.size() == 2 ? a[1] : L"post";
    HWND h;
    if (!target_.NeedControl(a[0], h, j)) return false;
    if (mode == L"post") {
        if (!PostMessageW(h, BM_CLICK, 0, 0)) return Fail(j, "post-failed");
    } else if (mode == L"send") {
        DWORD_PTR r;
        // send waits up to five seconds for the button's window procedure to return; a box it
        // opens modally keeps it from returning, which shows as timeout.
        if (!SendMessageTimeoutW(h, BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &r)) return Fail(j, "timeout");
    } else if (mode == L"command") {
        // command skips the button and posts to its parent the WM_COMMAND notification a click
        // would produce, with the control's id and handle.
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
    // The detail names the button asked for, so a failure shows which one was missing.
    return Fail(j, "no-button", Narrow(a[0]));
}

bool ControlCommands::SetTextCmd(const Args& a, Json& j) {
    if (a.size() != 2) return Usage(j, "set-text <target> <text>");
    HWND h;
    if (!target_.NeedControl(a[0], h, j)) return false;
    DWORD_PTR r = 0;
    // WM_SETTEXT returns nonzero in r when the control accepted the text.
    if (!SendMessageTimeoutW(h, WM_SETTEXT, 0, (LPARAM)a[1].c_str(), SMTO_NORMAL, 5000, &r))
        return Fail(j, "timeout");
    std::wstring now;
    // The text is read back and reported even when refused, so the answer shows what the control
    // now holds.
    MessageText(h, 5000, now);
    j.Field("text", now);
    return r != 0 ? true : Fail(j, "refused");
}

namespace {

// Converts a span of counter ticks to milliseconds; 30000 ticks at a frequency of 10,000,000 per
// second give 3.0 ms.
double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(f.QuadPart);
}

// A visible message box or dialog of process `pid` other than `window`.
HWND OtherDialogOf(DWORD pid, HWND window) {
    // #32770 is the system's dialog class, which message boxes also use; any visible one of the
    // same process other than the watched window counts.
    for (HWND h = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); h;
         h = FindWindowExW(nullptr, h, L"#32770", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == pid && h != window && IsWindowVisible(h)) return h;
    }
    return nullptr;
}

}  // namespace

// Asks the current window, again and again, what a user's system would ask
// it (WM_NULL, as Windows does before it calls a window not responding) and
// the progress bar `target` its position (PBM_GETPOS, answered by the same
// thread), until the window hides or goes, a message box of its program
// appears, the bar reaches `until` (when given), or the time is up. Answers
// how long the slowest answer took and how the bar moved.
bool ControlCommands::WatchCmd(const Args& a, Json& j) {
    const char* usage = "watch <progress-bar> <timeout_ms> [until_pos]";
    if (a.size() != 2 && a.size() != 3) return Usage(j, usage);
    HWND bar;
    if (!target_.NeedControl(a[0], bar, j)) return false;
    long long timeoutMs = 0, until = -1;
    // The timeout must not be negative; until stays -1 when not given, and any negative until
    // turns off the position stop.
    if (!ParseNumber(a[1], timeoutMs) || timeoutMs < 0) return Usage(j, usage);
    if (a.size() == 3 && !ParseNumber(a[2], until)) return Usage(j, usage);
    const HWND window = target_.Window();
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    double slowest = 0, slowestAt = 0;
    long samples = 0, unanswered = 0, moves = 0;
    long last = -1, highest = -1;
    std::vector<long> positions;  // each one the bar showed, in order
    const char* endedBy = "timeout";
    for (;;) {
        QueryPerformanceCounter(&now);
        const double at = Milliseconds(start, now);
        // End conditions are checked before each sample, so a timeout of 0 ends at once with no
        // samples.
        if (at >= timeoutMs) break;
        if (!IsWindow(window)) { endedBy = "gone"; break; }
        if (!IsWindowVisible(window)) { endedBy = "hidden"; break; }
        if (OtherDialogOf(pid, window)) { endedBy = "dialog"; break; }
        DWORD_PTR pos = 0, nothing = 0;
        LARGE_INTEGER before, after;
        QueryPerformanceCounter(&before);
        // The bar is asked only after WM_NULL came back; a timeout in either counts the sample as
        // unanswered, yet its time still counts toward slowest.
        const bool answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &nothing) &&
                              SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 10000, &pos);
        QueryPerformanceCounter(&after);
        const double took = Milliseconds(before, after);
        ++samples;
        if (took > slowest) { slowest = took; slowestAt = at; }
        if (!answered) { ++unanswered; continue; }
        const long p = (long)pos;
        // Only changes are kept: positions 0,0,5,5,9 give positions [0,5,9] and moves 2, since the
        // first value is no move.
        if (p != last) {
            if (last >= 0) ++moves;
            positions.push_back(p);
            last = p;
        }
        if (p > highest) highest = p;
        if (until >= 0 && p >= until) { endedBy = "position"; break; }
        Sleep(5);
    }
    QueryPerformanceCounter(&now);
    // slowest is rounded to the nearest millisecond, elapsed and slowest_at are truncated; last
    // and highest stay -1 if no sample was answered.
    j.Field("ended_by", endedBy)
        .Field("elapsed_ms", (long)Milliseconds(start, now))
        .Field("samples", samples)
        .Field("unanswered", unanswered)
        .Field("slowest_ms", (long)(slowest + 0.5))
        .Field("slowest_at_ms", (long)slowestAt)
        .Field("moves", moves)
        .Field("last", last)
        .Field("highest", highest);
    j.Key("positions").BeginArray();
    for (long p : positions) j.Int(p);
    j.EndArray();
    return true;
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
