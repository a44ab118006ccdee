// Self-registration of an installed file.
#pragma once

#include "../common/Str.h"

// Runs the library's DllRegisterServer (or DllUnregisterServer) on a worker
// thread and waits at most 5,000 ms. True only when the library loaded, the
// entry point was found and the worker ended in time; the entry point's own
// result is not examined.
bool RegisterServer(const WStr& path, bool doRegister);
