// The setup archive's file, read at any position.
#pragma once

#include <windows.h>

#include "common/ByteSource.h"
#include "common/RunError.h"
#include "common/Str.h"
#include "system/Win32Handles.h"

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
    // Whether the open file is the one the system loaded this program from.
    // A file at the program's path can be another one: the program's own
    // file may have been renamed and replaced while the process started (the
    // loader keeps the renamed one mapped), and a replacement can carry the
    // same program bytes in front of other data.
    bool IsThisProgramsFile() const;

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
