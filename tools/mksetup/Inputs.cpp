#include "Inputs.h"

#include "Errors.h"
#include "Text.h"

namespace mksetup {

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
        // The system would take the path only up to a NUL, which is another file.
        if (fields[1].find('\0') != std::string::npos)
            throw InputError(where + ": the source path '" + fields[1] + "' contains a NUL byte");
        std::filesystem::path src = PathFromUtf8(fields[1]);
        e.source = src.is_absolute() ? src : baseDir / src;
        if (fields.size() == 3) e.name = fields[2];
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
