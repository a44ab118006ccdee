// What goes into a setup: the entries from the command line and list files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mksetup {

enum class Destination { Target, System };

// One file to pack, as the user asked for it.
struct InputEntry {
    Destination destination = Destination::Target;
    std::filesystem::path source;
    std::string name;        // UTF-8, as given; empty: the source's base name
    std::string origin;      // where it was asked for, for messages ("list.txt:4")
};

// Reads a list file: one entry per line, tab-separated `target`|`system`,
// the source path and optionally the name to store. Blank lines and lines
// whose first non-blank character is '#' are skipped; relative source paths
// are taken relative to the list file's directory. Throws InputError naming
// the file and line.
std::vector<InputEntry> ReadListFile(const std::filesystem::path& listFile);

// Parses list-file text; `baseDir` resolves relative sources, `label` names
// the file in messages.
std::vector<InputEntry> ParseListFile(const std::string& text, const std::filesystem::path& baseDir,
                                      const std::string& label);

// A path given in UTF-8 (argument, list file) as a filesystem path.
std::filesystem::path PathFromUtf8(const std::string& s);
std::string PathToUtf8(const std::filesystem::path& p);

}  // namespace mksetup
