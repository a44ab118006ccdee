#include "Examine.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <set>

#include "Errors.h"
#include "Inputs.h"
#include "NameRules.h"
#include "StubImage.h"
#include "Text.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/Inflate.h"
#include "archive/Windows1252.h"
#include "common/Texts.h"

namespace mksetup {
namespace {

// The setup file as the reader's byte source.
class FileByteSource : public ByteSource {
public:
    explicit FileByteSource(const std::filesystem::path& path) : in_(path, std::ios::binary) {
        if (in_) {
            in_.seekg(0, std::ios::end);
            std::streamoff end = in_.tellg();
            size_ = end < 0 ? 0 : static_cast<uint64_t>(end);
        }
    }
    bool IsOpen() const { return static_cast<bool>(in_); }
    uint64_t Size() const override { return size_; }
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(pos));
        in_.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
        if (static_cast<size_t>(in_.gcount()) != n)
            return RunError::Make(ErrNo::InputPastEnd, Texts::ErrInputPastEnd, L"mksetup");
        return RunError::None();
    }

private:
    std::ifstream in_;
    uint64_t size_ = 0;
};

// zlib's uncompress with the installer's 32-bit interface (host zlib's uLong
// is 64 bits). It also notes how much input the stream used, so that verify
// can tell bytes behind the stream, which the installer would ignore.
thread_local uLong g_consumed = 0;

int ZLIB2_CALL HostUncompress(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen) {
    uLongf d = *destLen;
    uLong s = sourceLen;
    int status = uncompress2(dest, &d, source, &s);
    *destLen = static_cast<uint32_t>(d);
    g_consumed = s;
    return status;
}

std::string DestinationText(uint8_t flag) {
    if (flag == 0) return "target";
    if (flag == 1) return "system";
    return "system(" + std::to_string(flag) + ")";
}

std::string NameText(const WStr& name) { return WStrToUtf8(name); }

// The cp1252 bytes of a name that the reader decoded (for the name checks).
std::string NameBytes(const WStr& name) {
    Bytes b;
    std::string s;
    if (EncodeWindows1252(name.c_str(), name.size(), b)) s.assign(reinterpret_cast<char*>(b.data()), b.size());
    return s;
}

struct OpenedSetup {
    ArchiveHeader header;
    uint64_t archiveStart = ArchiveOffset;
};

// Opens the setup with ArchiveReader; throws InputError when it is not a
// readable setup.
void OpenSetup(const std::filesystem::path& path, FileByteSource& src, ArchiveReader& reader, OpenedSetup& s) {
    const std::string label = PathToUtf8(path);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw InputError(label + ": no such file");
    if (std::filesystem::is_directory(path, ec)) throw InputError(label + ": is a directory");
    if (!src.IsOpen()) throw InputError(label + ": cannot open the file");
    if (src.Size() < ArchiveOffset + 3)
        throw InputError(label + ": not a setup: " + Thousands(src.Size()) +
                         " bytes, too short to hold an archive at byte " + Thousands(ArchiveOffset));
    ArchiveCheck check = ArchiveCheck::Ok;
    RunError e = reader.Open(ArchiveOffset, s.header, check);
    if (e.failed()) throw InputError(label + ": read error: " + WStrToUtf8(e.Description));
    switch (check) {
        case ArchiveCheck::Ok: break;
        case ArchiveCheck::BadMagic:
            throw InputError(label + ": not a setup: no archive magic 'QVA' at byte " + Thousands(ArchiveOffset) +
                             " (the installer would say \"" + WStrToUtf8(Texts::SetupDamaged) + "\")");
        case ArchiveCheck::Truncated:
            throw InputError(label + ": damaged: the archive is cut short (a record reaches past the end of the file)");
        case ArchiveCheck::BadFileCount:
            throw InputError(label + ": damaged: the file count " + std::to_string(s.header.FileCount) +
                             " cannot be right for the bytes that follow");
    }
}

void PrintHeader(const std::filesystem::path& path, uint64_t size, const ArchiveHeader& h, std::ostream& out) {
    out << "setup       " << PathToUtf8(path) << " (" << Thousands(size) << " bytes, archive at byte "
        << Thousands(ArchiveOffset) << ")\n"
        << "title       " << WStrToUtf8(h.Title) << "\n"
        << "target dir  " << WStrToUtf8(h.TargetPath) << "\n"
        << "files       " << h.FileCount << "\n";
}

}  // namespace

