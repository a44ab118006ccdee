// `mksetup extract`: writes a setup's files to a directory, so that what a
// setup carries can be looked at (or compared) with ordinary tools.
#pragma once

#include <filesystem>
#include <iosfwd>

namespace mksetup {

struct ExtractOptions {
    std::filesystem::path setup;
    std::filesystem::path directory;  // entries go to directory/target/..., directory/system/...
    bool force = false;               // replace existing regular files
    bool quiet = false;
};

// Verifies the setup as `verify` does and checks every destination before
// the first byte is written: a damaged setup, a name the installer would
// refuse, or a file in the way extracts nothing. Exit code 0, or 1 with the
// reasons on `err`.
int RunExtract(const ExtractOptions& options, std::ostream& out, std::ostream& err);

}  // namespace mksetup
