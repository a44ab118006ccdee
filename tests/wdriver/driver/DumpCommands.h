// What the program itself sees of the current window, read through the
// hook (dump-window, dump-dialog, get-focus, focus), and waiting for the
// focus to arrive (wait-focus).
#pragma once

#include "Commands.h"
#include "HookChannel.h"
#include "Target.h"

class DumpCommands : CommandGroup {
public:
    DumpCommands(Target& target, HookChannel& hook) : target_(target), hook_(hook) {}

    void AddTo(CommandTable& table);

private:
    bool Dump(const Args& a, Json& j, WdKind kind, const char* usage);
    bool DumpWindowCmd(const Args& a, Json& j);
    bool DumpDialogCmd(const Args& a, Json& j);
    bool GetFocusCmd(const Args& a, Json& j);
    bool FocusCmd(const Args& a, Json& j);
    bool WaitFocusCmd(const Args& a, Json& j);

    Target& target_;
    HookChannel& hook_;
};
