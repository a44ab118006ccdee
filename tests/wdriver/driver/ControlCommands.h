// Operating the controls of the current window from outside: click,
// answer (a message box's button), set-text, get-text; and watching the
// window through a run (watch).
#pragma once

#include "Commands.h"
#include "Target.h"

class ControlCommands : CommandGroup {
public:
    explicit ControlCommands(Target& target) : target_(target) {}

    void AddTo(CommandTable& table);

private:
    bool ClickCmd(const Args& a, Json& j);
    bool AnswerCmd(const Args& a, Json& j);
    bool SetTextCmd(const Args& a, Json& j);
    bool GetTextCmd(const Args& a, Json& j);
    bool WatchCmd(const Args& a, Json& j);

    Target& target_;
};
