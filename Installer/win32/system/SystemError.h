// Run-time errors for failed system calls.
#pragma once

#include <windows.h>

#include "common/RunError.h"
#include "common/Str.h"

// The system's error code as the number (of ErrorKind::System), its text
// (plus the affected file or folder, when given, behind `label`) as the
// description.
RunError SystemError(DWORD code, const char* source, const WStr& path, const char* label);
// The same for a file ("Datei: "), and with nothing named. Functions of
// their own rather than default arguments: a default would make every
// caller build the empty path and push the label, with a relocation each.
RunError SystemError(DWORD code, const char* source, const WStr& path);
RunError SystemError(DWORD code, const char* source);

// SystemError for the calling thread's last error: read here, before
// anything else can change it, which spares each caller asking for it.
RunError LastSystemError(const char* source, const WStr& path, const char* label);
RunError LastSystemError(const char* source, const WStr& path);
RunError LastSystemError(const char* source);
