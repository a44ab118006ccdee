// The log of a run that the command line asks for (/LOG=file): UTF-8 with
// a byte-order mark and CR LF line ends, so that Notepad shows it as it is,
// written line by line as things happen, so that a run that ends half-way
// leaves what happened up to there.
#pragma once

#include "common/Str.h"
#include "install/RunRoles.h"
#include "system/Win32Handles.h"

class LogFile final : public RunLog {
public:
    LogFile() = default;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file at `path` (absolute), replacing one that is there;
    // others may read it meanwhile. False when it cannot be created, or when
    // it would not be a file of its own at exactly that path (a link, a
    // folder on the way that is a link, a file with other hard links).
    bool Open(const WStr& path);
    void Write(const char* label, const WStr& text) override;

private:
    void Put(const void* bytes, unsigned long n);

    UniqueFile file_;
};
