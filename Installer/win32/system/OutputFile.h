// The files that the installation writes, each written whole and put in
// place only when complete, in folders held from its directory down.
#pragma once

#include <windows.h>

#include "common/RunError.h"
#include "common/Str.h"
#include "system/EndProgram.h"
#include "system/HeldFolders.h"
#include "system/Win32Handles.h"
#include "install/RunRoles.h"

// Told after each block of a file is written: `done` of its `size` bytes.
class WriteProgress {
public:
    virtual void Written(size_t done, size_t size) = 0;

protected:
    ~WriteProgress() = default;
};

// A file that the installation writes, complete or not at all: until it is
// complete it is marked for deletion, so that it goes with its handle
// however the program ends (an Abort, a kill), and an older file of that
// name keeps what it had.
// - A new destination (the usual case) is created as itself and only loses
//   the mark at the close: with no older file to protect, the temporary
//   file and the rename (each a costly lookup in the directory under Wine)
//   would buy nothing.
// - An existing destination is never opened for writing: the file is
//   written under a temporary name beside it and takes its place in one
//   rename at the close, so a write that fails half-way (disk full) leaves
//   the older file as it was, and a destination in use fails at the close,
//   where a retry can wait for it to be free.
// Its failures name the source "Quarvel.Installation".
// Every file is made, and an older one is opened, through the folders held
// for it (HeldFolders.h), and only when the system resolves it to exactly its
// place: nothing is written, and no attribute changed, through a link.
class OutputFile final : public RunOutput {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { DiscardOutput(); }

    // The system directory, without final backslash; "" on failure.
    WStr SystemDirectory() override;
    // Makes every missing folder of the target directory; its result is not
    // examined, a folder that could not be made fails the first open in it.
    void MakeDirectoryPath(const WStr& dirString) override;

    // Holds `dir` and the folders of the entry name `name` below it, then
    // creates the destination when there is none, else a temporary file of
    // a free name in its folder; one still open is discarded first. An older
    // destination that is a link, or that its name reaches only as the short
    // name of another file, is refused.
    RunError OpenOutput(const WStr& dir, const WStr& name) override;
    // Puts exactly `n` bytes at the start of the file and cuts it behind
    // them, so that a retried write after a partial one leaves exactly the
    // data. Written in blocks of a megabyte, each told to the progress.
    RunError WriteOutput(const Bytes& data) override;
    // Makes the file the destination: takes the deletion mark off, and puts
    // a temporary file in the destination's place, a hidden or system file
    // it replaces handing that on to it, a read-only one losing that
    // attribute. Nothing happens when none is open. When this fails (the
    // destination is in use), the file stays, still marked, for another try.
    RunError CloseOutput() override;
    // Deletes the unfinished file, if there is one; an older destination
    // keeps what it had.
    void DiscardOutput() override;
    bool IsOpen() const { return handle_.valid(); }

    // After a close: holds the file just put in place against writing,
    // renaming and deleting until the next open, and only when it is still
    // there at its place holding exactly `content` (read back through the
    // handle that holds it). So no one can put another file in its place
    // before it is loaded, and nothing on its path can be changed, the
    // folders being held too. A file that changed is an error, as is one
    // that cannot be read back.
    RunError HoldWritten(const Bytes& content);
    // HoldWritten, then the file's self-registration, for a file whose
    // bytes can be a library with exports (most written files are not, and
    // their bytes tell without a load). The registration's own answer is not
    // examined.
    RunError RegisterWrittenFile(const WStr& path, const Bytes& content) override;
    // Where each registration is written down, and how it went (none: not),
    // and the end that waits for a registration that outlives its wait.
    void LogTo(RunLog* log, ProgramEnd* end) {
        log_ = log;
        end_ = end;
    }
    void ReportTo(WriteProgress* progress) { progress_ = progress; }

private:
    DWORD OpenExisting();
    RunError ExistingError(DWORD error) const;
    RunError CreateTemporary();

    // Sets `e` when the library at `path` may not be registered.
    void CheckImports(const WStr& path, const Bytes& content, RunError& e);
    bool IsOurs(const WStr& path) const;

    HeldFolders folders_;
    // The libraries this run wrote and holds, by their paths through the
    // held folders, each followed by '|' (CheckImports).
    WStr ours_;
    WStr systemDir_;  // as the run names it, with final backslash
    UniqueFile handle_;    // the file being written
    UniqueFile existing_;  // the older destination, opened for its attributes
    UniqueFile held_;      // the file put in place, held for its registration, then for good
    WStr path_;            // the destination as the messages name it
    WStr target_;          // the destination through the held folders
    WStr expected_;        // what the system resolves the destination to, when it is that file
    WStr ownPath_;         // the file being written: target_ or a temporary one
    bool direct_ = false;  // the file being written is the destination itself
    bool markedForDeletion_ = false;
    bool written_ = false;  // a write began: the next one starts over
    RunLog* log_ = nullptr;
    ProgramEnd* end_ = nullptr;
    WriteProgress* progress_ = nullptr;
};
