// The folders that an installed file goes into, held open from its
// directory down while the file is written, put in place and registered.
//
// The installer runs as administrator, often in folders that other users may
// change: a folder made directly under C:\ lets every user modify what lies
// inside it. So below the entry's directory nothing is taken on trust by its
// path. Each folder is opened itself, never what a link points to, and
// refused when it is a reparse point (junction, symbolic link, mount point)
// or when the system resolves it to another place than its name says (a link
// that the file system does not report as one, a short name that stands for
// another long name). It is then held with renaming, deleting and writing by
// others denied, so that the path cannot be changed under the installer
// until it lets go, and files are made through the held folders' resolved
// path. The directory itself, the target the user chose or the system
// directory, may well be a link (on a German Windows C:\Programme is one):
// that was the user's choice. It is held against renaming all the same. The
// target directory is held from the moment the run makes or finds it to the
// end of the program (Pin): the folder it was then is the one every file
// goes into, and one that has been put in its place since (renamed away and
// replaced by a link) is refused as leading elsewhere.
#pragma once

#include <stddef.h>
#include <windows.h>

#include "common/RunError.h"
#include "common/Str.h"

class HeldFolders {
public:
    HeldFolders() = default;
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders() { Release(); }

    // Holds `dir` (a directory string) and each folder of the entry name
    // `name` below it, making those that are missing. What is held already
    // for the same directory and folders stays held. A failure names the
    // folder by its path as `dir` and `name` spell it.
    RunError Enter(const WStr& dir, const WStr& name, const char* source);
    void Release();
    // After an Enter with no folders: holds that directory until the program
    // ends, and refuses it from then on, should it resolve to another place
    // when it is entered again.
    void Pin();

    // The path of `leaf` in the deepest folder held, for making or opening
    // it through the held folders: "\\?\C:\Ziel\Dokumente\leaf".
    WStr Resolve(const wchar_t* leaf) const;
    // What the system must resolve `leaf` in the deepest folder held to, when
    // it is that file and not one a link or a short name leads to:
    // "\Ziel\Dokumente\leaf" (IsPlainAt).
    WStr Expected(const wchar_t* leaf) const;

private:
    DWORD Hold(const WStr& path, const wchar_t* leaf, bool folder);

    Bytes handles_;  // HANDLE values, from the directory down
    WStr key_;       // the directory and folders held, as Enter was given them
    WStr resolved_;  // the deepest folder's path for making files, without final backslash
    WStr named_;     // what the system resolves the deepest folder to, without final backslash
    WStr pinned_, pinnedNamed_;  // the directory pinned, and what it resolved to then
};

// The path the system resolves an open file or folder to within its volume
// ("\Ziel\a.txt"; "" for the volume's root): links followed, short names
// made long. Asked with the file's name information rather than its final
// path, which some systems (Wine) cannot tell beyond the classic path limit.
// False when the system cannot tell.
bool ResolvedNameOf(HANDLE h, WStr& resolved);

// FILE_BASIC_INFO as 32-bit words: its four times, then the attributes. A
// function with the structure itself on its stack would first align the
// stack for its 64-bit fields, in code of its own.
typedef DWORD BasicInfoWords[sizeof(FILE_BASIC_INFO) / sizeof(DWORD)];
constexpr size_t kAttributesWord = 8;
static_assert(offsetof(FILE_BASIC_INFO, FileAttributes) == kAttributesWord * sizeof(DWORD), "the attributes");

// The attributes of the open file or folder `h`; false when the system
// cannot tell them. Only these are asked for: the full information also
// asks the volume for its serial number, which nothing here needs.
bool AttributesOf(HANDLE h, DWORD& attributes);

// Whether the open file or folder `h` is `expected` (a path from
// HeldFolders::Expected) itself: the system resolves it to that path, letter
// case aside, and, unless `mayBeLink`, it is no reparse point (`h` opened
// without following a link and with the right to read attributes: on
// Windows a link opened as itself resolves to its own path).
bool IsPlainAt(HANDLE h, const WStr& expected, bool mayBeLink = false);

// The error for a folder or file that leads elsewhere than its path says,
// naming it by `path` with `label`.
RunError RedirectedPathError(const WStr& path, const char* label, const char* source);
