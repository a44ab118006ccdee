/*
 * Turns the tool's and the installer's fault kinds into English sentences. Most functions switch
 * on an enum or error code and build the text from the fault's recorded numbers, positions and
 * names, using Text.h helpers for thousands separators, hex and UTF-8. Wide-character names become
 * UTF-8 through a local helper that encodes each wchar_t on its own. The functions share no state,
 * and each is independent of the others. Where a no-fault value exists it yields an empty string,
 * and a value the switch does not name gets a generic or empty text.
 */
#include "Messages.h"

#include <cstdio>

#include "Text.h"
#include "archive/ArchiveOffset.h"
#include "install/RunEngine.h"

namespace mksetup {
namespace {

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

std::string Utf8Of(const wchar_t* s, size_t n) {
    std::u32string u;
    u.reserve(n);
    // Each wchar_t goes through uint32_t and keeps only its low 21 bits, the width of a Unicode
    // code point, so a signed wchar_t cannot sign-extend into the bits above. n counts wchar_t
    // units, not characters.
    for (size_t i = 0; i < n; ++i) u += static_cast<char32_t>(static_cast<uint32_t>(s[i]) & 0x1FFFFF);
    return EncodeUtf8(u);
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// What a trailer's version covers, in a listing's words.
std::string Covered(const ArchiveTrailer& t) {
    // Version 2 checksums everything in front of the trailer, so FoundAt is that length. A trailer
    // at byte 52,000 reads "of the whole setup's 52,000 bytes in front of it". Any other version
    // is described by ArchiveLength.
    if (t.Version == TrailerVersionWhole)
        return "of the whole setup's " + Thousands(t.FoundAt) + " bytes in front of it (stub and archive; version 2)";
    return "of the archive's " + Thousands(t.ArchiveLength) + " bytes (version 1: the stub is not covered)";
}

// A version byte for a message: the digit as it stands, anything else in hex.
std::string VersionText(uint8_t v) {
    // 0x21 to 0x7E are the printable ASCII characters other than space. A version byte '2' prints
    // quoted, while 0x00 or 0x20 prints in hex. The buffer fits the five bytes of "0xFF" and its
    // terminator.
    if (v >= 0x21 && v < 0x7F) return std::string("'") + static_cast<char>(v) + "'";
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

}  // namespace

std::string DescribeRunError(const RunError& e) {
    // A system error carries the platform's own error number, so only that number is shown. Other
    // kinds are looked up among the reader's ErrNo codes, and an unknown code still shows its
    // number.
    if (e.Kind == ErrorKind::System) return "system error " + std::to_string(e.Number);
    switch (e.Number) {
        case ErrNo::InputPastEnd: return "reading past the end of the file: the setup's archive is incomplete";
        case ErrNo::Overflow: return "overflow: the stored file size is too large";
        case ErrNo::InvalidArgument: return "invalid argument: the stored file size is negative";
        case ErrNo::OutOfMemory: return "out of memory";
        case ErrNo::IndexOutOfRange: return "index out of range";
        case ErrNo::DataTooLarge: return "the inflated content is larger than the stored file size allows";
        case ErrNo::DataDamaged: return "the compressed data is damaged: zlib cannot inflate it";
        case ErrNo::UnsafeFileName: return "the name would leave the installation directory";
        default: return "error " + std::to_string(e.Number);
    }
}

std::string DescribeNameCheck(const WStr& name, const NameCheck& c) {
    const wchar_t* s = name.c_str();
    // Built before the switch for every fault, though only the trailing-dot and device-name cases
    // use it. It relies on componentStart and componentLength lying within the name.
    const std::string component = Quote(Utf8Of(s + c.componentStart, c.componentLength));
    switch (c.fault) {
        case NameFault::None: return "";
        case NameFault::Empty: return "the name is empty";
        case NameFault::TooLong:
            return "it is " + std::to_string(name.size()) + " characters long; the installer creates names of at most " +
                   std::to_string(MaxEntryNameLength) + " (a drive's root directory and the name within the " +
                   std::to_string(MaxPathLength) + " characters of a Windows path)";
        case NameFault::Rooted:
            return "it is an absolute path (it starts with a separator); names are relative to the directory they "
                   "install into";
        case NameFault::DriveLetter:
            // A DriveLetter fault whose first character is not an ASCII letter cannot be a drive
            // prefix, so it is described as a forbidden ':'. Otherwise the first two characters
            // are quoted as the drive, for example C:.
            if (!IsAsciiLetter(s[0])) return "it contains the character ':', which Windows does not allow in file names";
            return "it is an absolute path (it starts with the drive " + Utf8Of(s, 2) +
                   "); names are relative to the directory they install into";
        case NameFault::EmptyComponent:
            return "it has an empty path component (two separators in a row, or one at the end)";
        case NameFault::ClimbsUp: return "it has a '..' component, which would leave the installation directory";
        case NameFault::ControlCharacter:
            // The same 21-bit masking as Utf8Of, applied to the character at c.at, so
            // DescribeCodePoint gets a non-negative value.
            return "it contains the control character " +
                   DescribeCodePoint(static_cast<char32_t>(static_cast<uint32_t>(s[c.at]) & 0x1FFFFF));
        case NameFault::ReservedCharacter:
            return "it contains the character '" + Utf8Of(s + c.at, 1) + "', which Windows does not allow in file names";
        case NameFault::TrailingDotOrBlank:
            // The component's last character picks the word: for "notes." it is dot, for "notes "
            // it is blank.
            return "the component " + component + " ends with a " +
                   (s[c.componentStart + c.componentLength - 1] == L'.' ? "dot" : "blank") + ", which Windows removes";
        case NameFault::DeviceName: return "the component " + component + " is a reserved device name on Windows";
        case NameFault::ComponentTooLong:
            return "a component is " + std::to_string(c.componentLength) + " characters long; Windows allows at most " +
                   std::to_string(MaxNameComponentLength);
    }
    // Reached only for a fault value the switch does not name.
    return "the installer refuses it";
}

std::string DescribeShortNameShape(const std::string& component) {
    return "the component " + Quote(component) +
           " has the form of a Windows short name (at most 8 characters with a '~' in them, a dot and 3): on a drive with "
           "short names it may be the short name of another file, another entry's or one already there, and be "
           "written into that file";
}

std::string DescribeBackslashInFileName(const std::string& fileName) {
    return "the name " + Quote(fileName) +
           " holds a backslash, which Windows reads as a folder separator: it would be installed under folders and "
           "a name of its own making; rename it, or store the file under a name given in a list file";
}

std::string DescribeInstallersLibrary(const std::string& name) {
    // LibraryFileName is wide, so it is converted to UTF-8 to compare with the given name and
    // quote beside it.
    std::wstring library(LibraryFileName);
    const std::string own = Utf8Of(library.c_str(), library.size());
    return "in the system directory it is the installer's own decompression library " + Quote(own) +
           (name == own ? std::string() : " (Windows compares names case-insensitively)") +
           ", which the installer provides there and holds loaded while it installs: no entry can replace it "
           "(writing it would fail, or the library in use would not be this file); install the file into the "
           "target directory, or store it under another name";
}

std::string DirectoryText(bool toSystem) { return toSystem ? "the system directory" : "the target directory"; }

std::string DescribeClash(const NameClash& clash, const ClashParty& self, const ClashParty& other, bool toSystem) {
    // Used only by the folder cases, to tell whether the clash needed case-insensitive comparison.
    const std::string folder = EncodeUtf8(clash.folder);
    switch (clash.kind) {
        case NameClash::None: return "";
        case NameClash::SameName:
            // Identical stored names are a plain duplicate. Different ones can only meet through
            // Windows' separator and case rules, so both are quoted to show it.
            return Quote(self.name) + " is stored twice for " + DirectoryText(toSystem) + ": " + other.label + " and " +
                   self.label +
                   (self.name == other.name ? std::string(" (one would overwrite the other)")
                                            : " (" + Quote(other.name) + " and " + Quote(self.name) +
                                                  " are one name to Windows, which reads '/' as '\\' and compares names "
                                                  "case-insensitively)");
        case NameClash::FileIsFolder:
        case NameClash::FolderIsFile: {
            // The file, and the entry that needs its name as a folder.
            const bool selfIsFile = clash.kind == NameClash::FileIsFolder;
            const ClashParty& file = selfIsFile ? self : other;
            const ClashParty& inFolder = selfIsFile ? other : self;
            return Quote(file.name) + " is stored as a file (" + file.label + ") and is a folder of " +
                   Quote(inFolder.name) + " (" + inFolder.label + ") in " + DirectoryText(toSystem) +
                   (folder == file.name ? std::string()
                                        : " (" + Quote(folder) + " and " + Quote(file.name) +
                                              " are one name to Windows, which compares names case-insensitively)") +
                   "; the installer could make neither";
        }
    }
    // Only for a kind the switch does not name; the empty string reads as no clash.
    return "";
}

std::string DescribeArchiveCheck(ArchiveCheck check, const ArchiveHeader& header) {
    switch (check) {
        // Ok gives an empty sentence, although callers pass only failing checks.
        case ArchiveCheck::Ok: return "";
        case ArchiveCheck::BadMagic:
            return "not a setup: no archive magic 'QVA' at byte " + Thousands(ArchiveOffset) +
                   " (the installer would refuse it as damaged)";
        case ArchiveCheck::Truncated:
            return "damaged: the archive is cut short (a record reaches past the end of the file)";
        case ArchiveCheck::BadFileCount:
            return "damaged: the file count " + std::to_string(header.FileCount) +
                   " cannot be right for the bytes that follow";
    }
    return "damaged";
}

std::string DescribeTrailer(TrailerCheck check, const ArchiveTrailer& t, uint64_t end, uint64_t size) {
    switch (check) {
        case TrailerCheck::Absent: return "none (no checksum trailer behind the last entry)";
        case TrailerCheck::Ok:
            return "CRC-32 " + Hex32(t.Crc32) + " " + Covered(t) + ", in a trailer at byte " + Thousands(t.FoundAt);
        case TrailerCheck::ChecksumDiffers:
            return "damaged: the trailer records CRC-32 " + Hex32(t.Crc32) + ", the bytes it covers do not give it";
        case TrailerCheck::LengthDiffers:
            // Fewer than TrailerSize bytes lie between the trailer's magic and the end of the
            // file, so the trailer's fields could not all be read.
            if (size - t.FoundAt < TrailerSize)
                return "damaged: a trailer's magic at byte " + Thousands(t.FoundAt) +
                       ", cut short by the end of the file, and the last entry ends at byte " + Thousands(end);
            // A trailer exactly where the entries end, covering exactly the archive, is itself
            // consistent. The mismatch is therefore put down to a second trailer behind it.
            if (t.FoundAt == end && t.ArchiveLength == end - ArchiveOffset)
                return "damaged: a second trailer follows the one at byte " + Thousands(t.FoundAt);
            // Otherwise the trailer's recorded length and where the entries actually end disagree.
            // Both are given as archive bytes, end - ArchiveOffset for the entries, plus the
            // absolute end.
            return "damaged: the trailer at byte " + Thousands(t.FoundAt) + " covers " + Thousands(t.ArchiveLength) +
                   " bytes of archive, but its entries end after " + Thousands(end - ArchiveOffset) + " (at byte " +
                   Thousands(end) + ")";
        case TrailerCheck::Truncated:
            // size - end is how many bytes follow the last entry, all fewer than a whole trailer
            // needs.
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
            // VersionText shows the stray byte either as the character it is or in hex.
            return "of an unknown version: the trailer at byte " + Thousands(t.FoundAt) + " has version " +
                   VersionText(t.Version) + ", this mksetup and the installer know '1' and '2'; the installer "
                   "refuses the setup as damaged";
    }
    return "";
}

}  // namespace mksetup
