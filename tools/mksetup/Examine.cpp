/*
 * Lists, verifies and reads back a finished setup through the installer's own ArchiveReader, fed
 * by a FileByteSource over the setup file. OpenedSetup opens the reader at ArchiveOffset and
 * leaves it at the first entry. RunList, RunVerify and ReadEntries then call ReadEntry once per
 * FileCount in the header. List and verify afterwards read the trailer at the reader's position,
 * which is the end of the last entry. SetupNames holds the name state across entries and must see
 * them in order. RunVerify also checks the program bytes, inflates every entry as the installer
 * does, and recomputes the checksum.
 */
#include "Examine.h"

#include <cstdio>
#include <ostream>

#include "Errors.h"
#include "HostInflate.h"
#include "Messages.h"
#include "Platform.h"
#include "NameRules.h"
#include "StubImage.h"
#include "Text.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/ArchiveTrailer.h"
#include "archive/Crc32.h"
#include "archive/Inflate.h"
#include "archive/Windows1252.h"
#include "common/Texts.h"

namespace mksetup {

// Each code unit is widened on its own and masked to its low 21 bits; no two units are combined
// into one character.
std::u32string Wide32(const WStr& text) {
    std::u32string u;
    for (size_t i = 0; i < text.size(); ++i) u += static_cast<char32_t>(static_cast<uint32_t>(text[i]) & 0x1FFFFF);
    return u;
}

namespace {

// The setup file as the reader's byte source: a regular file only, so that a
// FIFO or a device given by mistake is refused instead of waited on.
class FileByteSource : public ByteSource {
public:
    FileByteSource(const std::filesystem::path& path, const std::string& label) : file_(path, label, "setup") {}
    uint64_t Size() const override { return file_.Size(); }
    // A short read becomes the installer's past-the-end error, so the reader never works on partly
    // filled data.
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override {
        if (file_.ReadAt(pos, dst, n) != n)
            return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, L"mksetup");
        return RunError::None();
    }

private:
    InputFile file_;
};

// Example: flag 7 shows as "system(7)", since every nonzero flag goes to the system directory.
std::string DestinationText(uint8_t flag) {
    if (flag == 0) return "target";
    if (flag == 1) return "system";
    return "system(" + std::to_string(flag) + ")";
}

// Archive texts for a terminal: a title or name may hold anything.
std::string Shown(const WStr& text) { return Printable(WStrToUtf8(text)); }

// A setup opened with the installer's reader, positioned at its first
// entry. Throws InputError when it is not a readable setup.
struct OpenedSetup {
    // Members are built in declaration order: label, then src from the path and label, then reader
    // over src. Reordering them would hand the reader an unbuilt source. A file of fewer than
    // ArchiveOffset + 3 bytes is refused before the reader is opened. Read failures and format
    // failures give different messages.
    explicit OpenedSetup(const std::filesystem::path& path)
        : label(PathToUtf8(path)), src(path, label), reader(src, DecodeWindows1252, "mksetup") {
        if (src.Size() < ArchiveOffset + 3)
            throw InputError(label + ": not a setup: " + Thousands(src.Size()) +
                             " bytes, too short to hold an archive at byte " + Thousands(ArchiveOffset));
        ArchiveCheck check = ArchiveCheck::Ok;
        RunError e = reader.Open(ArchiveOffset, header, check);
        if (e.failed()) throw InputError(label + ": read error: " + DescribeRunError(e));
        if (check != ArchiveCheck::Ok) throw InputError(label + ": " + DescribeArchiveCheck(check, header));
    }

    const std::string label;
    FileByteSource src;
    ArchiveReader reader;
    ArchiveHeader header;
};

// Bytes behind the archive and its trailer: a signature, for instance.
void PrintBytesBehind(TrailerCheck check, uint64_t end, uint64_t size, std::ostream& out) {
    if (check != TrailerCheck::Absent && check != TrailerCheck::Ok) return;  // a damaged trailer says enough
    // Example: with no trailer, an archive ending at byte 1,000,000 in a 1,008,000-byte file
    // prints "8,000 bytes follow the last entry". With a valid trailer, the count starts
    // TrailerSize bytes later.
    const uint64_t behind = check == TrailerCheck::Absent ? end : end + TrailerSize;
    if (behind >= size) return;
    out << Thousands(size - behind)
        << (check == TrailerCheck::Absent ? " bytes follow the last entry" : " bytes follow the checksum trailer")
        << " (the installer does not read them; signing puts its certificates there)\n";
}

void PrintHeader(const std::string& label, uint64_t size, const ArchiveHeader& h, std::ostream& out) {
    out << "setup       " << Printable(label) << " (" << Thousands(size) << " bytes, archive at byte "
        << Thousands(ArchiveOffset) << ")\n"
        << "title       " << Shown(h.Title) << "\n"
        << "target dir  " << Shown(h.TargetPath) << "\n"
        << "files       " << h.FileCount << "\n";
}

}  // namespace

