// Making zlib2.dll present and loadable in the system directory. The
// installation run calls these one step at a time, under its recovery.
#pragma once

#include <windows.h>

#include "../common/RunError.h"
#include "../common/Str.h"

// The library's image from the program's resource "PROG" of type "EXE".
RunError ReadLibraryResource(Bytes& out);

// Trial load by full path; null when the library cannot be loaded. The
// library's own dependencies are looked for beside it first.
HMODULE TrialLoadLibrary(const WStr& path);
