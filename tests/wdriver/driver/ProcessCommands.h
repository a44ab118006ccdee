// Programs: start, wait-exit, kill.
#pragma once

#include <windows.h>

#include <map>

#include "Commands.h"

class ProcessCommands : CommandGroup {
public:
    ~ProcessCommands();

    void AddTo(CommandTable& table);

private:
    bool StartCmd(const Args& a, Json& j);
    bool WaitExitCmd(const Args& a, Json& j);
    bool KillCmd(const Args& a, Json& j);

    // The processes this driver started, kept open so that their exit
    // codes can still be read after they end.
    std::map<DWORD, HANDLE> started_;
    DWORD lastPid_ = 0;
};
