// wdriver: drives and inspects Windows programs for the end-to-end tests.
//
//   wdriver.exe SCRIPT   runs the commands in SCRIPT (UTF-8, one per line)
//   wdriver.exe -        reads commands from stdin, answering each at once
//
// Every command gives one line of JSON on stdout. See README.md for the
// commands. The driver never stops at a failed command: it reports it
// ({"ok":false,"error":...}) and goes on, so the test decides what matters.
#include <windows.h>

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Json.h"
#include "Protocol.h"

namespace {

typedef std::vector<std::wstring> Args;

// ---------------------------------------------------------------- text ----

std::wstring Widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

std::string Narrow(const std::wstring& w) { return Json::ToUtf8(w.data(), w.size()); }

bool ParseNumber(const std::wstring& s, long long& out) {
    if (s.empty()) return false;
    wchar_t* end = nullptr;
    out = wcstoll(s.c_str(), &end, 0);
    return end && *end == 0;
}

bool SameNoCase(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

// Splits a command line: blanks separate words; "..." quotes a word, inside
// which \" \\ \n \r \t are escapes and any other backslash stays as it is
// (so quoted Windows paths need no doubling, though doubling works).
bool Tokenize(const std::wstring& line, Args& out, std::string& error) {
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && iswspace(line[i])) ++i;
        if (i >= n) break;
        std::wstring word;
        if (line[i] == L'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                wchar_t c = line[i++];
                if (c == L'"') { closed = true; break; }
                if (c == L'\\' && i < n) {
                    wchar_t e = line[i];
                    if (e == L'"' || e == L'\\') { word += e; ++i; continue; }
                    if (e == L'n') { word += L'\n'; ++i; continue; }
                    if (e == L'r') { word += L'\r'; ++i; continue; }
                    if (e == L't') { word += L'\t'; ++i; continue; }
                }
                word += c;
            }
            if (!closed) { error = "unterminated quote"; return false; }
        } else {
            while (i < n && !iswspace(line[i])) word += line[i++];
        }
        out.push_back(word);
    }
    return true;
}

// ------------------------------------------------------------- windows ----

uint64_t Num(HWND h) { return (uint64_t)(uintptr_t)h; }

std::wstring ClassOf(HWND h) {
    wchar_t buf[256];
    int n = GetClassNameW(h, buf, 256);
    return std::wstring(buf, n > 0 ? (size_t)n : 0);
}

// The text the system keeps for a window, read without a message, so it works
// while the window's thread is busy.
std::wstring CaptionOf(HWND h) {
    wchar_t buf[1024];
    int n = InternalGetWindowText(h, buf, 1024);
    return std::wstring(buf, n > 0 ? (size_t)n : 0);
}

// WM_GETTEXT: what the control itself says (an edit keeps its own text).
bool MessageText(HWND h, DWORD timeout, std::wstring& out) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, timeout, &len)) return false;
    std::vector<wchar_t> buf(len + 2, 0);
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(h, WM_GETTEXT, buf.size(), (LPARAM)buf.data(), SMTO_NORMAL, timeout, &got)) return false;
    out.assign(buf.data(), got <= len + 1 ? got : 0);
    return true;
}

DWORD PidOf(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

BOOL CALLBACK CollectWindow(HWND h, LPARAM p) {
    ((std::vector<HWND>*)p)->push_back(h);
    return TRUE;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, (LPARAM)&all);
    return all;
}

// The descendants of a window, depth first in the system's order (the order
// of creation unless the program changed the Z order).
void Descendants(HWND parent, std::vector<HWND>& out) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        out.push_back(c);
        Descendants(c, out);
    }
}

void PutWindowBrief(Json& j, HWND h) {
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(h, &pid);
    j.Field("hwnd", Num(h)).Field("caption", CaptionOf(h)).Field("class", ClassOf(h))
        .Field("pid", (unsigned long)pid).Field("tid", (unsigned long)tid)
        .Field("visible", IsWindowVisible(h) != FALSE);
}

void PutRect(Json& j, const char* key, const RECT& r) {
    j.Key(key).Begin()
        .Field("left", (long)r.left).Field("top", (long)r.top)
        .Field("right", (long)r.right).Field("bottom", (long)r.bottom)
        .End();
}

ULONGLONG Now() { return GetTickCount64(); }

// ----------------------------------------------------------- inspector ----

