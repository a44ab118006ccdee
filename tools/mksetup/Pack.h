// `mksetup pack`: plans the setup, checking every input as it is taken in,
// checks the plan as a whole and the output, then writes the setup in one
// pass and sums it up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "Compress.h"
#include "Inputs.h"

namespace mksetup {

// The largest size for which the installer can compute its output buffer
// (size + 1 % + 12 bytes must stay within a signed 32-bit integer).
constexpr uint64_t MaxSizableFileSize = 2126221421;

// The largest file pack takes: 512 MiB. The installer is a 32-bit program
// and holds an entry's compressed bytes and its inflated bytes (size + 1 %
// + 12) in memory at once, each as one block of the address space. For an
// incompressible file that is twice its size in two pieces. A 32-bit
// Windows gives a program 2 GB, of which the largest free range is commonly
// 1.5 GB or less once the system libraries, stacks and heaps are placed; two
// blocks of 512 MiB (1 GiB in all) still fit there with room to spare, two
// of 768 MiB (1.5 GiB) no longer do reliably. A 64-bit Windows gives the
// large-address-aware installer 4 GB and could take more, but a setup must
// install on either. See bench/entry-limit.md.
constexpr uint64_t MaxFileSize = 512u << 20;
static_assert(MaxFileSize <= MaxSizableFileSize, "the installer must be able to size the buffer");

struct PackOptions {
    std::filesystem::path out;
    bool toStdout = false;       // "--out -": the setup goes to stdout
    std::filesystem::path stub;  // empty: stub.exe beside the tool
    std::string title;           // UTF-8
    std::string targetDir;       // UTF-8
    CompressionSettings compression;
    unsigned jobs = 1;
    std::vector<InputEntry> entries;  // in the order they go into the setup
    std::vector<ReadInput> listFiles; // the list files the entries came from
    bool quiet = false;
    bool checksum = true;  // the checksum trailer behind the last entry
    // The uninstall component first, with what Apps & Features shows (UTF-8;
    // empty: not shown).
    bool uninstall = false;
    std::string publisher;
    std::string productVersion;
};

// The uninstall component's file name, in the target directory, and the
// uninstaller it carries; both beside the stub.
constexpr const char* UninstallComponentName = "qvuninst.dll";
constexpr const char* UninstallerName = "qvuninst.exe";

// Returns the exit code; throws ToolError for refused inputs. Writes the
// summary to `out` and warnings and progress to `err`.
int RunPack(const PackOptions& options, std::ostream& out, std::ostream& err);

}  // namespace mksetup
