// Loading a library file by its full path, for a trial or for its
// self-registration.
#pragma once

#include <windows.h>

#include "../common/Str.h"

// Loads the file the way registration tools do: libraries it imports are
// looked for in its own directory first, so that a component installed
// together with its helpers finds them there and not some other copy on the
// search path. The loader puts up no box of its own (a damaged image, an
// unreadable medium): for this one call the thread's error mode turns those
// into plain failures. Null when the file cannot be loaded.
HMODULE LoadLibraryQuietly(const WStr& path);
