// What goes into a setup: the entries from the command line and list files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Platform.h"

namespace mksetup {

enum class Destination { Target, System };

// One file to pack, as the user asked for it.
struct InputEntry {
    Destination destination = Destination::Target;
    std::filesystem::path source;
    std::string name;        // UTF-8, as given; empty: the source's base name
    std::string origin;      // where it was asked for, for messages ("list.txt:4")
    // For a file found below a directory: the file the walk found there (for
    // a link to a file inside the tree, the file it leads to). pack reads
    // that file and no other under this entry, and through no link.
    bool walked = false;
    FileIdentity walkedIdentity;
};

// The largest list file read. A line names one file in well under 1 KiB, so
// this allows for far more files than any setup holds, and stops at once on
// a file that is no list (a disk image given by mistake).
constexpr uint64_t MaxListFileSize = 16u << 20;

// A file read to make the setup, which the setup must therefore not replace.
struct ReadInput {
    std::string label;  // the path as given, for messages
    FileIdentity identity;
};

struct ListFile {
    ReadInput file;
    std::vector<InputEntry> entries;
};

// Reads a list file: one entry per line, tab-separated `target`|`system`,
// the source path and optionally the name to store. Blank lines and lines
// whose first non-blank character is '#' are skipped; the source and the
// name take the escapes of UnescapeListField; relative source paths
// are taken relative to the list file's directory. Only a regular file of at
// most MaxListFileSize bytes is read. Throws InputError naming the file and
// line.
ListFile ReadListFile(const std::filesystem::path& listFile);

// The escapes of a list-file field: "\\" is one backslash, "\t" a tab (a
// raw tab separates the fields). A backslash before any other character, or
// at the end of the field, is a backslash, so names written Windows-style
// (docs\readme.txt) read as they did before fields had escapes.
std::string UnescapeListField(const std::string& field);

// Parses list-file text; `baseDir` resolves relative sources, `label` names
// the file in messages.
std::vector<InputEntry> ParseListFile(const std::string& text, const std::filesystem::path& baseDir,
                                      const std::string& label);

// A directory given as an input stands for every regular file below it.
// Each is stored under its path relative to the directory's parent (the
// directory's own name first; the entry's name, when given, in its place),
// or relative to the directory itself with `strip`, with backslashes between
// the folders; the files of one directory follow in the order of their
// stored names, whatever order the file system lists them in. Symbolic
// links are not followed: a link to a regular file inside the directory is
// packed with that file's content, every other link is skipped, with a line
// on `notes` saying so. A FIFO, socket or device below the directory is an
// InputError naming it, and so are a directory without any file and a file
// or folder whose name holds a backslash (CheckFileNameComponent). Other
// inputs pass unchanged, in their place.
std::vector<InputEntry> ExpandDirectories(const std::vector<InputEntry>& given, bool strip, std::ostream& notes);

}  // namespace mksetup
