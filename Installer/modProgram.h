// Start-up, message boxes and the end of the program.
#pragma once

#include <windows.h>

#include "common/RunError.h"
#include "common/Str.h"

// Every message box of the program: the caption is always the application
// title, the style one of the values in Msg (RunEngine.h).
int ShowMsg(const wchar_t* text, unsigned style);

// Ends the program at once: closes every file opened through BinaryFile (the
// setup archive among them) and ends the process. Never returns.
[[noreturn]] void EndProgram();

// A run-time error for a failed system call: the system's error code as the
// number, its text (plus the affected file, when given) as the description.
RunError SystemError(DWORD code, const wchar_t* source, const WStr& path = WStr());

// The standard report of an error that nothing handled: its number and
// description, then the end of the program.
[[noreturn]] void ReportUntrappedError(const RunError& err);
