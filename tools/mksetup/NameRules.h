// Which names and texts a setup may carry: one set of rules, which pack
// applies to what it stores and list, verify and extract to what a setup
// holds. A stored name is appended as it is to the target or system
// directory on the user's machine; the rules for one name are the
// installer's own (Installer/core/system/PathRules.h), applied to the very bytes
// that go into the archive, and two of the tool's: no component that may be
// a Windows short name, and nothing in the system directory under the name
// of the installer's own library. The names of one setup are then checked
// against each other (NameSet). The title and the default directory are
// checked here only: the installer takes them as they come.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Str.h"

namespace mksetup {

struct StoredName {
    std::u32string text;   // with backslashes as separators
    std::string cp1252;    // the bytes that go into the archive
    bool hasSubdirectory = false;
};

// Checks a name as given (UTF-8; "/" and "\" both separate components) and
// returns it in stored form. On failure returns false and sets `why` to a
// sentence that says which rule it breaks (without naming the input; the
// caller does that).
bool CheckStoredName(const std::string& utf8, StoredName& out, std::string& why);

// Same check for a name read back from an archive, as the installer's
// reader decoded it.
bool CheckArchivedName(const WStr& name, std::string& why);

// Whether a component has the form Windows gives the short (8.3) name of a
// long one: at most eight characters with a '~' and something behind it,
// then at most a dot and three ("PROGRA~1", "HANDBU~1.TXT", "AB12CD~1.TXT", and Wine's
// "HAND~DD3.TXT"). On a volume with short names such a name may already
// name another file, and opening it opens that file.
bool HasShortNameShape(const wchar_t* component, size_t length);

// A Linux file or directory name that becomes a component of a stored name
// (the base name of a file given without a name, a file or folder below a
// directory given): refused when it holds a backslash, which Windows reads
// as a folder separator ("a\b.txt" would be installed as the folder "a" and
// the file "b.txt"). A name given in a list file's name field may use "\"
// between folders; it is not checked here.
bool CheckFileNameComponent(const std::string& fileName, std::string& why);

// Whether an entry of this name (stored form) would be installed as the
// installer's own decompression library: zlib2.dll, in any letter case, in
// the system directory itself. The installer provides that file there before
// the first entry and holds it loaded while it inflates every entry, so such
// an entry could never take its place: writing it fails on the file in use,
// or the library the installer loads is not the file it carries. The name
// in the target directory, or in a folder of the system directory, is a file
// like any other.
bool IsInstallersLibrary(bool toSystem, const std::u32string& name);

// The key under which Windows considers two names equal: case-insensitive
// the way NTFS compares (simple upper-casing per character, no "ß" -> "SS"),
// "/" and "\" alike.
std::u32string NameKey(const std::u32string& name);

// How one entry's name meets the names of the entries before it for the same
// directory, as the installer will create them one after the other.
struct NameClash {
    enum Kind {
        None,
        SameName,      // one name to Windows: the second overwrites the first
        FileIsFolder,  // this entry's name is a folder of the other's name
        FolderIsFile,  // a folder of this entry's name is the other's name
    } kind = None;
    size_t other = 0;       // the other entry, counted from 0 in the order added
    std::u32string folder;  // the folder as written in the name that holds it
};

// The names of one setup, taken in the order of its entries.
class NameSet {
public:
    // Adds the next entry's name (stored form, "\" or "/" between folders)
    // and says how it clashes with one added before, if it does.
    NameClash Add(bool toSystem, const std::u32string& name);

private:
    using Key = std::pair<bool, std::u32string>;
    std::map<Key, size_t> files_, folders_;  // first entry of each key
    std::vector<std::u32string> names_;      // every name added, in order
};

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
