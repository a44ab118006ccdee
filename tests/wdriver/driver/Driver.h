// One script line in, one JSON answer out: the driver reads the command's
// words, finds the command in its table and writes the fields every answer
// has (line, cmd, ms, ok). The commands themselves live in their groups.
#pragma once

#include <string>

#include "Commands.h"
#include "ControlCommands.h"
#include "FileHoldCommands.h"
#include "DumpCommands.h"
#include "HookChannel.h"
#include "KeyCommands.h"
#include "MouseCommands.h"
#include "ProcessCommands.h"
#include "Target.h"
#include "WindowCommands.h"

class Driver {
public:
    Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    bool Init(std::string& error) { return hook_.Init(error); }

    // Runs one command line; returns the JSON line (empty for blank lines
    // and comments).
    std::string Run(const std::wstring& line, int number);

    // At the end: holds with a time limit run out, the others end now.
    void Finish() { fileHolds_.Finish(); }

private:
    bool Dispatch(const std::wstring& name, const Args& args, Json& j);

    Target target_;
    HookChannel hook_;
    WindowCommands windows_;
    DumpCommands dumps_;
    ControlCommands controls_;
    KeyCommands keys_;
    MouseCommands mouse_;
    ProcessCommands processes_;
    FileHoldCommands fileHolds_;
    CommandTable commands_;
};
