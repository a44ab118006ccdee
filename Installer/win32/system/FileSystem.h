// Small path, file and system operations of the installer. They report
// failure by their result (an empty string or false), never by a message.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/Str.h"

// Whether two names are one as Windows compares the names of files:
// ordinally, letter case aside.
bool SameName(const wchar_t* a, size_t an, const wchar_t* b, size_t bn);
inline bool SameName(const WStr& a, const WStr& b) { return SameName(a.c_str(), a.size(), b.c_str(), b.size()); }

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
