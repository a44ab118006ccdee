// Binary files: the setup archive, read at any position, and the files that
// the installation writes, each written whole and put in place only when
// complete.
#pragma once

#include <windows.h>

#include "../common/ByteSource.h"
#include "../common/RunError.h"
#include "../common/Str.h"
#include "Win32Handles.h"

class BinaryFile : public ByteSource {
public:
    BinaryFile() = default;
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // Opens for reading; other programs may read it at the same time, none
    // may write it, so its size is read once here.
    RunError OpenRead(const WStr& path, const char* source);
    // Closes; nothing happens when no file is open.
    RunError Close(const char* source);
    bool IsOpen() const { return handle_.valid(); }

    uint64_t Size() const override { return size_; }
    // Small reads are served from a block of the file read ahead: the
    // records' counts and names, and the data of small entries, lie close
    // together, so that most records cost no system call of their own.
    // Larger reads go straight into `dst`, one call per 64 MiB.
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override;

private:
    RunError ReadFromFile(uint64_t pos, void* dst, size_t n);

    UniqueFile handle_;
    WStr path_;
    const char* source_ = "";
    uint64_t size_ = 0;
    Bytes block_;  // the bytes at blockPos_ read ahead
    uint64_t blockPos_ = 0;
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
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // Creates the destination `path` when there is none, else a temporary
    // file of a free name of 8 characters in its directory; one still open
    // is discarded first.
    RunError Open(const WStr& path, const char* source);
    // Puts exactly `n` bytes at the start of the file and cuts it behind
    // them, so that a retried write after a partial one leaves exactly the
    // data.
    RunError WriteWhole(const void* p, size_t n, const char* source);
    // Makes the file the destination: takes the deletion mark off, and puts
    // a temporary file in the destination's place, a hidden or system file
    // it replaces handing that on to it, a read-only one losing that
    // attribute. Nothing happens when none is open. When this fails (the
    // destination is in use), the file stays, still marked, for another try.
    RunError Close(const char* source);
    // Deletes the unfinished file, if there is one; an older destination
    // keeps what it had.
    void Discard();
    bool IsOpen() const { return handle_.valid(); }

private:
    UniqueFile handle_;
    WStr path_;
    WStr ownPath_;  // the file this object created: the destination itself when direct_
    bool direct_ = false;
    bool markedForDeletion_ = false;
    bool written_ = false;  // a write began: the next one starts over
};

// Opens the file at `path` for reading, denying everyone else writing,
// renaming and deleting it while the handle is open, when it holds exactly
// `content`; INVALID_HANDLE_VALUE when it holds anything else (it was
// replaced since it was written) or cannot be held.
HANDLE HoldFileHolding(const WStr& path, const Bytes& content);
