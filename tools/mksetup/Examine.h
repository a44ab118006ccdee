// `mksetup list` and `mksetup verify`: read a finished setup with the
// installer's own ArchiveReader, so that they see exactly what it will see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "NameRules.h"
#include "archive/ArchiveFormat.h"

namespace mksetup {

// Prints the header and one line per entry. Exit code 0, or 1 when the file
// is not a readable setup.
int RunList(const std::filesystem::path& setup, std::ostream& out, std::ostream& err);

// Also inflates every entry the way the installer does and checks its size,
// its stream and its name. Exit code 0 when all is well, 1 on any damage.
int RunVerify(const std::filesystem::path& setup, std::ostream& out, std::ostream& err);

// The name rules over a setup's entries, the same that pack applies to what
// it stores: each name on its own, then each against the ones before it
// for the same directory. Entries are taken in order; each gives its
// problems as sentences naming it ("entry 3 'a.txt': ...").
class SetupNames {
public:
    std::vector<std::string> Check(int32_t number, const ArchiveEntry& entry);

private:
    NameSet set_;
    std::vector<std::string> names_;
};

// A name the installer's reader decoded, as the tool's texts hold it.
std::u32string Wide32(const WStr& text);

// Reads a setup's entries in order with the installer's reader and hands
// each to `each`, inflated as the installer inflates it when `inflate` is
// set. Throws InputError on the first entry that cannot be read.
void ReadEntries(const std::filesystem::path& setup, bool inflate,
                 const std::function<void(int32_t index, const ArchiveEntry& entry)>& each);

}  // namespace mksetup
