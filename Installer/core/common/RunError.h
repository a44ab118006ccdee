// A run-time error as the installer reports it: number, description, source.
// Errors are values: operations return a RunError whose Number is 0 on success.
#pragma once

#include <stdint.h>

#include "common/Str.h"
#include "common/Texts.h"

// Which numbering an error's Number follows. The two overlap: 5 is the
// program's "invalid argument" and the system's "access denied", 62 is
// "input past end" and a full print spool.
enum class ErrorKind : uint8_t {
    Own,     // the program's own run-time error numbers (ErrNo below); RunError::Make
    System,  // the system's error codes (GetLastError); SystemError
};

struct RunError {
    long Number = 0;
    ErrorKind Kind = ErrorKind::Own;
    WStr Description;
    WStr Source;

    bool ok() const { return Number == 0; }
    bool failed() const { return Number != 0; }
    // Whether this is the program's own error `number`, never a system error
    // that happens to carry the same value.
    bool Is(long number) const { return Kind == ErrorKind::Own && Number == number; }

    static RunError None() { return RunError(); }
    static RunError Make(long number, WStr description, WStr source) {
        RunError e;
        e.Number = number;
        e.Description = static_cast<WStr&&>(description);
        e.Source = static_cast<WStr&&>(source);
        return e;
    }
    static RunError Make(long number, const wchar_t* description, const wchar_t* source) {
        RunError e;
        e.Number = number;
        e.Description += description;
        e.Source += source;
        return e;
    }
    static RunError Make(long number, const wchar_t* description, const WStr& source) {
        RunError e;
        e.Number = number;
        e.Description += description;
        e.Source = source;
        return e;
    }
    // From the program's own texts (Texts.h).
    static RunError Make(long number, const char* description, const char* source) {
        RunError e;
        e.Number = number;
        e.Description += description;
        e.Source += source;
        return e;
    }
    static RunError Make(long number, const char* description, const WStr& source) {
        RunError e;
        e.Number = number;
        e.Description += description;
        e.Source = source;
        return e;
    }
};

// Names the affected file at the end of a description: " (Datei: path)".
inline void AppendFileName(WStr& description, const WStr& path, const char* label = Texts::FileLabel) {
    description += L" (";
    description += label;
    description += path;
    description += L")";
}

// Our own error numbers. They follow the classic BASIC run-time error numbers
// where one fits, so that support staff recognise them; system failures carry
// the system's own error code instead.
namespace ErrNo {
constexpr long InvalidArgument = 5;    // invalid procedure call or argument
constexpr long Overflow = 6;
constexpr long OutOfMemory = 7;
constexpr long IndexOutOfRange = 9;
constexpr long BadFileMode = 54;
constexpr long InputPastEnd = 62;
constexpr long PathAccess = 75;
constexpr long DllLoadFailed = 48;  // the library did not load
constexpr long EntryPointNotFound = 453;
constexpr long DataDamaged = 30001;     // inflation: stream damaged
constexpr long DataTooLarge = 30002;    // inflation: content exceeds capacity
constexpr long UnsafeFileName = 30003;  // entry name leaves its directory
constexpr long ResourceMissing = 30004;
constexpr long PathRedirected = 30005;       // a link, or a short name for another file
constexpr long ChangedAfterWriting = 30006;  // not registered: the file is no longer what was written
constexpr long NoTemporaryName = 30007;      // every temporary name beside the destination taken
constexpr long ForeignLibrary = 30008;       // not registered: it would load a library this run did not write
}  // namespace ErrNo
