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
    RunError OpenRead(const WStr& path, const wchar_t* source);
    // Closes; nothing happens when no file is open.
    RunError Close(const wchar_t* source);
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
    const wchar_t* source_ = L"";
    uint64_t size_ = 0;
    Bytes block_;  // the bytes at blockPos_ read ahead
    uint64_t blockPos_ = 0;
};

// A file that the installation writes. It is written under a temporary name
// beside its destination and takes the destination's place, replacing an
// older file of that name in one rename, only once it is complete: a write
// that fails half-way (disk full), an Abort or the end of the program leaves
// the older file as it was. Until then the temporary file is marked for
// deletion, so it goes with its handle however the program ends.
class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { Discard(); }

    // Creates the temporary file in the directory of `path`; one still open
    // is discarded first. Its name is no longer than the destination's own
    // name (at most 8 characters), so that its path fits wherever the
    // destination's does.
    RunError Open(const WStr& path, const wchar_t* source);
    // Puts exactly `n` bytes at the start of the temporary file and cuts it
    // behind them, so that a retried write after a partial one leaves
    // exactly the data.
    RunError WriteWhole(const void* p, size_t n, const wchar_t* source);
    // Puts the temporary file in the destination's place; a hidden or system
    // file it replaces hands that on to it. Nothing happens when none is
    // open. When the rename fails (the destination is in use), the temporary
    // file stays, still marked, for another try.
    RunError Close(const wchar_t* source);
    // Deletes the temporary file, if there is one; the destination keeps
    // what it had.
    void Discard();
    bool IsOpen() const { return handle_.valid(); }

private:
    UniqueFile handle_;
    WStr path_;
    WStr tempPath_;
    bool markedForDeletion_ = false;
    bool written_ = false;  // a write began: the next one starts over
};
