// The setup's command line, for unattended installation by administrators
// and deployment tools, in the convention they know from other
// self-contained setups:
//
//     setup.exe [/S] [/LOG=file] [/D=path]
//
//   /S          silent: no window and no message box at all
//   /LOG=file   a log of the run, in UTF-8 (a value with blanks in quotes:
//               /LOG="C:\Protokolle\setup 1.log")
//   /D=path     the target directory; the last switch, read to the end of
//               the line as it is, blanks and all, without quotes; an
//               absolute path (C:\... or \\server\share\...)
//
// Switches are read case-insensitively, in any order but /D= last. Anything
// else is not understood: the setup then installs nothing. Portable.
#pragma once

#include "common/Str.h"

struct CommandLine {
    bool Silent = false;
    bool HasLog = false;
    WStr LogPath;
    bool HasTarget = false;
    WStr Target;
};

// Reads the switches of `line`, the whole command line as the system gives
// it (the program's name first, in quotes or not), into `out` and
// `offending`, which start as they are made. False when something is not
// understood; the first such part is then in `offending`. The switches
// around it are read all the same, so that a silent run stays silent and
// logs even then.
bool ParseCommandLine(const wchar_t* line, CommandLine& out, WStr& offending);

// Whether `line` holds the word /S, read without allocating: for the one
// report that has no memory left (a path of the line holding " /S " may
// answer yes as well).
bool CommandLineAsksSilence(const wchar_t* line);
