#include "KeyCommands.h"

#include <string>
#include <vector>

#include "Keys.h"
#include "WindowAccess.h"

void KeyCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"foreground", &KeyCommands::ForegroundCmd},
        {L"key", &KeyCommands::KeyCmd},
    });
}

bool KeyCommands::ForegroundCmd(const Args& a, Json& j) {
    if (!a.empty()) return Usage(j, "foreground");
    if (!target_.Need(j)) return false;
    bool ok = BringToFront(target_.Window());
    j.Field("foreground", ok);
    return ok ? true : Fail(j, "not-foreground");
}

bool KeyCommands::KeyCmd(const Args& a, Json& j) {
    const char* usage = "key <key> [target] [input|post]";
    if (a.empty() || a.size() > 3) return Usage(j, usage);
    KeyStroke k;
    if (!ParseKey(a[0], k)) return Usage(j, usage);
    std::wstring mode = L"input";
    std::wstring control;
    for (size_t i = 1; i < a.size(); ++i) {
        if (a[i] == L"input" || a[i] == L"post") mode = a[i];
        else control = a[i];
    }
    if (!target_.Need(j)) return false;
    HWND window = target_.Window();
    HWND to = nullptr;
    if (!control.empty()) {
        if (!target_.Resolve(control, to, j)) return false;
        std::string report, error;
        if (!hook_.Ask(window, WdSetFocus, to, 5000, report, error)) return Fail(j, error.c_str());
    }
    // A typed key reaches the program later than SendInput returns, and a
    // command read right after the key (a dump, a click) could otherwise see
    // the window as it was before. So a key is done only when the window's
    // thread has taken it: the keystroke and the characters it was
    // translated into.
    if (mode == L"input") {
        // Real keyboard input: it goes to whatever window has the focus
        // in the foreground, exactly as a user's key would.
        if (!BringToFront(window)) return Fail(j, "not-foreground");
        std::vector<INPUT> in = KeyInputs(k);
        UINT sent = SendInput((UINT)in.size(), in.data(), sizeof(INPUT));
        j.Field("mode", "input");
        if (sent != in.size()) return Fail(j, "sendinput-failed");
        j.Field("taken", hook_.WaitUntilTaken(window));
        return true;
    }
    // Posted key messages reach the program's message loop like typed
    // ones, but the thread's modifier state stays as it is: Shift and
    // Ctrl cannot be posted; Alt is carried in the message itself.
    if (k.shift || k.ctrl) return Fail(j, "bad-args", "Shift and Ctrl need mode input");
    if (!to) {
        HWND focus = nullptr;
        ReadFocus(window, focus);
        to = focus ? focus : window;
    }
    PutControl(j, to);
    j.Field("mode", "post");
    const Posted posted = PostKey(to, k);
    if (posted == Posted::Failed) return Fail(j, "post-failed");
    // The key-down already closed the window: it was taken, and the key-up
    // had nowhere to go.
    j.Field("window_ended", posted == Posted::DownEndedWindow);
    j.Field("taken", posted == Posted::DownEndedWindow || hook_.WaitUntilTaken(window));
    return true;
}
