// Path rules that need no system calls.
#pragma once

#include "../common/Str.h"

// A directory string ends with exactly the backslash it was given, or one
// appended: only the last character is examined.
WStr AddBackslash(const WStr& text);

// Removes leading and trailing blanks (U+0020 only, not tabs).
WStr TrimBlanks(const WStr& text);

// True when `name`, appended to a directory string, stays below that
// directory: not absolute (no drive letter, no leading slash or backslash, no
// UNC prefix) and without a ".." component. Both separators count, since
// Windows accepts either.
bool IsContainedRelativeName(const WStr& name);
