// Small path, file and system operations of the installer. They report
// failure by their result (an empty string or false), never by a message.
#pragma once

#include <windows.h>

#include "../common/Str.h"
#include "PathRules.h"

// Full path of the running program file.
WStr GetProgramFilePath();

// The Windows system directory without final backslash; "" when the system
// cannot tell it. Any length the system reports is handled.
WStr GetSystemDir();

// True only for an existing file that is not a directory (nor a volume label).
// Never fails: every failure of the attribute read answers false.
bool FileExists(const WStr& path);

// Creates every missing directory along `dirString` up to its last backslash.
// Wide-character replacement for imagehlp's function of this name, so that
// paths outside the ANSI code page work and imagehlp.dll is not loaded.
bool MakeSureDirectoryPathExists(const WStr& dirString);

// The system's folder dialog, owned by `owner`. The chosen folder with one
// final backslash, or "" when the user cancels.
WStr BrowseForFolder(HWND owner);

// Runs the library's DllRegisterServer (or DllUnregisterServer) on a worker
// thread and waits at most 5,000 ms. True only when the library loaded, the
// entry point was found and the worker ended in time; the entry point's own
// result is not examined.
bool RegisterServer(const WStr& path, bool doRegister);

// Wide <-> ANSI code page conversions for text that crosses into ANSI form.
bool AnsiToWide(const uint8_t* p, size_t n, WStr& out);
