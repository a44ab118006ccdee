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

// The largest file the installer can inflate: it sizes its output buffer as
// size + 1 % + 12 bytes, and that must stay within a signed 32-bit integer.
constexpr uint64_t MaxFileSize = 2126221421;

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
};

// Returns the exit code; throws ToolError for refused inputs. Writes the
// summary to `out` and warnings and progress to `err`.
int RunPack(const PackOptions& options, std::ostream& out, std::ostream& err);

}  // namespace mksetup
