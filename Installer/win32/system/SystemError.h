// Run-time errors for failed system calls.
#pragma once

#include <windows.h>

#include "common/RunError.h"
#include "common/Str.h"

// The system's error code as the number (of ErrorKind::System), its text
// (plus the affected file or folder, when given, behind `label`) as the
// description.
RunError SystemError(DWORD code, const char* source, const WStr& path = WStr(),
                     const char* label = Texts::FileLabel);
