#include "Extract.h"

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "Errors.h"
#include "Examine.h"
#include "NameRules.h"
#include "Platform.h"
#include "Text.h"

namespace mksetup {
namespace {

// Where an entry goes below the extraction directory: "target" or "system"
// (the installer sends every flag but 0 to the system directory), then the
// name's components, which the installer separates at "\" and "/" alike.
struct Place {
    std::vector<std::string> components;
    std::string shown;  // "target/Dokumente/liesmich.txt", for messages
};

bool SplitName(const std::string& utf8, bool toSystem, Place& d, std::string& why) {
    d.components.assign(1, toSystem ? "system" : "target");
    std::string part;
    for (size_t i = 0; i <= utf8.size(); ++i) {
        if (i < utf8.size() && utf8[i] != '\\' && utf8[i] != '/') {
            part += utf8[i];
            continue;
        }
        // The installer's rules exclude all of these already; a name that
        // slipped past them must still not climb out or hide a NUL.
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos) {
            why = "it has an empty, '.' or '..' component";
            return false;
        }
        d.components.push_back(part);
        part.clear();
    }
    for (size_t i = 0; i < d.components.size(); ++i) d.shown += (i ? "/" : "") + d.components[i];
    return true;
}

}  // namespace

int RunExtract(const ExtractOptions& options, std::ostream& out, std::ostream& err) {
    const std::string label = PathToUtf8(options.setup);
    const std::string dirLabel = PathToUtf8(options.directory);

    // 1. The whole setup is sound: its checksum, every entry's stream and
    //    size, every name. Its OK line is not ours to print.
    std::ostringstream verified;
    if (RunVerify(options.setup, verified, err) != Exit::Ok) {
        err << "mksetup: " << Printable(label) << ": damaged; nothing was extracted\n";
        return Exit::BadInput;
    }

    // 2. Every name passes the rules once more, on the entries about to be
    //    written, and every destination is free (or a regular file to
    //    replace with --force).
    OutputTree tree(options.directory);
    std::vector<Place> destinations;
    SetupNames names;
    size_t problems = 0;
    auto problem = [&](const std::string& what) {
        err << "mksetup: " << Printable(what) << "\n";
        ++problems;
    };
    ReadEntries(options.setup, false, [&](int32_t i, const ArchiveEntry& entry) {
        const std::string name = WStrToUtf8(entry.FileName);
        Place d;
        std::string why;
        const std::vector<std::string> refused = names.Check(i, entry);
        for (const std::string& p : refused) problem(label + ": " + p);
        bool placed = refused.empty();
        if (placed && !SplitName(name, entry.ToSystemDir != 0, d, why)) {
            problem(label + ": entry " + std::to_string(i) + " '" + name + "': refused: " + why);
            placed = false;
        }
        if (!placed) {
            destinations.push_back(d);
            return;
        }
        size_t depth = 0;
        std::string kind;
        switch (tree.Look(d.components, kind, depth)) {
            case OutputTree::Found::Nothing: break;
            case OutputTree::Found::RegularFile:
                if (!options.force)
                    problem(dirLabel + "/" + d.shown + ": exists already; --force replaces it (entry " +
                            std::to_string(i) + ")");
                break;
            case OutputTree::Found::Directory:
                problem(dirLabel + "/" + d.shown + ": is a directory; entry " + std::to_string(i) +
                        " cannot be written there");
                break;
            case OutputTree::Found::Other: {
                std::string at;
                for (size_t k = 0; k < depth; ++k) at += (k ? "/" : "") + d.components[k];
                problem(dirLabel + "/" + at + ": is " + kind + "; extract does not " +
                        (kind == "a symbolic link" ? "follow it" : "replace it") + " (entry " + std::to_string(i) +
                        ")");
                break;
            }
        }
        destinations.push_back(d);
    });
    if (problems) {
        err << "mksetup: " << Printable(label) << ": " << problems << (problems == 1 ? " problem" : " problems")
            << "; nothing was extracted\n";
        return Exit::BadInput;
    }

    // 3. Write, one entry at a time, inflated again from the setup.
    uint64_t bytes = 0;
    size_t count = 0;
    ReadEntries(options.setup, true, [&](int32_t i, const ArchiveEntry& entry) {
        const Place& d = destinations.at(static_cast<size_t>(i - 1));
        tree.WriteFile(d.components, entry.Data.data(), entry.Data.size(), options.force,
                       dirLabel + "/" + d.shown);
        bytes += entry.Data.size();
        ++count;
    });
    if (!options.quiet)
        out << "mksetup: extracted " << count << (count == 1 ? " file" : " files") << " (" << Thousands(bytes)
            << " bytes) from " << Printable(label) << " to " << Printable(dirLabel) << "\n";
    return Exit::Ok;
}

}  // namespace mksetup