// The channel to wdhook.dll inside the program under test (Protocol.h).
class Inspector {
public:
    bool Init(std::string& error) {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dll(path, n);
        size_t slash = dll.find_last_of(L"\\/");
        dll = dll.substr(0, slash + 1) + L"wdhook.dll";
        module_ = LoadLibraryW(dll.c_str());
        if (!module_) { error = "cannot load wdhook.dll next to wdriver.exe"; return false; }
        proc_ = (HOOKPROC)(void*)GetProcAddress(module_, WD_HOOK_EXPORT);
        if (!proc_) { error = "wdhook.dll lacks its hook procedure"; return false; }
        message_ = RegisterWindowMessageW(WD_INSPECT_MESSAGE);
        wchar_t name[64];
        wsprintfW(name, L"%s%lu", WD_CHANNEL_PREFIX, GetCurrentProcessId());
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, WdChannelSize, name);
        if (!mapping_) { error = "cannot create the shared channel"; return false; }
        channel_ = (WdChannel*)MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, WdChannelSize);
        if (!channel_) { error = "cannot map the shared channel"; return false; }
        return true;
    }

    // Asks the hook on `window`'s thread; `report` receives its JSON.
    bool Ask(HWND window, WdKind kind, HWND target, DWORD timeout, std::string& report, std::string& error) {
        if (!channel_) { error = "inspector-unavailable"; return false; }
        DWORD tid = GetWindowThreadProcessId(window, nullptr);
        if (!tid) { error = "window-gone"; return false; }
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, proc_, module_, tid);
        if (!hook) { error = "hook-failed"; return false; }
        channel_->sequence = ++sequence_;
        channel_->request.kind = kind;
        channel_->request.window = (uint32_t)(uintptr_t)window;
        channel_->request.target = (uint32_t)(uintptr_t)target;
        channel_->answered = 0;
        channel_->length = 0;
        DWORD_PTR result = 0;
        SetLastError(0);
        LRESULT sent = SendMessageTimeoutW(window, message_, GetCurrentProcessId(), sequence_, SMTO_NORMAL,
                                           timeout, &result);
        DWORD sendError = GetLastError();
        UnhookWindowsHookEx(hook);
        if (!sent) {
            error = !IsWindow(window) ? "window-gone" : sendError == ERROR_TIMEOUT || sendError == 0 ? "timeout" : "send-failed";
            return false;
        }
        if (channel_->answered != sequence_) { error = "no-answer"; return false; }
        report.assign(channel_->report, channel_->length);
        return true;
    }

private:
    HMODULE module_ = nullptr;
    HOOKPROC proc_ = nullptr;
    UINT message_ = 0;
    HANDLE mapping_ = nullptr;
    WdChannel* channel_ = nullptr;
    uint32_t sequence_ = 0;
};

// --------------------------------------------------------------- keys ----

struct KeyName {
    const wchar_t* name;
    WORD vk;
};
const KeyName kKeys[] = {
    {L"esc", VK_ESCAPE}, {L"escape", VK_ESCAPE}, {L"enter", VK_RETURN}, {L"return", VK_RETURN},
    {L"tab", VK_TAB},    {L"space", VK_SPACE},   {L"backspace", VK_BACK}, {L"delete", VK_DELETE},
    {L"del", VK_DELETE}, {L"insert", VK_INSERT}, {L"home", VK_HOME},     {L"end", VK_END},
    {L"left", VK_LEFT},  {L"right", VK_RIGHT},   {L"up", VK_UP},         {L"down", VK_DOWN},
    {L"pageup", VK_PRIOR}, {L"pagedown", VK_NEXT}, {L"f1", VK_F1}, {L"f2", VK_F2}, {L"f3", VK_F3},
    {L"f4", VK_F4},      {L"f5", VK_F5},         {L"f6", VK_F6},         {L"f7", VK_F7},
    {L"f8", VK_F8},      {L"f9", VK_F9},         {L"f10", VK_F10},       {L"f11", VK_F11},
    {L"f12", VK_F12},    {L"apps", VK_APPS},
};

struct KeyStroke {
    WORD vk = 0;
    bool alt = false, ctrl = false, shift = false;
};

bool ParseKey(const std::wstring& keys, KeyStroke& k) {
    size_t start = 0;
    std::wstring last;
    for (;;) {
        size_t plus = keys.find(L'+', start);
        // A trailing "+" is the key itself ("Shift++" is not supported).
        std::wstring part = keys.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start);
        if (plus == std::wstring::npos) { last = part; break; }
        if (SameNoCase(part, L"alt")) k.alt = true;
        else if (SameNoCase(part, L"ctrl") || SameNoCase(part, L"control")) k.ctrl = true;
        else if (SameNoCase(part, L"shift")) k.shift = true;
        else return false;
        start = plus + 1;
    }
    for (const KeyName& n : kKeys)
        if (SameNoCase(last, n.name)) { k.vk = n.vk; return true; }
    if (last.size() == 1 && iswalnum(last[0])) { k.vk = (WORD)towupper(last[0]); return true; }
    long long v;
    if (ParseNumber(last, v) && v > 0 && v < 256) { k.vk = (WORD)v; return true; }
    return false;
}

bool IsExtendedKey(WORD vk) {
    switch (vk) {
    case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_APPS:
        return true;
    default:
        return false;
    }
}

void AddKey(std::vector<INPUT>& in, WORD vk, bool up) {
    INPUT i = {};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    i.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    i.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    in.push_back(i);
}

// ------------------------------------------------------------- driver ----

struct Hold {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE release = nullptr;  // set to end the hold early
    HANDLE thread = nullptr;   // closes the file when released or timed out
    DWORD ms = 0;              // 0: until released
};

DWORD WINAPI HoldThread(LPVOID p) {
    Hold* h = (Hold*)p;
    WaitForSingleObject(h->release, h->ms ? h->ms : INFINITE);
    CloseHandle(h->file);
    h->file = INVALID_HANDLE_VALUE;
    return 0;
}

class Driver {
public:
    bool Init(std::string& error) { return inspector_.Init(error); }

