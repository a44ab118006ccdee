// Loading a library file by its full path, for a trial, for inflation or for
// its self-registration.
#pragma once

#include <windows.h>

#include "common/Str.h"

// Loads the file the way registration tools do: libraries it imports are
// looked for in its own directory first, so that a component installed
// together with its helpers finds them there and not some other copy on the
// search path. After that only the system directory is searched where the
// system can be told so (Windows 8, and 7 with its update); never the
// current directory or PATH, where anyone may have put a library of the
// name a component imports. Older systems get the classic altered search
// order. A relative path is made full first. The loader puts up no box of
// its own (a damaged image, an unreadable medium): for this one call the
// thread's error mode turns those into plain failures. Null when the file
// cannot be loaded.
HMODULE LoadLibraryQuietly(const WStr& path);

// Only the system directory is searched for libraries loaded later by name
// (and never the current directory): a program of ours usually runs from a
// folder where anyone can drop a DLL named like one Windows would otherwise
// look for beside the program (a downloads folder, a product's folder).
// Windows 7 without its update lacks SetDefaultDllDirectories, so it is
// looked up. Called first thing at start.
void RestrictLibrarySearch();
