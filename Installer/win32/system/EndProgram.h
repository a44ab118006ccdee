// The ways the program ends at once. (FatalOutOfMemory, declared in
// common/Str.h, is defined here for Windows.)
#pragma once

#include "common/RunError.h"

// Ends the process. The system closes every handle the program holds, the
// setup archive and an output file among them. Never returns.
[[noreturn]] void EndProgram();

// The standard report of an error that nothing handled: its number and
// description, then the end of the program.
[[noreturn]] void ReportUntrappedError(const RunError& err);
