// The keyboard: foreground (the window that real input goes to) and key.
#pragma once

#include "Commands.h"
#include "HookChannel.h"
#include "Target.h"

class KeyCommands : CommandGroup {
public:
    KeyCommands(Target& target, HookChannel& hook) : target_(target), hook_(hook) {}

    void AddTo(CommandTable& table);

private:
    bool ForegroundCmd(const Args& a, Json& j);
    bool KeyCmd(const Args& a, Json& j);

    Target& target_;
    HookChannel& hook_;
};
