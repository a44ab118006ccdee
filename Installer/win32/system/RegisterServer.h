// Self-registration of an installed file.
#pragma once

#include "common/Str.h"
#include "system/EndProgram.h"

// Runs the library's DllRegisterServer (or DllUnregisterServer) on a worker
// thread and waits at most 5,000 ms. True only when the library loaded, the
// entry point was found and the worker ended in time; the entry point's own
// result is not examined. `content`, when given, is what the file at `path`
// holds: when those bytes are no library with exports, the answer is false
// without loading the file. A worker that outlives the wait is left to run;
// with `end` given, the program's end waits for it.
// `result`, when given, receives the entry point's result when it ran.
bool RegisterServer(const WStr& path, bool doRegister, const Bytes* content = nullptr,
                    unsigned long* result = nullptr, ProgramEnd* end = nullptr);
