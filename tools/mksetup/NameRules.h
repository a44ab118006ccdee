// Which names and texts a setup may carry. A stored name is appended as it
// is to the target or system directory on the user's machine; the rules for
// it are the installer's own (Installer/system/PathRules.h), applied to the
// very bytes that go into the archive. The title and the default directory
// are checked here only: the installer takes them as they come.
#pragma once

#include <string>

#include "common/Str.h"

namespace mksetup {

struct StoredName {
    std::u32string text;   // with backslashes as separators
    std::string cp1252;    // the bytes that go into the archive
    bool hasSubdirectory = false;
};

// Checks a name as given (UTF-8; "/" and "\" both separate components) and
// returns it in stored form. On failure returns false and sets `why` to a
// sentence that says what is wrong (without naming the input; the caller
// does that).
bool CheckStoredName(const std::string& utf8, StoredName& out, std::string& why);

// Same check for a name read back from an archive, as the installer's
// reader decoded it.
bool CheckArchivedName(const WStr& name, std::string& why);

// The key under which Windows considers two names equal: case-insensitive
// the way NTFS compares (simple upper-casing per character, no "ß" -> "SS"),
// "/" and "\" alike.
std::u32string NameKey(const std::u32string& name);

// The longest default installation directory, not counting a final
// backslash: Windows creates a directory only while an 8.3 file name still
// fits behind it within MAX_PATH, 260 - 12 - 1 (the terminator).
constexpr size_t MaxTargetDirLength = 247;
// The longest path Windows opens without the "\\?\" prefix.
constexpr size_t MaxPathLength = 259;

// The default installation directory (already decoded from UTF-8): drive-
// absolute ("C:\...") or UNC ("\\server\share\..."), no ".." component, no
// control character, at most MaxTargetDirLength characters.
bool CheckTargetDir(const std::u32string& dir, std::string& why);

// The product title: no control characters (it is shown in the caption and
// the banner, and listed on terminals).
bool CheckTitle(const std::u32string& title, std::string& why);

}  // namespace mksetup
