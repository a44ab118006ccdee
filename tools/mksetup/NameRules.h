// Which names the installer can write. A stored name is appended as it is to
// the target or system directory on the user's machine, so it has to be a
// relative Windows path that Windows accepts and that stays in that directory.
#pragma once

#include <string>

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

// Same check for a name read back from an archive (already Windows-1252).
bool CheckArchivedName(const std::string& cp1252, std::string& why);

// The key under which Windows considers two names equal: case-insensitive
// the way NTFS compares (simple upper-casing per character, no "ß" -> "SS").
std::u32string NameKey(const std::u32string& storedName);

}  // namespace mksetup
