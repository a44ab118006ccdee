// Runs the built mksetup binary and reads its setups back with the
// installer's own reader, so the tests see what the installer will see.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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
    std::string out, err;
};

// Runs `exe` with `args` in `cwd` (empty: the current directory), stdin from
// /dev/null, and collects its exit code and output.
Result Run(const fs::path& exe, const std::vector<std::string>& args, const fs::path& cwd = {});

// Runs the mksetup under test.
Result Tool(const std::vector<std::string>& args, const fs::path& cwd = {});
fs::path ToolPath();

void WriteFile(const fs::path& p, const Buf& data);
void WriteText(const fs::path& p, const std::string& text);
Buf ReadFile(const fs::path& p);

// Deterministic bytes: text-like (compressible) or pseudo-random (not).
Buf TextBytes(size_t n, uint32_t seed);
Buf RandomBytes(size_t n, uint32_t seed);

// A stand-in stub: a PE32 i386 image header, zero-padded to `size` bytes.
Buf FakeStub(size_t size = ArchiveOffset, uint16_t machine = 0x14C, uint16_t optionalMagic = 0x10B);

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
};

// Reads a setup file with ArchiveReader and inflates every entry with the
// installer's capacity rule; fails the current test on any error.
ReadSetup Read(const fs::path& setup);

inline bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace harness