    // Runs one command line; returns the JSON line (empty for blank lines
    // and comments).
    std::string Run(const std::wstring& line, int number) {
        Args args;
        std::string tokError;
        std::wstring trimmed = line;
        while (!trimmed.empty() && iswspace(trimmed.back())) trimmed.pop_back();
        size_t lead = 0;
        while (lead < trimmed.size() && iswspace(trimmed[lead])) ++lead;
        if (lead == trimmed.size() || trimmed[lead] == L'#') return std::string();
        Json j;
        j.Begin().Field("line", number);
        bool ok = false;
        ULONGLONG started = Now();
        if (!Tokenize(trimmed, args, tokError)) {
            j.Field("cmd", "").Field("error", "bad-args").Field("detail", tokError);
        } else {
            std::wstring cmd = args[0];
            args.erase(args.begin());
            j.Field("cmd", cmd);
            ok = Dispatch(cmd, args, j);
        }
        j.Field("ms", (long)(Now() - started)).Field("ok", ok).End();
        return j.Take();
    }

    // At the end: holds with a time limit run out, the others end now.
    void Finish() {
        for (auto& h : holds_)
            if (h.second->ms == 0) SetEvent(h.second->release);
        for (auto& h : holds_) EndHold(h.second, false);
        holds_.clear();
    }

private:
    typedef bool (Driver::*Handler)(const Args&, Json&);

    bool Dispatch(const std::wstring& cmd, const Args& a, Json& j) {
        static const std::map<std::wstring, Handler> handlers = {
            {L"find-window", &Driver::FindWindowCmd},   {L"find-dialog", &Driver::FindDialogCmd},
            {L"select", &Driver::SelectCmd},            {L"list-windows", &Driver::ListWindowsCmd},
            {L"dump-window", &Driver::DumpWindowCmd},   {L"dump-dialog", &Driver::DumpDialogCmd},
            {L"click", &Driver::ClickCmd},              {L"answer", &Driver::AnswerCmd},
            {L"set-text", &Driver::SetTextCmd},         {L"get-text", &Driver::GetTextCmd},
            {L"focus", &Driver::FocusCmd},              {L"get-focus", &Driver::GetFocusCmd},
            {L"wait-focus", &Driver::WaitFocusCmd},
            {L"foreground", &Driver::ForegroundCmd},    {L"key", &Driver::KeyCmd},
            {L"sysmenu", &Driver::SysMenuCmd},          {L"drag-caption", &Driver::DragCaptionCmd},
            {L"caption-point", &Driver::CaptionPointCmd}, {L"rect", &Driver::RectCmd},
            {L"close", &Driver::CloseCmd},              {L"wait-gone", &Driver::WaitGoneCmd},
            {L"start", &Driver::StartCmd},              {L"wait-exit", &Driver::WaitExitCmd},
            {L"sleep", &Driver::SleepCmd},              {L"hold-file", &Driver::HoldFileCmd},
            {L"release-file", &Driver::ReleaseFileCmd}, {L"echo", &Driver::EchoCmd},
            {L"kill", &Driver::KillCmd},
        };
        auto it = handlers.find(cmd);
        if (it == handlers.end()) return Fail(j, "unknown-command", Narrow(cmd));
        return (this->*(it->second))(a, j);
    }

    static bool Fail(Json& j, const char* error, const std::string& detail = std::string()) {
        j.Field("error", error);
        if (!detail.empty()) j.Field("detail", detail);
        return false;
    }

    static bool Usage(Json& j, const char* usage) { return Fail(j, "bad-args", std::string("usage: ") + usage); }

    bool NeedCurrent(Json& j) {
        if (!current_) return Fail(j, "no-window", "no current window: use find-window or find-dialog first");
        if (!IsWindow(current_)) return Fail(j, "window-gone", "the current window no longer exists");
        return true;
    }

    static bool Number(const std::wstring& s, long long& v) { return ParseNumber(s, v); }

    // ---- finding windows