// An entry that cannot be read ends the listing with exit code 1, and the trailer is not examined.
// Name problems are gathered while listing and written to `err` after the trailer line.
int RunList(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
    OpenedSetup s(path);
    PrintHeader(s.label, s.src.Size(), s.header, out);
    SetupNames names;
    std::vector<std::string> badNames;
    char line[128];
    if (s.header.FileCount > 0) {
        std::snprintf(line, sizeof line, "%6s  %-11s %15s %15s  %s\n", "#", "destination", "original", "compressed",
                      "name");
        out << line;
    }
    for (int32_t i = 1; i <= s.header.FileCount; ++i) {
        ArchiveEntry entry;
        RunError e = s.reader.ReadEntry(entry);
        if (e.failed()) {
            err << "mksetup: " << Printable(s.label) << ": entry " << i << ": " << DescribeRunError(e) << "\n";
            return Exit::BadInput;
        }
        // OriginalSize is shown as unsigned, so a stored -1 prints as 4,294,967,295. The 128-byte
        // buffer holds the fixed columns only; the name is streamed after it.
        std::snprintf(line, sizeof line, "%6d  %-11s %15s %15s  ", i, DestinationText(entry.ToSystemDir).c_str(),
                      Thousands(static_cast<uint32_t>(entry.OriginalSize)).c_str(),
                      Thousands(entry.Data.size()).c_str());
        out << line << Shown(entry.FileName) << "\n";
        for (const std::string& p : names.Check(i, entry)) badNames.push_back(p);
    }
    // The trailer as it stands; only verify computes the checksum.
    const uint64_t end = s.reader.Position();
    TrailerCheck check = TrailerCheck::Absent;
    ArchiveTrailer trailer;
    // A read error here throws, whereas a trailer that is present but wrong is only reported and
    // makes the exit code 1.
    RunError e = ReadArchiveTrailer(s.src, ArchiveOffset, end, check, trailer);
    if (e.failed()) throw InputError(s.label + ": read error: " + DescribeRunError(e));
    out << "checksum    " << DescribeTrailer(check, trailer, end, s.src.Size()) << "\n";
    PrintBytesBehind(check, end, s.src.Size(), out);
    for (const std::string& p : badNames) err << "mksetup: " << Printable(s.label + ": " + p) << "\n";
    // A missing trailer counts as undamaged; only a trailer that is present and not Ok does.
    const bool damaged = check != TrailerCheck::Absent && check != TrailerCheck::Ok;
    if (damaged)
        err << "mksetup: " << Printable(s.label) << ": checksum trailer "
            << DescribeTrailer(check, trailer, end, s.src.Size()) << "\n";
    return damaged || !badNames.empty() ? Exit::BadInput : Exit::Ok;
}

