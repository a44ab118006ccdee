// The keyboard: foreground (the window that real input goes to) and key.
#pragma once

#include "Commands.h"
#include "Inspector.h"
#include "Target.h"

class KeyCommands : CommandGroup {
public:
    KeyCommands(Target& target, Inspector& inspector) : target_(target), inspector_(inspector) {}

    void AddTo(CommandTable& table);

private:
    bool ForegroundCmd(const Args& a, Json& j);
    bool KeyCmd(const Args& a, Json& j);

    Target& target_;
    Inspector& inspector_;
};
