#include "Examine.h"

#include <cstdio>
#include <map>
#include <ostream>
#include <set>

#include "Errors.h"
#include "HostInflate.h"
#include "Platform.h"
#include "NameRules.h"
#include "StubImage.h"
#include "Text.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/ArchiveTrailer.h"
#include "archive/Inflate.h"
#include "archive/Windows1252.h"
#include "common/Texts.h"

namespace mksetup {
namespace {

// The setup file as the reader's byte source: a regular file only, so that a
// FIFO or a device given by mistake is refused instead of waited on.
class FileByteSource : public ByteSource {
public:
    FileByteSource(const std::filesystem::path& path, const std::string& label) : file_(path, label, "setup") {}
    uint64_t Size() const override { return file_.Size(); }
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override {
        if (file_.ReadAt(pos, dst, n) != n)
            return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, L"mksetup");
        return RunError::None();
    }

private:
    InputFile file_;
};

// The installer's error texts are German, for its users; the tool speaks
// English, so it says the same by the error's number.
std::string Described(const RunError& e) {
    if (e.Kind == ErrorKind::System) return "system error " + std::to_string(e.Number);
    switch (e.Number) {
        case ErrNo::InputPastEnd: return "reading past the end of the file: the setup's archive is incomplete";
        case ErrNo::Overflow: return "overflow: the stored file size is too large";
        case ErrNo::InvalidArgument: return "invalid argument: the stored file size is negative";
        case ErrNo::OutOfMemory: return "out of memory";
        case ErrNo::IndexOutOfRange: return "index out of range";
        case ErrNo::DataTooLarge: return "the inflated content is larger than the stored file size allows";
        case ErrNo::DataDamaged:
            if (e.Description == WStr(Texts::ErrInflateFailed)) return "inflating failed";
            return "the compressed data is damaged";
        case ErrNo::UnsafeFileName: return "the name would leave the installation directory";
        default: return "error " + std::to_string(e.Number);
    }
}

std::string DestinationText(uint8_t flag) {
    if (flag == 0) return "target";
    if (flag == 1) return "system";
    return "system(" + std::to_string(flag) + ")";
}

// Archive texts for a terminal: a title or name may hold anything.
std::string Shown(const WStr& text) { return Printable(WStrToUtf8(text)); }

std::u32string Wide32(const WStr& text) {
    std::u32string u;
    for (size_t i = 0; i < text.size(); ++i) u += static_cast<char32_t>(static_cast<uint32_t>(text[i]) & 0x1FFFFF);
    return u;
}

// A setup opened with the installer's reader, positioned at its first
// entry. Throws InputError when it is not a readable setup.
struct OpenedSetup {
    explicit OpenedSetup(const std::filesystem::path& path)
        : label(PathToUtf8(path)), src(path, label), reader(src, DecodeWindows1252, L"mksetup") {
        if (src.Size() < ArchiveOffset + 3)
            throw InputError(label + ": not a setup: " + Thousands(src.Size()) +
                             " bytes, too short to hold an archive at byte " + Thousands(ArchiveOffset));
        ArchiveCheck check = ArchiveCheck::Ok;
        RunError e = reader.Open(ArchiveOffset, header, check);
        if (e.failed()) throw InputError(label + ": read error: " + Described(e));
        switch (check) {
            case ArchiveCheck::Ok: break;
            case ArchiveCheck::BadMagic:
                throw InputError(label + ": not a setup: no archive magic 'QVA' at byte " +
                                 Thousands(ArchiveOffset) + " (the installer would refuse it as damaged)");
            case ArchiveCheck::Truncated:
                throw InputError(label +
                                 ": damaged: the archive is cut short (a record reaches past the end of the file)");
            case ArchiveCheck::BadFileCount:
                throw InputError(label + ": damaged: the file count " + std::to_string(header.FileCount) +
                                 " cannot be right for the bytes that follow");
        }
    }

    const std::string label;
    FileByteSource src;
    ArchiveReader reader;
    ArchiveHeader header;
};

std::string Hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
    return b;
}

// What a trailer's version covers, in a listing's words.
std::string Covered(const ArchiveTrailer& t) {
    if (t.Version == TrailerVersionWhole)
        return "of the whole setup's " + Thousands(t.FoundAt) + " bytes in front of it (stub and archive; version 2)";
    return "of the archive's " + Thousands(t.ArchiveLength) + " bytes (version 1: the stub is not covered)";
}

