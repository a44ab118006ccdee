#include "Inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "Errors.h"
#include "NameRules.h"
#include "Text.h"

namespace mksetup {
namespace {

namespace fs = std::filesystem;

// Whether `p` lies inside `root` (both made canonical by the caller).
bool IsInside(const fs::path& p, const fs::path& root) {
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return q != p.end();
}

std::string KindOf(fs::file_type t) {
    switch (t) {
        case fs::file_type::fifo: return "a FIFO";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::block: return "a block device";
        case fs::file_type::character: return "a character device";
        default: return "neither a file nor a directory";
    }
}

struct Found {
    std::vector<std::string> components;  // the stored name's folders and file
    fs::path source;
    FileIdentity identity;  // of the file at `source`, as the walk found it
};

// A file or folder name from the tree as a part of a stored name.
void CheckComponent(const std::string& shown, const std::string& name) {
    std::string why;
    if (!CheckFileNameComponent(name, why)) throw InputError(shown + ": cannot store it: " + why);
}

// The regular files below `dir`, each with the path components below it.
std::vector<Found> FilesBelow(const InputEntry& e, std::ostream& notes) {
    const std::string label = PathToUtf8(e.source);
    std::error_code ec;
    const fs::path root = fs::canonical(e.source, ec);
    if (ec) throw InputError(label + ": " + ec.message());
    std::vector<Found> found;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) throw InputError(label + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw InputError(label + ": " + ec.message());
        const fs::path path = it->path();
        const std::string shown = PathToUtf8(e.source / path.lexically_relative(root));
        const fs::file_status own = it->symlink_status(ec);
        if (ec) throw InputError(shown + ": " + ec.message());
        fs::path source = path;
        if (fs::is_symlink(own)) {
            // A link is never followed out of the tree, nor into a folder
            // (which could lead round in a circle).
            const fs::path target = fs::canonical(path, ec);
            if (ec) {
                notes << Printable("mksetup: note: skipped " + shown + ": a symbolic link that leads nowhere") << "\n";
                ec.clear();
                continue;
            }
            if (!IsInside(target, root) || !fs::is_regular_file(fs::status(target, ec))) {
                notes << Printable("mksetup: note: skipped " + shown + ": a symbolic link to " +
                                   (IsInside(target, root) ? "a folder" : "something outside " + label))
                      << "\n";
                ec.clear();
                continue;
            }
            source = target;
        } else if (fs::is_directory(own)) {
            continue;
        } else if (!fs::is_regular_file(own)) {
            throw InputError(shown + ": is " + KindOf(own.type()) + "; only regular files can be packed");
        }
        Found f;
        for (const fs::path& part : path.lexically_relative(root)) f.components.push_back(PathToUtf8(part));
        for (const std::string& part : f.components) CheckComponent(shown, part);
        f.source = source;
        // Not through a link: the file itself, or the one inside the tree
        // that a link leads to (`source` is canonical then).
        if (!IdentityOfPath(source, false, f.identity))
            throw InputError(shown + ": cannot examine it: " + std::strerror(errno));
        found.push_back(std::move(f));
    }
    if (found.empty()) throw InputError(label + ": the directory holds no file to pack");
    // Folder by folder, so that the setup's bytes do not depend on the
    // order in which the file system lists them.
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.components < b.components; });
    return found;
}

}  // namespace

