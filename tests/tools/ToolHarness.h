// Runs the built mksetup binary and reads its setups back with the
// installer's own reader, so the tests see what the installer will see.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "TestBytes.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/HostUncompress.h"
#include "archive/Inflate.h"

namespace harness {

namespace fs = std::filesystem;
using Buf = std::vector<uint8_t>;

struct Result {
    int exitCode = -1;   // -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;  // ended by the harness after RunOptions::timeout
    std::string out, err;
};

// One program call, its argument vector built before any fork: between fork
// and exec only async-signal-safe calls are allowed.
class Command {
public:
    Command(const fs::path& exe, const std::vector<std::string>& args);
    // In a forked child: becomes the program, or ends with 127.
    [[noreturn]] void ExecOrExit() const;

private:
    std::vector<std::string> strings_;
    std::vector<char*> argv_;
};

struct RunOptions {
    fs::path cwd;                   // empty: the current directory
    std::function<void()> inChild;  // runs in the child right before exec (limits)
    int timeoutSeconds = 120;       // then the program is killed and timedOut set
    fs::path stdinFile;             // empty: /dev/null
};

// Runs `exe` with `args`, stdin from /dev/null, and collects its exit code
// and output.
Result Run(const fs::path& exe, const std::vector<std::string>& args, const RunOptions& options = {});

// Runs the mksetup under test.
Result Tool(const std::vector<std::string>& args, const RunOptions& options = {});
Result Tool(const std::vector<std::string>& args, const fs::path& cwd);
fs::path ToolPath();

void WriteFile(const fs::path& p, const Buf& data);
void WriteText(const fs::path& p, const std::string& text);
Buf ReadFile(const fs::path& p);

// Deterministic bytes: text-like (compressible) or pseudo-random (not).
Buf TextBytes(size_t n, uint32_t seed);
Buf RandomBytes(size_t n, uint32_t seed);

// A stand-in stub: a PE32 i386 image header, zero-padded to `size` bytes.
inline Buf FakeStub(size_t size = ArchiveOffset, uint16_t machine = 0x14C, uint16_t optionalMagic = 0x10B) {
    return testbytes::FakeProgram(size, machine, optionalMagic);
}
// FakeStub() with a PE checksum in its header, as the build stamps the real
// stub's: the field a version-2 checksum reads as zeros.
Buf StampedStub();

// Collects what the archive writer writes, for tests that build a setup in
// memory.
class MemorySink : public mksetup::OutputSink {
public:
    void Write(const void* data, size_t n) override {
        auto p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    }
    Buf bytes;
};

// A setup of one-byte files ('x') under the given names (Windows-1252, as
// stored) and destination flags, written directly with the archive writer
// and its checksum trailer, so that it can carry names pack would refuse.
Buf SetupWithNames(const std::vector<std::pair<std::string, uint8_t>>& names);

// Runs `exe` with `args` with stdout and stderr on a pseudo-terminal, until
// it ends; returns what the terminal showed.
std::string OnATerminal(const fs::path& exe, const std::vector<std::string>& args, int& exitCode);

// A fresh directory per test, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    // Names of everything in the directory (to spot leftover temp files).
    std::vector<std::string> List() const;

private:
    fs::path path_;
};

// A fresh directory with a stand-in stub, stub.exe, to pack with.
struct Workspace {
    TempDir dir;
    fs::path stub = dir / "stub.exe";
    Workspace();
    // pack's arguments in front of its inputs, writing the setup to `out`
    // (a name inside `dir`, or a path of its own).
    std::vector<std::string> PackArgs(const fs::path& out, const std::string& title = "T",
                                      const std::string& targetDir = "C:\\T") const;
};

struct ReadEntry {
    std::wstring name;
    int32_t originalSize = 0;
    uint8_t toSystemDir = 0;
    size_t compressedSize = 0;
    Buf content;  // inflated as the installer inflates it
};

struct ReadSetup {
    std::wstring title, targetPath;
    int32_t fileCount = 0;
    std::vector<ReadEntry> entries;
    Buf program;  // the bytes before ArchiveOffset
    size_t end = 0;  // where the last entry ends
    bool hasTrailer = false;
    bool marked = false;  // the mark at 0x28 that announces a version-2 trailer
    uint32_t crc = 0;  // the trailer's CRC-32
};

// Reads a setup file with ArchiveReader and inflates every entry with the
// installer's capacity rule; fails the current test on any error. Behind the
// last entry there must be nothing (and no mark in the stub) or exactly a
// version-2 checksum trailer (and the mark), which is checked here by its
// layout and zlib's CRC-32, apart from the tool's code.
ReadSetup Read(const fs::path& setup);

// The trailer's bytes and the stub's mark, written out by hand after their
// layout, and a 32-bit field overwritten (shared with the installer's own
// tests).
using testbytes::Mark;
using testbytes::MarkAt;
using testbytes::Marked;
using testbytes::PutU32;
using testbytes::TrailerBytes;
uint32_t ZlibCrc(const Buf& bytes, size_t from, size_t n);
// What a version-2 trailer at `end` records: zlib's CRC-32 of the bytes in
// front of it, the PE header's checksum and certificate-table entry read as
// zeros (found here by the PE layout, apart from the tool's and the
// installer's code).
uint32_t WholeSetupCrc(const Buf& bytes, size_t end);

// Where a setup's fields lie, found by walking its bytes after the archive's
// layout (ArchiveFormat.h), apart from the tool's and the installer's reader.
// Fails the current test when the walk leaves the file.
struct Layout {
    size_t pe = 0;  // the PE header, as the DOS header's e_lfanew gives it
    size_t title = 0, targetPath = 0;  // the texts' first bytes
    size_t fileCount = 0;
    struct Entry {
        size_t name = 0;  // the name's first byte
        size_t originalSize = 0;
        size_t toSystemDir = 0;
        size_t dataCount = 0;  // the count in front of the zlib stream
        size_t data = 0, dataSize = 0;
    };
    std::vector<Entry> entries;
    size_t end = 0;  // behind the last record, where a trailer begins
};
Layout Walk(const Buf& setup);

// A setup of two files packed by the tool from the stamped stub: title
// "Demo", target directory "C:\D", then "first.txt" (text, to the target
// directory) and "last.bin" (random, to the system directory). Checked on
// reading (Read) and with its layout at hand, to be examined or damaged.
struct TwoFileSetup {
    TempDir dir;
    fs::path setup = dir / "s.exe";
    Buf first = TextBytes(20000, 21), last = RandomBytes(3000, 22);
    Result pack;
    ReadSetup read;
    Buf bytes;  // the setup as packed
    Layout at;

    explicit TwoFileSetup(const std::vector<std::string>& packOptions = {});
    // Writes `content` beside the setup and returns its path.
    std::string Write(const std::string& name, const Buf& content) const;
};

inline bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// Whether `text` holds a control character other than a line break, which
// would reach the terminal raw.
bool HasRawControl(const std::string& text);

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

}  // namespace harness
