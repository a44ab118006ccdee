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
// Switches are read case-insensitively, in any order but /D= last, each at
// most once. Anything else is not understood, and so is a quote left open, a
// switch given twice, and a path that is not absolute (a device path such as
// \\.\ or \\?\ neither): the setup then installs nothing. Portable.
#pragma once

#include "common/Str.h"

struct CommandLine {
    bool Silent = false;
    bool HasLog = false;  // a /LOG= was given; LogPath is set only when it is understood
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

// Whether `line` holds the word /S, read without allocating and without
// regard to quotes: for a line that was not understood (a quote left open
// takes the /S behind it into its word) and for the one report that has no
// memory left. A path of the line holding " /S " may answer yes as well,
// which errs on the side of no box for nobody to answer.
bool CommandLineAsksSilence(const wchar_t* line);
