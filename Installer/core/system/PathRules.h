// Path rules that need no system calls.
#pragma once

#include <stddef.h>

#include "common/Str.h"

// A directory string ends with exactly the backslash it was given, or one
// appended: only the last character is examined.
WStr AddBackslash(const WStr& text);

// Whether the text is empty or blanks only (U+0020 only, not tabs).
bool IsBlank(const WStr& text);

// The names an archive entry may have. The installer appends an entry's name
// to a directory string and creates that file with the wide-character Win32
// calls, without the "\\?\" prefix; the setup assembler refuses every name
// the installer would refuse. Both take the name as the installer decodes it
// from Windows-1252, so a NUL inside a stored name is a character here.

// Longest name of one file or directory that Windows file systems keep.
constexpr size_t MaxNameComponentLength = 255;
// Longest entry name: directory string and name must stay below MAX_PATH
// (259 characters and the terminator), and the shortest directory string is
// a drive's root, "C:\".
constexpr size_t MaxEntryNameLength = 256;

enum class NameFault {
    None,
    Empty,
    TooLong,             // more than MaxEntryNameLength characters
    Rooted,              // starts with a separator: a drive's root, or UNC
    DriveLetter,         // "C:\x", also the drive-relative "C:x"
    EmptyComponent,      // two separators in a row, or one at the end
    ClimbsUp,            // "..", also ".. " and "...", which Windows reads as ".."
    ControlCharacter,    // U+0000..U+001F, U+007F..U+009F
    ReservedCharacter,   // < > : " | ? *  (":" also names an alternate data stream)
    TrailingDotOrBlank,  // Windows drops them, so "a." would be written as "a"
    DeviceName,          // CON, PRN, AUX, NUL, COM0-9, LPT0-9, ...; "nul.txt" too
    ComponentTooLong,    // more than MaxNameComponentLength characters
};

struct NameCheck {
    NameFault fault = NameFault::None;
    // The offending character, or the start of the offending component; 0
    // for a fault of the whole name.
    size_t at = 0;
    // The offending component; both 0 for a fault of the whole name.
    size_t componentStart = 0;
    size_t componentLength = 0;
};

// Checks an entry name: relative, staying below the directory it is
// appended to, and written by Windows under exactly this name. Both "\" and
// "/" separate components, since Windows accepts either.
NameCheck CheckEntryName(const wchar_t* name, size_t length);

// True when CheckEntryName finds no fault.
bool IsContainedRelativeName(const WStr& name);
