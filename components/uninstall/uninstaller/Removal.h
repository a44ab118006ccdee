// The removal of an installed product: its files, the counts of the system
// files it shares with other products, its folders and its registration
// component, each judged by what the uninstall data says was installed.
//
// The uninstaller runs as administrator over folders that others may be
// able to change, so it removes as the setup writes: through folders held
// from the install folder down (HeldFolders.h), each entered as itself and
// never through a link, and a file only when it is itself, at exactly its
// place, still holding exactly the bytes that were installed, read through
// the handle that holds it and deletes it. Anything else stays: a changed
// file is kept and named, a link is neither followed nor removed.
#pragma once

#include <windows.h>

#include "common/Str.h"
#include "install/RunRoles.h"
#include "system/EndProgram.h"
#include "system/HeldFolders.h"
#include "system/Win32Handles.h"
#include "uninstall/UninstallData.h"

// A file opened as itself for its check and its deletion: others may read
// it meanwhile, never write, rename or delete it.
struct HeldFile {
    UniqueFile handle;
    uint32_t size = 0;
    uint32_t crc32 = 0;
    Bytes image;  // the whole content, when it may be a library (or was asked for)
};

// One entry of the data, with its name.
struct FileEntry {
    bool toSystemDir = false;
    WStr name;
    uint32_t size = 0;
    uint32_t crc32 = 0;
};
FileEntry EntryOf(const UninstallData& data, size_t i);

class Removal {
public:
    // `installDir` and `systemDir` with final backslash; `installDir` ""
    // when the product's folder is not known.
    Removal(const UninstallData& data, const WStr& installDir, const WStr& systemDir, RunLog& log, ProgramEnd& end)
        : data_(data), installDir_(installDir), systemDir_(systemDir), log_(log), end_(end) {}
    Removal(const Removal&) = delete;
    Removal& operator=(const Removal&) = delete;

    // Every entry, the last installed first.
    void RemoveEntries();
    // The registration component in the install folder, qvuninst.dll: only
    // when its data are this product's.
    void RemoveComponent();
    // The entries' folders below the install folder, deepest first, and the
    // install folder itself, each when it is empty.
    void RemoveFolders();
    // A failure that is not one file's.
    void Fail(const WStr& what, const RunError& e);

    // The files kept because they changed, and what could not be removed:
    // each on a line of its own ("\r\n" before each).
    const WStr& Kept() const { return kept_; }
    const WStr& Failed() const { return failed_; }

private:
    void RemoveEntry(const FileEntry& e);
    // Offers a verified library at `path` to its DllUnregisterServer.
    void Unregister(const WStr& path, const FileEntry* entry, const Bytes& image, bool inSystemDir);
    bool HeldHelpersFor(const FileEntry* entry, const Bytes& image, UniqueFile* helpers, size_t room);
    void RemoveFolder(const WStr& relative);
    void Keep(const WStr& path);
    // Deletes the file held in `file` at `path`; false after a failure (told).
    bool Delete(HeldFile& file, const WStr& path);

    const UninstallData& data_;
    WStr installDir_, systemDir_;
    RunLog& log_;
    ProgramEnd& end_;
    HeldFolders folders_;
    WStr kept_, failed_;
};

enum class FileState { Gone, Opened, Changed, Failed };

// Opens `leaf` in the deepest folder `folders` hold, as itself, and reads it
// through: its size, its CRC-32, and its whole content in `out.image` when
// it begins as a library does (or `whole`) and is not too large to hold.
// Gone when it is not there, Changed when it is a link or no plain file at
// exactly its place, Failed (with the system's `error`) when it cannot be
// opened or read.
FileState OpenHeld(const HeldFolders& folders, const wchar_t* leaf, bool whole, HeldFile& out, DWORD& error);

// Whether `dir` and every folder of the entry name `name` below it are
// there (as folders), without making any.
bool FoldersExist(const WStr& dir, const WStr& name);

// The leaf of an entry name: "c.txt" of "a\b\c.txt".
const wchar_t* LeafOf(const WStr& name);

// The key of the uninstall entries and the key of the shared files' counts,
// below HKEY_LOCAL_MACHINE, as a 32-bit program sees them.
extern const wchar_t kUninstallKey[];
extern const wchar_t kSharedDllsKey[];