    bool Find(const std::wstring& cls, const std::wstring& caption, DWORD timeout, DWORD pid, Json& j) {
        ULONGLONG deadline = Now() + timeout;
        for (;;) {
            std::vector<HWND> found;
            for (HWND h : TopLevelWindows()) {
                if (!IsWindowVisible(h)) continue;
                if (pid && PidOf(h) != pid) continue;
                if (cls != L"*" && !SameNoCase(ClassOf(h), cls)) continue;
                if (caption != L"*" && CaptionOf(h) != caption) continue;
                found.push_back(h);
            }
            if (!found.empty()) {
                current_ = found[0];
                PutWindowBrief(j, current_);
                j.Field("matches", (long)found.size());
                return true;
            }
            if (Now() >= deadline) break;
            Sleep(50);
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

    bool FindWindowCmd(const Args& a, Json& j) {
        long long timeout, pid = 0;
        if (a.size() < 3 || a.size() > 4 || !Number(a[2], timeout) || (a.size() == 4 && !Number(a[3], pid)))
            return Usage(j, "find-window <class|*> <caption|*> <timeout_ms> [pid]");
        bool ok = Find(a[0], a[1], (DWORD)timeout, (DWORD)pid, j);
        if (ok) window_ = current_;
        return ok;
    }

    bool FindDialogCmd(const Args& a, Json& j) {
        long long timeout, pid = 0;
        if (a.size() < 2 || a.size() > 3 || !Number(a[1], timeout) || (a.size() == 3 && !Number(a[2], pid)))
            return Usage(j, "find-dialog <caption|*> <timeout_ms> [pid]");
        bool ok = Find(L"#32770", a[0], (DWORD)timeout, (DWORD)pid, j);
        if (ok) dialog_ = current_;
        return ok;
    }

    bool SelectCmd(const Args& a, Json& j) {
        if (a.size() != 1) return Usage(j, "select window|dialog|hwnd:<n>");
        HWND h = nullptr;
        long long v;
        if (a[0] == L"window") h = window_;
        else if (a[0] == L"dialog") h = dialog_;
        else if (a[0].compare(0, 5, L"hwnd:") == 0 && Number(a[0].substr(5), v)) h = (HWND)(uintptr_t)v;
        else return Usage(j, "select window|dialog|hwnd:<n>");
        if (!h || !IsWindow(h)) return Fail(j, "no-window");
        current_ = h;
        PutWindowBrief(j, h);
        return true;
    }

    bool ListWindowsCmd(const Args& a, Json& j) {
        long long pid = 0;
        bool all = false;
        for (const std::wstring& s : a) {
            if (s == L"all") all = true;
            else if (!Number(s, pid)) return Usage(j, "list-windows [pid] [all]");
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

    // ---- inspecting

    bool Dump(const Args& a, Json& j, WdKind kind, const char* usage) {
        long long timeout = 5000;
        if (a.size() > 1 || (a.size() == 1 && !Number(a[0], timeout))) return Usage(j, usage);
        if (!NeedCurrent(j)) return false;
        std::string report, error;
        if (!inspector_.Ask(current_, kind, nullptr, (DWORD)timeout, report, error)) return Fail(j, error.c_str());
        j.Key(kind == WdDumpDialog ? "dialog" : "window").Raw(report);
        return true;
    }

    bool DumpWindowCmd(const Args& a, Json& j) { return Dump(a, j, WdDumpWindow, "dump-window [timeout_ms]"); }
    bool DumpDialogCmd(const Args& a, Json& j) { return Dump(a, j, WdDumpDialog, "dump-dialog [timeout_ms]"); }

    // ---- addressing controls

    static std::wstring WithoutAccelerators(const std::wstring& s) {
        std::wstring out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == L'&') {
                if (i + 1 < s.size() && s[i + 1] == L'&') { out += L'&'; ++i; }
                continue;
            }
            out += s[i];
        }
        return out;
    }

    // <target>: #id, hwnd:<n>, <class>:<index>, text:<text>, @focus, @window,
    // or else the control's exact text (accelerator ampersands ignored).
    bool Resolve(const std::wstring& target, HWND& out, Json& j) {
        long long v;
        if (target == L"@window") { out = current_; return true; }
        if (target == L"@focus") {
            GUITHREADINFO gi = {};
            gi.cbSize = sizeof gi;
            if (GetGUIThreadInfo(GetWindowThreadProcessId(current_, nullptr), &gi) && gi.hwndFocus) {
                out = gi.hwndFocus;
                return true;
            }
            return Fail(j, "no-control", "no focused control");
        }
        if (target.compare(0, 5, L"hwnd:") == 0 && Number(target.substr(5), v)) {
            out = (HWND)(uintptr_t)v;
            if (IsWindow(out)) return true;
            return Fail(j, "no-control", Narrow(target));
        }
        std::vector<HWND> all;
        Descendants(current_, all);
        if (target.size() > 1 && target[0] == L'#' && Number(target.substr(1), v)) {
            for (HWND h : all)
                if (GetDlgCtrlID(h) == (int)v) { out = h; return true; }
            return Fail(j, "no-control", Narrow(target));
        }
        std::wstring text = target;
        bool forceText = target.compare(0, 5, L"text:") == 0;
        if (forceText) text = target.substr(5);
        size_t colon = target.rfind(L':');
        if (!forceText && colon != std::wstring::npos && colon > 0 && Number(target.substr(colon + 1), v) &&
            target.substr(colon + 1).find_first_not_of(L"0123456789") == std::wstring::npos) {
            std::wstring cls = target.substr(0, colon);
            long long index = 0;
            for (HWND h : all)
                if (SameNoCase(ClassOf(h), cls) && index++ == v) { out = h; return true; }
            return Fail(j, "no-control", Narrow(target));
        }
        for (HWND h : all) {
            std::wstring t = CaptionOf(h);
            if (t.empty()) MessageText(h, 1000, t);
            if (t == text || WithoutAccelerators(t) == text) { out = h; return true; }
        }
        return Fail(j, "no-control", Narrow(target));
    }

    void PutControl(Json& j, HWND h) {
        j.Key("control").Begin().Field("hwnd", Num(h)).Field("id", (long)GetDlgCtrlID(h))
            .Field("class", ClassOf(h)).Field("text", CaptionOf(h)).End();
    }

    // ---- acting

    bool ClickCmd(const Args& a, Json& j) {
        if (a.empty() || a.size() > 2) return Usage(j, "click <target> [post|send|command]");
        std::wstring mode = a.size() == 2 ? a[1] : L"post";
        if (!NeedCurrent(j)) return false;
        HWND h;
        if (!Resolve(a[0], h, j)) return false;
        PutControl(j, h);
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

    bool AnswerCmd(const Args& a, Json& j) {
        static const std::map<std::wstring, int> ids = {
            {L"ok", IDOK}, {L"cancel", IDCANCEL}, {L"abort", IDABORT}, {L"retry", IDRETRY},
            {L"ignore", IDIGNORE}, {L"yes", IDYES}, {L"no", IDNO}, {L"close", IDCLOSE},
            {L"tryagain", IDTRYAGAIN}, {L"continue", IDCONTINUE},
        };
        if (a.size() != 1) return Usage(j, "answer ok|cancel|abort|retry|ignore|yes|no");
        auto it = ids.find(a[0]);
        if (it == ids.end()) return Usage(j, "answer ok|cancel|abort|retry|ignore|yes|no");
        if (!NeedCurrent(j)) return false;
        // The button itself, so that a box without it cannot be answered.
        for (HWND c = GetWindow(current_, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (GetDlgCtrlID(c) == it->second && SameNoCase(ClassOf(c), L"Button") && IsWindowVisible(c)) {
                PutControl(j, c);
                if (!PostMessageW(c, BM_CLICK, 0, 0)) return Fail(j, "post-failed");
                return true;
            }
        }
        return Fail(j, "no-button", Narrow(a[0]));
    }

    bool SetTextCmd(const Args& a, Json& j) {
        if (a.size() != 2) return Usage(j, "set-text <target> <text>");
        if (!NeedCurrent(j)) return false;
        HWND h;
        if (!Resolve(a[0], h, j)) return false;
        PutControl(j, h);
        DWORD_PTR r = 0;
        if (!SendMessageTimeoutW(h, WM_SETTEXT, 0, (LPARAM)a[1].c_str(), SMTO_NORMAL, 5000, &r))
            return Fail(j, "timeout");
        std::wstring now;
        MessageText(h, 5000, now);
        j.Field("text", now);
        return r != 0 ? true : Fail(j, "refused");
    }

    bool GetTextCmd(const Args& a, Json& j) {
        if (a.size() != 1) return Usage(j, "get-text <target>");
        if (!NeedCurrent(j)) return false;
        HWND h;
        if (!Resolve(a[0], h, j)) return false;
        PutControl(j, h);
        std::wstring text;
        if (!MessageText(h, 5000, text)) return Fail(j, "timeout");
        j.Field("text", text);
        return true;
    }

    bool FocusCmd(const Args& a, Json& j) {
        if (a.size() != 1) return Usage(j, "focus <target>");
        if (!NeedCurrent(j)) return false;
        HWND h;
        if (!Resolve(a[0], h, j)) return false;
        PutControl(j, h);
        std::string report, error;
        if (!inspector_.Ask(current_, WdSetFocus, h, 5000, report, error)) return Fail(j, error.c_str());
        j.Key("result").Raw(report);
        return report.find("\"focused\":true") != std::string::npos ? true : Fail(j, "not-focused");
    }

    // Keys and clicks are asynchronous, as a user's are: this waits until
    // their effect on the focus shows.
    bool WaitFocusCmd(const Args& a, Json& j) {
        long long timeout;
        if (a.size() != 2 || !Number(a[1], timeout)) return Usage(j, "wait-focus <target> <timeout_ms>");
        if (!NeedCurrent(j)) return false;
        HWND want;
        if (!Resolve(a[0], want, j)) return false;
        PutControl(j, want);
        ULONGLONG deadline = Now() + (ULONGLONG)timeout;
        HWND focus = nullptr;
        for (;;) {
            GUITHREADINFO gi = {};
            gi.cbSize = sizeof gi;
            if (GetGUIThreadInfo(GetWindowThreadProcessId(current_, nullptr), &gi)) focus = gi.hwndFocus;
            if (focus == want) return true;
            if (Now() >= deadline) break;
            Sleep(50);
        }
        j.Key("focus").Begin().Field("hwnd", Num(focus)).Field("id", (long)GetDlgCtrlID(focus))
            .Field("class", ClassOf(focus)).End();
        return Fail(j, "timeout");
    }

    bool GetFocusCmd(const Args& a, Json& j) {
        if (!a.empty()) return Usage(j, "get-focus");
        if (!NeedCurrent(j)) return false;
        std::string report, error;
        if (!inspector_.Ask(current_, WdGetFocus, nullptr, 5000, report, error)) return Fail(j, error.c_str());
        j.Key("result").Raw(report);
        return true;
    }

    // Makes the current window the one that gets the keyboard and mouse.
    bool BringToFront(HWND h) {
        HWND root = GetAncestor(h, GA_ROOT);
        if (GetForegroundWindow() == root) return true;
        SetForegroundWindow(root);
        for (int i = 0; i < 20 && GetForegroundWindow() != root; ++i) Sleep(25);
        return GetForegroundWindow() == root;
    }

    bool ForegroundCmd(const Args& a, Json& j) {
        if (!a.empty()) return Usage(j, "foreground");
        if (!NeedCurrent(j)) return false;
        bool ok = BringToFront(current_);
        j.Field("foreground", ok);
        return ok ? true : Fail(j, "not-foreground");
    }

    bool KeyCmd(const Args& a, Json& j) {
        const char* usage = "key <key> [target] [input|post]";
        if (a.empty() || a.size() > 3) return Usage(j, usage);
        KeyStroke k;
        if (!ParseKey(a[0], k)) return Usage(j, usage);
        std::wstring mode = L"input";
        std::wstring target;
        for (size_t i = 1; i < a.size(); ++i) {
            if (a[i] == L"input" || a[i] == L"post") mode = a[i];
            else target = a[i];
        }
        if (!NeedCurrent(j)) return false;
        HWND to = nullptr;
        if (!target.empty()) {
            if (!Resolve(target, to, j)) return false;
            std::string report, error;
            if (!inspector_.Ask(current_, WdSetFocus, to, 5000, report, error)) return Fail(j, error.c_str());
        }
        if (mode == L"input") {
            // Real keyboard input: it goes to whatever window has the focus
            // in the foreground, exactly as a user's key would.
            if (!BringToFront(current_)) return Fail(j, "not-foreground");
            std::vector<INPUT> in;
            if (k.ctrl) AddKey(in, VK_CONTROL, false);
            if (k.shift) AddKey(in, VK_SHIFT, false);
            if (k.alt) AddKey(in, VK_MENU, false);
            AddKey(in, k.vk, false);
            AddKey(in, k.vk, true);
            if (k.alt) AddKey(in, VK_MENU, true);
            if (k.shift) AddKey(in, VK_SHIFT, true);
            if (k.ctrl) AddKey(in, VK_CONTROL, true);
            UINT sent = SendInput((UINT)in.size(), in.data(), sizeof(INPUT));
            j.Field("mode", "input");
            if (sent != in.size()) return Fail(j, "sendinput-failed");
            return true;
        }
        // Posted key messages reach the program's message loop like typed
        // ones, but the thread's modifier state stays as it is: Shift and
        // Ctrl cannot be posted; Alt is carried in the message itself.
        if (k.shift || k.ctrl) return Fail(j, "bad-args", "Shift and Ctrl need mode input");
        if (!to) {
            GUITHREADINFO gi = {};
            gi.cbSize = sizeof gi;
            GetGUIThreadInfo(GetWindowThreadProcessId(current_, nullptr), &gi);
            to = gi.hwndFocus ? gi.hwndFocus : current_;
        }
        PutControl(j, to);
        UINT scan = MapVirtualKeyW(k.vk, MAPVK_VK_TO_VSC);
        LPARAM down = 1 | (LPARAM)scan << 16 | (IsExtendedKey(k.vk) ? 1 << 24 : 0) | (k.alt ? 1 << 29 : 0);
        LPARAM up = down | 1u << 30 | 1u << 31;
        UINT msgDown = k.alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
        UINT msgUp = k.alt ? WM_SYSKEYUP : WM_KEYUP;
        j.Field("mode", "post");
        if (!PostMessageW(to, msgDown, k.vk, down) || !PostMessageW(to, msgUp, k.vk, up)) return Fail(j, "post-failed");
        return true;
    }

    bool SysMenuCmd(const Args& a, Json& j) {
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
        if (it != names.end()) cmd = it->second;
        else if (!Number(a[0], cmd)) return Usage(j, usage);
        if (a.size() == 2 && !Number(a[1], lp)) return Usage(j, usage);
        if (!NeedCurrent(j)) return false;
        j.Field("command", (long)cmd);
        if (!PostMessageW(current_, WM_SYSCOMMAND, (WPARAM)cmd, (LPARAM)lp)) return Fail(j, "post-failed");
        return true;
    }


    // Where a user grabs the title bar: halfway across the window, in the
    // middle of the caption strip right above the client area (these
    // windows have no menu bar). The hit test there tells what the window
    // makes of a press at that point.
    bool CaptionPoint(POINT& pt, DWORD_PTR& hit, Json& j) {
        RECT r;
        GetWindowRect(current_, &r);
        POINT origin = {0, 0};
        ClientToScreen(current_, &origin);
        pt.x = (r.left + r.right) / 2;
        pt.y = origin.y - GetSystemMetrics(SM_CYCAPTION) / 2 - 1;
        hit = HTNOWHERE;
        SendMessageTimeoutW(current_, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y), SMTO_NORMAL, 2000, &hit);
        PutRect(j, "rect", r);
        j.Key("grab").Begin().Field("x", (long)pt.x).Field("y", (long)pt.y).End();
        j.Field("hit_test", (long)hit).Field("caption", hit == HTCAPTION);
        return pt.y > r.top;
    }

    // The grab point for a drag made outside the driver (the harness moves
    // the X pointer itself, see below); brings the window to the front.
    bool CaptionPointCmd(const Args& a, Json& j) {
        if (!a.empty()) return Usage(j, "caption-point");
        if (!NeedCurrent(j)) return false;
        POINT pt;
        DWORD_PTR hit;
        if (!CaptionPoint(pt, hit, j)) return Fail(j, "no-caption", "the window has no title bar");
        bool front = BringToFront(current_);
        j.Field("foreground", front);
        return front ? true : Fail(j, "not-foreground");
    }

    bool RectCmd(const Args& a, Json& j) {
        if (!a.empty()) return Usage(j, "rect");
        if (!current_) return Fail(j, "no-window");
        bool exists = IsWindow(current_) != FALSE;
        j.Field("exists", exists).Field("visible", exists && IsWindowVisible(current_));
        if (!exists) return Fail(j, "window-gone");
        RECT r;
        GetWindowRect(current_, &r);
        PutRect(j, "rect", r);
        return true;
    }

    static bool UnderWine() {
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

    // Drags the window by its title bar with SendInput, the way a user would
    // try to move it, and reports where it ends up. Not under Wine: its move
    // loop does not follow injected mouse input (the window stays put
    // whatever the program does), so the result would prove nothing. There
    // the harness drags with the X pointer (DriverSession.drag_caption).
    bool DragCaptionCmd(const Args& a, Json& j) {
        long long dx, dy;
        if (a.size() != 2 || !Number(a[0], dx) || !Number(a[1], dy)) return Usage(j, "drag-caption <dx> <dy>");
        if (!NeedCurrent(j)) return false;
        if (UnderWine())
            return Fail(j, "unsupported-under-wine", "use caption-point and move the X pointer (harness drag_caption)");
        POINT pt;
        DWORD_PTR hit;
        if (!CaptionPoint(pt, hit, j)) return Fail(j, "no-caption", "the window has no title bar");
        RECT before;
        GetWindowRect(current_, &before);
        if (!BringToFront(current_)) return Fail(j, "not-foreground");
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
            GetWindowRect(current_, &after);
        }
        if (!IsWindow(current_)) return Fail(j, "window-gone", "the window was destroyed during the drag");
        PutRect(j, "before", before);
        PutRect(j, "after", after);
        j.Field("moved", after.left != before.left || after.top != before.top);
        return true;
    }

    bool CloseCmd(const Args& a, Json& j) {
        if (!a.empty()) return Usage(j, "close");
        if (!NeedCurrent(j)) return false;
        if (!PostMessageW(current_, WM_CLOSE, 0, 0)) return Fail(j, "post-failed");
        return true;
    }

    bool WaitGoneCmd(const Args& a, Json& j) {
        long long timeout;
        if (a.size() != 1 || !Number(a[0], timeout)) return Usage(j, "wait-gone <timeout_ms>");
        if (!current_) return Fail(j, "no-window");
        ULONGLONG deadline = Now() + (ULONGLONG)timeout;
        for (;;) {
            bool exists = IsWindow(current_) != FALSE;
            bool visible = exists && IsWindowVisible(current_);
            if (!visible) {
                j.Field("destroyed", !exists);
                return true;
            }
            if (Now() >= deadline) return Fail(j, "timeout");
            Sleep(50);
        }
    }

    // ---- processes

    bool StartCmd(const Args& a, Json& j) {
        if (a.empty()) return Usage(j, "start <exe> [cwd] [arguments...]");
        std::wstring cmdline = L"\"" + a[0] + L"\"";
        for (size_t i = 2; i < a.size(); ++i) cmdline += L" " + a[i];
        std::wstring cwd = a.size() >= 2 ? a[1] : std::wstring();
        // DETACHED_PROCESS: no console, and under Wine no share in the
        // driver's stdout either. Otherwise the program would inherit that
        // pipe, and whoever reads the driver's output to its end would wait
        // for the program to end.
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        std::vector<wchar_t> buf(cmdline.begin(), cmdline.end());
        buf.push_back(0);
        if (!CreateProcessW(a[0].c_str(), buf.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                            cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
            j.Field("win32_error", (unsigned long)GetLastError());
            return Fail(j, "start-failed");
        }
        CloseHandle(pi.hThread);
        processes_[pi.dwProcessId] = pi.hProcess;
        lastPid_ = pi.dwProcessId;
        j.Field("pid", (unsigned long)pi.dwProcessId);
        return true;
    }

    bool WaitExitCmd(const Args& a, Json& j) {
        long long pid = lastPid_, timeout;
        if (a.size() == 1 && Number(a[0], timeout)) {
        } else if (a.size() == 2 && Number(a[0], pid) && Number(a[1], timeout)) {
        } else {
            return Usage(j, "wait-exit [pid] <timeout_ms>");
        }
        if (!pid) return Fail(j, "no-process");
        j.Field("pid", (long)pid);
        HANDLE h;
        bool own = false;
        auto it = processes_.find((DWORD)pid);
        if (it != processes_.end()) {
            h = it->second;
        } else {
            h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
            if (!h) return Fail(j, "no-process", "gone or never started by this driver; exit code unknown");
            own = true;
        }
        DWORD w = WaitForSingleObject(h, (DWORD)timeout);
        bool ok = w == WAIT_OBJECT_0;
        if (ok) {
            DWORD code = 0;
            GetExitCodeProcess(h, &code);
            j.Field("exit_code", (unsigned long)code);
        }
        if (own) CloseHandle(h);
        return ok ? true : Fail(j, "timeout");
    }

    bool KillCmd(const Args& a, Json& j) {
        long long pid = lastPid_;
        if (a.size() > 1 || (a.size() == 1 && !Number(a[0], pid))) return Usage(j, "kill [pid]");
        if (!pid) return Fail(j, "no-process");
        j.Field("pid", (long)pid);
        HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (DWORD)pid);
        if (!h) return Fail(j, "no-process");
        bool ok = TerminateProcess(h, 1) != FALSE;
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
        return ok ? true : Fail(j, "kill-failed");
    }

    bool SleepCmd(const Args& a, Json& j) {
        long long ms;
        if (a.size() != 1 || !Number(a[0], ms) || ms < 0) return Usage(j, "sleep <ms>");
        Sleep((DWORD)ms);
        return true;
    }

    bool EchoCmd(const Args& a, Json& j) {
        j.Key("args").BeginArray();
        for (const std::wstring& s : a) j.Str(s);
        j.EndArray();
        return true;
    }

    // ---- files

    void EndHold(Hold* h, bool early) {
        if (early) SetEvent(h->release);
        WaitForSingleObject(h->thread, INFINITE);
        CloseHandle(h->thread);
        CloseHandle(h->release);
        delete h;
    }

    static std::wstring HoldKey(const std::wstring& path) {
        wchar_t full[MAX_PATH * 2];
        DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
        std::wstring k = n ? std::wstring(full, n) : path;
        CharLowerBuffW(&k[0], (DWORD)k.size());
        return k;
    }

    bool HoldFileCmd(const Args& a, Json& j) {
        long long ms;
        const char* usage = "hold-file <path> <ms (0: until released)> [create]";
        if (a.size() < 2 || a.size() > 3 || !Number(a[1], ms) || ms < 0) return Usage(j, usage);
        bool create = a.size() == 3 && a[2] == L"create";
        if (a.size() == 3 && !create) return Usage(j, usage);
        std::wstring key = HoldKey(a[0]);
        if (holds_.count(key)) return Fail(j, "already-held");
        // No sharing at all: every other open of the file fails with a
        // sharing violation until the hold ends.
        HANDLE f = CreateFileW(a[0].c_str(), GENERIC_READ, 0, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            j.Field("win32_error", (unsigned long)GetLastError());
            return Fail(j, "open-failed");
        }
        j.Field("created", create && GetLastError() != ERROR_ALREADY_EXISTS);
        Hold* h = new Hold;
        h->file = f;
        h->ms = (DWORD)ms;
        h->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        h->thread = CreateThread(nullptr, 0, HoldThread, h, 0, nullptr);
        holds_[key] = h;
        return true;
    }

    bool ReleaseFileCmd(const Args& a, Json& j) {
        if (a.size() != 1) return Usage(j, "release-file <path>");
        auto it = holds_.find(HoldKey(a[0]));
        if (it == holds_.end()) return Fail(j, "not-held");
        bool expired = WaitForSingleObject(it->second->thread, 0) == WAIT_OBJECT_0;
        j.Field("had_expired", expired);
        EndHold(it->second, true);
        holds_.erase(it);
        return true;
    }

    Inspector inspector_;
    HWND current_ = nullptr;
    HWND window_ = nullptr;
    HWND dialog_ = nullptr;
    std::map<DWORD, HANDLE> processes_;
    DWORD lastPid_ = 0;
    std::map<std::wstring, Hold*> holds_;
};

// ---------------------------------------------------------------- main ----

HANDLE g_out;

void WriteLine(const std::string& s) {
    std::string line = s + "\n";
    DWORD written = 0;
    WriteFile(g_out, line.data(), (DWORD)line.size(), &written, nullptr);
}

bool ReadAll(HANDLE h, std::string& out) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc != 2) {
        WriteLine("{\"line\":0,\"cmd\":\"\",\"ok\":false,\"error\":\"usage: wdriver.exe SCRIPT | wdriver.exe -\"}");
        return 2;
    }
    Driver driver;
    std::string initError;
    if (!driver.Init(initError)) {
        Json j;
        j.Begin().Field("line", 0).Field("cmd", "").Field("ok", false).Field("error", "init-failed")
            .Field("detail", initError).End();
        WriteLine(j.Take());
        return 2;
    }
    std::wstring source = argv[1];
    int number = 0;
    if (source == L"-") {
        // Interactive: answer each line as it comes, so the harness can act
        // between two commands (check files, take a screenshot).
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        std::string pending;
        char buf[4096];
        DWORD n = 0;
        bool eof = false;
        while (!eof) {
            if (!ReadFile(in, buf, sizeof buf, &n, nullptr) || n == 0) {
                eof = true;
                if (pending.empty()) break;
                pending += '\n';
            } else {
                pending.append(buf, n);
            }
            size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                ++number;
                if (line == "quit") { eof = true; break; }
                std::string result = driver.Run(Widen(line), number);
                if (!result.empty()) WriteLine(result);
            }
        }
    } else {
        HANDLE f = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            WriteLine("{\"line\":0,\"cmd\":\"\",\"ok\":false,\"error\":\"cannot open the script\"}");
            return 2;
        }
        std::string text;
        ReadAll(f, text);
        CloseHandle(f);
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        size_t pos = 0;
        while (pos <= text.size()) {
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++number;
            std::string result = driver.Run(Widen(line), number);
            if (!result.empty()) WriteLine(result);
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
    }
    driver.Finish();
    return 0;
}