// A version byte for a message: the digit as it stands, anything else in hex.
std::string VersionText(uint8_t v) {
    if (v >= 0x21 && v < 0x7F) return std::string("'") + static_cast<char>(v) + "'";
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

// What the trailer behind the archive [ArchiveOffset, end) says, as `list`
// shows it and as `verify` reports it when it is wrong.
std::string TrailerText(TrailerCheck check, const ArchiveTrailer& t, uint64_t end, uint64_t size) {
    switch (check) {
        case TrailerCheck::Absent: return "none (no checksum trailer behind the last entry)";
        case TrailerCheck::Ok:
            return "CRC-32 " + Hex32(t.Crc32) + " " + Covered(t) + ", in a trailer at byte " + Thousands(t.FoundAt);
        case TrailerCheck::ChecksumDiffers:
            return "damaged: the trailer records CRC-32 " + Hex32(t.Crc32) + ", the bytes it covers do not give it";
        case TrailerCheck::LengthDiffers:
            if (size - t.FoundAt < TrailerSize)
                return "damaged: a trailer's magic at byte " + Thousands(t.FoundAt) +
                       ", cut short by the end of the file, and the last entry ends at byte " + Thousands(end);
            if (t.FoundAt == end && t.ArchiveLength == end - ArchiveOffset)
                return "damaged: a second trailer follows the one at byte " + Thousands(t.FoundAt);
            return "damaged: the trailer at byte " + Thousands(t.FoundAt) + " covers " + Thousands(t.ArchiveLength) +
                   " bytes of archive, but its entries end after " + Thousands(end - ArchiveOffset) + " (at byte " +
                   Thousands(end) + ")";
        case TrailerCheck::Truncated:
            return "cut short: only " + Thousands(size - end) + " of the trailer's " + std::to_string(TrailerSize) +
                   " bytes are there";
        case TrailerCheck::Missing:
            return "missing: the stub's header is marked for a version-2 checksum trailer, but " +
                   (t.FoundAt == end && t.Version == TrailerVersionArchive
                        ? std::string("the trailer where the last entry ends (byte ") + Thousands(end) +
                              ") is of version 1"
                        : std::string("there is none where the last entry ends (byte ") + Thousands(end) + ")") +
                   "; the setup is damaged (cut short, or its trailer overwritten)";
        case TrailerCheck::UnknownVersion:
            return "of an unknown version: the trailer at byte " + Thousands(t.FoundAt) + " has version " +
                   VersionText(t.Version) + ", this mksetup and the installer know '1' and '2'; the installer "
                   "refuses the setup as damaged";
    }
    return "";
}

// Bytes behind the archive and its trailer: a signature, for instance.
void PrintBytesBehind(TrailerCheck check, uint64_t end, uint64_t size, std::ostream& out) {
    if (check != TrailerCheck::Absent && check != TrailerCheck::Ok) return;  // a damaged trailer says enough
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

int RunList(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
    OpenedSetup s(path);
    PrintHeader(s.label, s.src.Size(), s.header, out);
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
            err << "mksetup: " << Printable(s.label) << ": entry " << i << ": " << Described(e) << "\n";
            return Exit::BadInput;
        }
        std::snprintf(line, sizeof line, "%6d  %-11s %15s %15s  ", i, DestinationText(entry.ToSystemDir).c_str(),
                      Thousands(static_cast<uint32_t>(entry.OriginalSize)).c_str(),
                      Thousands(entry.Data.size()).c_str());
        out << line << Shown(entry.FileName) << "\n";
    }
    // The trailer as it stands; only verify computes the checksum.
    const uint64_t end = s.reader.Position();
    TrailerCheck check = TrailerCheck::Absent;
    ArchiveTrailer trailer;
    RunError e = ReadArchiveTrailer(s.src, ArchiveOffset, end, check, trailer);
    if (e.failed()) throw InputError(s.label + ": read error: " + Described(e));
    out << "checksum    " << TrailerText(check, trailer, end, s.src.Size()) << "\n";
    PrintBytesBehind(check, end, s.src.Size(), out);
    if (check != TrailerCheck::Absent && check != TrailerCheck::Ok) {
        err << "mksetup: " << Printable(s.label) << ": checksum trailer "
            << TrailerText(check, trailer, end, s.src.Size()) << "\n";
        return Exit::BadInput;
    }
    return Exit::Ok;
}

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
    if (s.src.ReadAt(0, program.data(), program.size()).failed() || !IsPe32I386(program, why))
        problem("the bytes before the archive are not the installer program: " + why);

    std::set<std::pair<bool, std::u32string>> names;
    uint64_t inflated = 0;
    bool allRead = true;
    for (int32_t i = 1; i <= s.header.FileCount; ++i) {
        ArchiveEntry entry;
        RunError e = s.reader.ReadEntry(entry);
        if (e.failed()) {
            problem("entry " + std::to_string(i) + ": cannot be read: " + Described(e));
            allRead = false;
            break;
        }
        const std::string what = "entry " + std::to_string(i) + " '" + WStrToUtf8(entry.FileName) + "'";
        if (!CheckArchivedName(entry.FileName, why)) problem(what + ": the installer cannot write this name: " + why);
        const std::u32string key = NameKey(Wide32(entry.FileName));
        if (!names.insert({entry.ToSystemDir != 0, key}).second)
            problem(what + ": a second file of this name for the same directory; it overwrites the first");

        const size_t compressed = entry.Data.size();
        RunError inflate = InflateEntryData(HostUncompress, entry.Data, entry.OriginalSize, L"mksetup");
        if (inflate.failed()) {
            problem(what + ": the installer would fail: " + Described(inflate));
            continue;
        }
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
            problem("the checksum cannot be computed: " + Described(e));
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
            problem("checksum trailer " + TrailerText(check, trailer, end, s.src.Size()));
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

void ReadEntries(const std::filesystem::path& setup, bool inflate,
                 const std::function<void(int32_t index, const ArchiveEntry& entry)>& each) {
    OpenedSetup s(setup);
    for (int32_t i = 1; i <= s.header.FileCount; ++i) {
        ArchiveEntry entry;
        RunError e = s.reader.ReadEntry(entry);
        if (e.failed()) throw InputError(s.label + ": entry " + std::to_string(i) + ": " + Described(e));
        if (inflate) {
            e = InflateEntryData(HostUncompress, entry.Data, entry.OriginalSize, L"mksetup");
            if (e.failed()) throw InputError(s.label + ": entry " + std::to_string(i) + ": " + Described(e));
        }
        each(i, entry);
    }
}

}  // namespace mksetup
