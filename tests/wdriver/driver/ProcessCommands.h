// Programs: start, wait-exit, kill; and named events a program under test
// may wait for: make-event, set-event.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "Commands.h"

class ProcessCommands : CommandGroup {
public:
    ~ProcessCommands();

    void AddTo(CommandTable& table);

private:
    bool StartCmd(const Args& a, Json& j);
    bool WaitExitCmd(const Args& a, Json& j);
    bool KillCmd(const Args& a, Json& j);
    bool MakeEventCmd(const Args& a, Json& j);
    bool SetEventCmd(const Args& a, Json& j);

    // The processes this driver started, kept open so that their exit
    // codes can still be read after they end.
    std::map<DWORD, HANDLE> started_;
    DWORD lastPid_ = 0;
    // The named events this driver made, held until the driver ends, so that
    // a program that looks for one finds it all that time.
    std::map<std::wstring, HANDLE> events_;
};
