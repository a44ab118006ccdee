// The ways the program ends at once, each with its exit code
// (common/ExitCode.h). (FatalOutOfMemory, declared in common/Str.h, is
// defined here for Windows.)
#pragma once

#include "common/RunError.h"
#include "install/RunRoles.h"

// Ends the process with `exitCode`, written to `log` first when there is
// one. The system closes every handle the program holds, the setup archive
// and an output file among them. Never returns.
[[noreturn]] void EndProgram(unsigned exitCode, RunLog* log = nullptr);

// The standard report of an error that nothing handled: its number and
// description (`silent`: in the log only), then the end of the program with
// `exitCode`.
[[noreturn]] void ReportUntrappedError(const RunError& err, unsigned exitCode, bool silent, RunLog* log);