// Every problem is printed and counted, and checking continues after it. The exception is an
// unreadable entry: it stops the loop, and without the archive's end position the checksum is
// skipped.
int RunVerify(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
    OpenedSetup s(path);
    const std::string& label = s.label;

    size_t problems = 0;
    auto problem = [&](const std::string& what) {
        err << "mksetup: " << Printable(label + ": " + what) << "\n";
        ++problems;
    };

    std::vector<uint8_t> program(ArchiveOffset);
    std::string why;
    // The first ArchiveOffset bytes must pass IsPe32I386; a read failure is reported with the same
    // sentence.
    if (s.src.ReadAt(0, program.data(), program.size()).failed() || !IsPe32I386(program, why))
        problem("the bytes before the archive are not the installer program: " + why);

    SetupNames names;
    uint64_t inflated = 0;
    bool allRead = true;
    for (int32_t i = 1; i <= s.header.FileCount; ++i) {
        ArchiveEntry entry;
        RunError e = s.reader.ReadEntry(entry);
        if (e.failed()) {
            problem("entry " + std::to_string(i) + ": cannot be read: " + DescribeRunError(e));
            allRead = false;
            break;
        }
        const std::string what = "entry " + std::to_string(i) + " '" + WStrToUtf8(entry.FileName) + "'";
        for (const std::string& p : names.Check(i, entry)) problem(p);

        const size_t compressed = entry.Data.size();
        // On success entry.Data is replaced by the inflated bytes, which is why the compressed
        // length is saved just above.
        RunError inflate = InflateEntryData(HostUncompress, entry.Data, entry.OriginalSize, L"mksetup");
        if (inflate.failed()) {
            problem(what + ": the installer would fail: " + DescribeRunError(inflate));
            continue;
        }
        // Only when the size matches are bytes left over after the stream counted. Example: 1,000
        // stored bytes of which the stream used 990 gives "10 bytes follow the zlib stream".
        if (entry.Data.size() != static_cast<uint32_t>(entry.OriginalSize))
            problem(what + ": inflates to " + Thousands(entry.Data.size()) + " bytes, but the record says " +
                    Thousands(static_cast<uint32_t>(entry.OriginalSize)));
        else if (HostUncompressConsumed() != compressed)
            problem(what + ": " + Thousands(compressed - HostUncompressConsumed()) + " bytes follow the zlib stream");
        inflated += entry.Data.size();
    }

    // The checksum, with the installer's own code: over the whole setup in
    // front of the trailer (version 2) or the archive alone (version 1).
    std::string checksum = "no checksum";
    if (allRead) {
        const uint64_t end = s.reader.Position();
        TrailerCheck check = TrailerCheck::Absent;
        ArchiveTrailer trailer;
        RunError e = CheckArchiveTrailer(s.src, ArchiveOffset, end, L"mksetup", check, trailer);
        if (e.failed()) {
            problem("the checksum cannot be computed: " + DescribeRunError(e));
        } else if (check == TrailerCheck::ChecksumDiffers) {
            const bool whole = trailer.Version == TrailerVersionWhole;
            uint32_t actual = 0;
            if (whole) ComputeSetupCrc32(s.src, end, L"mksetup", actual);
            else ComputeCrc32(s.src, ArchiveOffset, end - ArchiveOffset, L"mksetup", actual);
            problem("checksum mismatch: the trailer records CRC-32 " + Hex32(trailer.Crc32) + ", " +
                    (whole ? "the whole setup's " + Thousands(end) + " bytes in front of it (stub and archive)"
                           : "the archive's " + Thousands(end - ArchiveOffset) + " bytes") +
                    " give " + Hex32(actual) + "; the setup is damaged");
        } else if (check != TrailerCheck::Absent && check != TrailerCheck::Ok) {
            problem("checksum trailer " + DescribeTrailer(check, trailer, end, s.src.Size()));
        } else if (check == TrailerCheck::Ok) {
            checksum = "checksum " + Hex32(trailer.Crc32) + " OK" +
                       (trailer.Version == TrailerVersionWhole ? " (the whole setup)"
                                                               : " (the archive only: a version-1 trailer)");
        }
    }
    if (problems) {
        err << "mksetup: " << Printable(label) << ": " << problems << (problems == 1 ? " problem" : " problems")
            << " found\n";
        return Exit::BadInput;
    }
    out << "mksetup: " << Printable(label) << ": OK, " << s.header.FileCount
        << (s.header.FileCount == 1 ? " file, " : " files, ") << Thousands(inflated) << " bytes inflated, " << checksum
        << "\n";
    return Exit::Ok;
}

}  // namespace mksetup

namespace mksetup {

// Each name is checked on its own first, and only a name that passes is compared with the
// installer's library names for its directory. The clash check and the push onto names_ happen for
// every entry, so names_[k] is always entry k + 1. That relies on the caller numbering entries 1,
// 2, 3 and skipping none, and it is why clash.other gets + 1.
std::vector<std::string> SetupNames::Check(int32_t number, const ArchiveEntry& entry) {
    std::vector<std::string> problems;
    const std::string name = WStrToUtf8(entry.FileName);
    const std::string self = "entry " + std::to_string(number);
    std::string why;
    // The installer sends every flag but 0 to the system directory.
    const bool toSystem = entry.ToSystemDir != 0;
    if (!CheckArchivedName(entry.FileName, why))
        problems.push_back(self + " '" + name + "': the name is refused: " + why);
    else if (IsInstallersLibrary(toSystem, Wide32(entry.FileName)))
        problems.push_back(self + " '" + name + "': the name is refused: " + DescribeInstallersLibrary(name));
    const NameClash clash = set_.Add(toSystem, Wide32(entry.FileName));
    if (clash.kind != NameClash::None)
        problems.push_back(DescribeClash(clash, {name, self},
                                         {names_.at(clash.other), "entry " + std::to_string(clash.other + 1)},
                                         toSystem));
    names_.push_back(name);
    return problems;
}

// Each call opens the setup afresh at its first entry. The first unreadable or uninflatable entry
// throws before `each` sees it, and `each` receives 1-based indices.
void ReadEntries(const std::filesystem::path& setup, bool inflate,
                 const std::function<void(int32_t index, const ArchiveEntry& entry)>& each) {
    OpenedSetup s(setup);
    for (int32_t i = 1; i <= s.header.FileCount; ++i) {
        ArchiveEntry entry;
        RunError e = s.reader.ReadEntry(entry);
        if (e.failed()) throw InputError(s.label + ": entry " + std::to_string(i) + ": " + DescribeRunError(e));
        if (inflate) {
            e = InflateEntryData(HostUncompress, entry.Data, entry.OriginalSize, L"mksetup");
            if (e.failed()) throw InputError(s.label + ": entry " + std::to_string(i) + ": " + DescribeRunError(e));
        }
        each(i, entry);
    }
}

}  // namespace mksetup