std::string UnescapeListField(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        const char next = i + 1 < field.size() ? field[i + 1] : '\0';
        if (field[i] == '\\' && (next == '\\' || next == 't')) {
            out += next == 't' ? '\t' : '\\';
            ++i;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<InputEntry> ExpandDirectories(const std::vector<InputEntry>& given, bool strip, std::ostream& notes) {
    std::vector<InputEntry> out;
    for (const InputEntry& e : given) {
        std::error_code ec;
        if (!fs::is_directory(e.source, ec)) {
            out.push_back(e);
            continue;
        }
        std::string prefix;
        if (!e.name.empty()) {
            prefix = e.name + "\\";
        } else if (!strip) {
            const fs::path canonical = fs::canonical(e.source, ec);
            const std::string own = ec ? std::string() : PathToUtf8(canonical.filename());
            if (own.empty())
                throw InputError(PathToUtf8(e.source) + ": this directory has no name to store its files under; "
                                 "use --strip or name it in a list file");
            CheckComponent(PathToUtf8(e.source), own);
            prefix = own + "\\";
        }
        const std::string origin = e.origin.empty() ? PathToUtf8(e.source) : PathToUtf8(e.source) + ", " + e.origin;
        for (Found& f : FilesBelow(e, notes)) {
            InputEntry file;
            file.destination = e.destination;
            file.source = f.source;
            file.name = prefix;
            for (size_t i = 0; i < f.components.size(); ++i) file.name += (i ? "\\" : "") + f.components[i];
            file.origin = origin;
            file.walked = true;
            file.walkedIdentity = f.identity;
            out.push_back(std::move(file));
        }
    }
    return out;
}

std::vector<InputEntry> ParseListFile(const std::string& text, const std::filesystem::path& baseDir,
                                      const std::string& label) {
    std::vector<InputEntry> entries;
    size_t start = 0;
    // Editors on Windows like to start UTF-8 files with a byte order mark.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    for (int lineNo = 1; start <= text.size(); ++lineNo) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();

        const std::string where = label + ":" + std::to_string(lineNo);
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') {
            if (end == text.size()) break;
            continue;
        }
        std::vector<std::string> fields;
        size_t f = 0;
        for (;;) {
            size_t tab = line.find('\t', f);
            fields.push_back(line.substr(f, tab == std::string::npos ? std::string::npos : tab - f));
            if (tab == std::string::npos) break;
            f = tab + 1;
        }
        if (fields.size() < 2 || fields.size() > 3)
            throw InputError(where + ": expected 2 or 3 tab-separated fields (target|system, source, [name]), found " +
                             std::to_string(fields.size()));
        InputEntry e;
        if (fields[0] == "target") e.destination = Destination::Target;
        else if (fields[0] == "system") e.destination = Destination::System;
        else throw InputError(where + ": destination '" + fields[0] + "' is neither 'target' nor 'system'");
        if (fields[1].empty()) throw InputError(where + ": the source path is empty");
        const std::string source = UnescapeListField(fields[1]);
        // The system would take the path only up to a NUL, which is another file.
        if (source.find('\0') != std::string::npos)
            throw InputError(where + ": the source path '" + source + "' contains a NUL byte");
        std::filesystem::path src = PathFromUtf8(source);
        e.source = src.is_absolute() ? src : baseDir / src;
        if (fields.size() == 3) {
            e.name = UnescapeListField(fields[2]);
            // No stored name can hold a tab, so a \t in a name is almost
            // surely a folder separator in front of a folder beginning with
            // 't' (docs\tools), written before backslashes had escapes.
            if (e.name.find('\t') != std::string::npos)
                throw InputError(where + ": the name '" + fields[2] +
                                 "' contains \\t, a tab, which no name can hold; for a folder separator write \\\\ "
                                 "or / in front of the 't' (docs\\\\tools or docs/tools)");
        }
        e.origin = where;
        entries.push_back(std::move(e));
        if (end == text.size()) break;
    }
    return entries;
}

ListFile ReadListFile(const std::filesystem::path& listFile) {
    const std::string label = PathToUtf8(listFile);
    InputFile in(listFile, label, "list file");
    if (in.Size() > MaxListFileSize)
        throw InputError(label + ": " + Thousands(in.Size()) + " bytes is more than a list file may hold (" +
                         Thousands(MaxListFileSize) + " bytes at most)");
    // One byte more than the size tells a file that grew since it was opened.
    std::string text(static_cast<size_t>(in.Size()) + 1, '\0');
    text.resize(in.Read(&text[0], text.size()));
    if (text.size() > in.Size()) throw InputError(label + ": the list file grew while it was being read");
    ListFile list;
    list.file = {label, in.Identity()};
    list.entries = ParseListFile(text, listFile.parent_path(), label);
    return list;
}

}  // namespace mksetup