int RunList(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
    FileByteSource src(path);
    ArchiveReader reader(src, DecodeWindows1252, L"mksetup");
    OpenedSetup s;
    OpenSetup(path, src, reader, s);
    PrintHeader(path, src.Size(), s.header, out);
    char line[128];
    if (s.header.FileCount > 0) {
        std::snprintf(line, sizeof line, "%6s  %-11s %15s %15s  %s\n", "#", "destination", "original", "compressed",
                      "name");
        out << line;
    }
    for (int32_t i = 1; i <= s.header.FileCount; ++i) {
        ArchiveEntry entry;
        RunError e = reader.ReadEntry(entry);
        if (e.failed()) {
            err << "mksetup: " << PathToUtf8(path) << ": entry " << i << ": " << WStrToUtf8(e.Description) << "\n";
            return Exit::BadInput;
        }
        std::snprintf(line, sizeof line, "%6d  %-11s %15s %15s  ", i, DestinationText(entry.ToSystemDir).c_str(),
                      Thousands(static_cast<uint32_t>(entry.OriginalSize)).c_str(),
                      Thousands(entry.Data.size()).c_str());
        out << line << NameText(entry.FileName) << "\n";
    }
    const uint64_t trailing = src.Size() - reader.Position();
    if (trailing) out << Thousands(trailing) << " bytes follow the last entry (the installer does not read them)\n";
    return Exit::Ok;
}

int RunVerify(const std::filesystem::path& path, std::ostream& out, std::ostream& err) {
    const std::string label = PathToUtf8(path);
    FileByteSource src(path);
    ArchiveReader reader(src, DecodeWindows1252, L"mksetup");
    OpenedSetup s;
    OpenSetup(path, src, reader, s);

    size_t problems = 0;
    auto problem = [&](const std::string& what) {
        err << "mksetup: " << label << ": " << what << "\n";
        ++problems;
    };

    std::vector<uint8_t> program(ArchiveOffset);
    std::string why;
    if (src.ReadAt(0, program.data(), program.size()).failed() || !IsPe32I386(program, why))
        problem("the bytes before the archive are not the installer program: " + why);

    std::set<std::pair<bool, std::u32string>> names;
    uint64_t inflated = 0;
    for (int32_t i = 1; i <= s.header.FileCount; ++i) {
        ArchiveEntry entry;
        RunError e = reader.ReadEntry(entry);
        if (e.failed()) {
            problem("entry " + std::to_string(i) + ": cannot be read: " + WStrToUtf8(e.Description));
            break;
        }
        const std::string what = "entry " + std::to_string(i) + " '" + NameText(entry.FileName) + "'";
        const std::string bytes = NameBytes(entry.FileName);
        if (!CheckArchivedName(bytes, why)) problem(what + ": the installer cannot write this name: " + why);
        std::u32string key = NameKey(FromWindows1252(bytes));
        for (auto& c : key)
            if (c == U'/') c = U'\\';
        if (!names.insert({entry.ToSystemDir != 0, key}).second)
            problem(what + ": a second file of this name for the same directory; it overwrites the first");

        const size_t compressed = entry.Data.size();
        RunError inflate = InflateEntryData(HostUncompress, entry.Data, entry.OriginalSize, L"mksetup");
        if (inflate.failed()) {
            problem(what + ": the installer would fail: " + WStrToUtf8(inflate.Description));
            continue;
        }
        if (entry.Data.size() != static_cast<uint32_t>(entry.OriginalSize))
            problem(what + ": inflates to " + Thousands(entry.Data.size()) + " bytes, but the record says " +
                    Thousands(static_cast<uint32_t>(entry.OriginalSize)));
        else if (g_consumed != compressed)
            problem(what + ": " + Thousands(compressed - g_consumed) + " bytes follow the zlib stream");
        inflated += entry.Data.size();
    }
    if (problems) {
        err << "mksetup: " << label << ": " << problems << (problems == 1 ? " problem" : " problems") << " found\n";
        return Exit::BadInput;
    }
    out << "mksetup: " << label << ": OK, " << s.header.FileCount << (s.header.FileCount == 1 ? " file, " : " files, ")
        << Thousands(inflated) << " bytes inflated\n";
    return Exit::Ok;
}

}  // namespace mksetup
