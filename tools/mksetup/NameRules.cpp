#include "NameRules.h"

#include "Messages.h"
#include "Text.h"
#include "archive/Windows1252.h"
#include "install/RunEngine.h"
#include "system/PathRules.h"

namespace mksetup {
namespace {

bool IsSeparator(char32_t c) { return c == U'\\' || c == U'/'; }

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsAsciiLetter(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

// A component made of dots and blanks with two dots or more: Windows drops
// the trailing ones, so it climbs like "..".
bool ClimbsUp(const std::u32string& component) {
    size_t dots = 0;
    for (char32_t c : component) {
        if (c == U'.') ++dots;
        else if (c != U' ') return false;
    }
    return dots >= 2;
}

char32_t UpperCase(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    // Latin-1 lower-case letters, except the division sign; "ß" and "ÿ" have
    // no Latin-1 capital (ÿ's is U+0178, which Windows-1252 holds).
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    switch (c) {
        case 0xFF: return 0x178;   // ÿ -> Ÿ
        case 0x161: return 0x160;  // š -> Š
        case 0x153: return 0x152;  // œ -> Œ
        case 0x17E: return 0x17D;  // ž -> Ž
        default: return c;
    }
}

// A short name's form: the part in front of the dot of at most eight
// characters, with a '~' that is not its last, and no more than one dot
// with at most three characters behind it.
bool ShortNameShape(const wchar_t* s, size_t n) {
    size_t dot = n;
    for (size_t i = 0; i < n; ++i)
        if (s[i] == L'.') {
            if (dot != n) return false;
            dot = i;
        }
    const size_t extension = dot == n ? 0 : n - dot - 1;
    if (dot == 0 || dot > 8 || extension > 3) return false;
    for (size_t i = 0; i + 1 < dot; ++i)
        if (s[i] == L'~') return true;
    return false;
}

// Every rule for one name as the installer will see it: the installer's
// own, then the tool's.
bool CheckSetupName(const WStr& name, std::string& why) {
    const NameCheck c = CheckEntryName(name.c_str(), name.size());
    if (c.fault != NameFault::None) {
        why = DescribeNameCheck(name, c);
        return false;
    }
    const wchar_t* s = name.c_str();
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !IsSeparator(static_cast<char32_t>(s[i]))) continue;
        if (ShortNameShape(s + start, i - start)) {
            std::u32string component;
            for (size_t k = start; k < i; ++k) component += static_cast<char32_t>(static_cast<uint32_t>(s[k]));
            why = DescribeShortNameShape(EncodeUtf8(component));
            return false;
        }
        start = i + 1;
    }
    return true;
}

bool FindControl(const std::u32string& text, std::string& why) {
    for (char32_t c : text)
        if (IsControl(c)) {
            why = "it contains the control character " + DescribeCodePoint(c);
            return true;
        }
    return false;
}

}  // namespace

bool CheckStoredName(const std::string& utf8, StoredName& out, std::string& why) {
    std::u32string name;
    size_t bad = 0;
    if (!DecodeUtf8(utf8, name, bad)) {
        why = "it is not valid UTF-8 (byte " + std::to_string(bad) + ")";
        return false;
    }
    // Report characters outside the code page before anything else: that is
    // the fault, not e.g. the ':' that a CJK name might also hold.
    std::string ignored;
    if (!ToWindows1252(name, ignored, bad)) {
        why = DescribeCodePoint(name[bad]) + " at character " + std::to_string(bad + 1) +
              " cannot be stored: the setup keeps names in Windows-1252";
        return false;
    }
    std::u32string stored = name;
    for (char32_t& c : stored)
        if (IsSeparator(c)) c = U'\\';
    std::string bytes;
    ToWindows1252(stored, bytes, bad);
    // Judge the name exactly as the installer will see it: its stored bytes,
    // decoded the installer's way.
    WStr asInstalled;
    DecodeWindows1252(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), asInstalled);
    if (!CheckSetupName(asInstalled, why)) return false;
    out.text = stored;
    out.cp1252 = bytes;
    out.hasSubdirectory = stored.find(U'\\') != std::u32string::npos;
    return true;
}

bool CheckArchivedName(const WStr& name, std::string& why) { return CheckSetupName(name, why); }

bool HasShortNameShape(const wchar_t* component, size_t length) { return ShortNameShape(component, length); }

bool CheckFileNameComponent(const std::string& fileName, std::string& why) {
    if (fileName.find('\\') == std::string::npos) return true;
    why = DescribeBackslashInFileName(fileName);
    return false;
}

std::u32string NameKey(const std::u32string& name) {
    std::u32string key(name);
    for (char32_t& c : key) c = c == U'/' ? U'\\' : UpperCase(c);
    return key;
}

bool IsInstallersLibrary(bool toSystem, const std::u32string& name) {
    if (!toSystem) return false;
    // The installer's own constant, so that tool and installer cannot come to
    // mean two different files.
    std::u32string library;
    for (const wchar_t* c = LibraryFileName; *c; ++c) library += static_cast<char32_t>(*c);
    return NameKey(name) == NameKey(library);
}

NameClash NameSet::Add(bool toSystem, const std::u32string& name) {
    const size_t self = names_.size();
    const std::u32string key = NameKey(name);
    NameClash clash;
    auto file = files_.find({toSystem, key});
    auto folder = folders_.find({toSystem, key});
    if (file != files_.end()) {
        clash.kind = NameClash::SameName;
        clash.other = file->second;
    } else if (folder != folders_.end()) {
        clash.kind = NameClash::FileIsFolder;
        clash.other = folder->second;
        clash.folder = names_[folder->second].substr(0, name.size());
    }
    // Every folder on the way to the file.
    for (size_t i = key.find(U'\\'); i != std::u32string::npos; i = key.find(U'\\', i + 1)) {
        const Key prefix{toSystem, key.substr(0, i)};
        auto asFile = files_.find(prefix);
        if (clash.kind == NameClash::None && asFile != files_.end()) {
            clash.kind = NameClash::FolderIsFile;
            clash.other = asFile->second;
            clash.folder = name.substr(0, i);
        }
        folders_.emplace(prefix, self);
    }
    files_.emplace(Key{toSystem, key}, self);
    names_.push_back(name);
    return clash;
}

bool CheckTargetDir(const std::u32string& dir, std::string& why) {
    if (dir.empty()) {
        why = "it is empty";
        return false;
    }
    if (FindControl(dir, why)) return false;
    size_t rest = 0;  // where the components below the drive or share begin
    if (dir.size() >= 3 && IsAsciiLetter(dir[0]) && dir[1] == U':' && IsSeparator(dir[2])) {
        rest = 3;
    } else if (dir.size() >= 2 && IsSeparator(dir[0]) && IsSeparator(dir[1])) {
        size_t server = 2, serverEnd = server;
        while (serverEnd < dir.size() && !IsSeparator(dir[serverEnd])) ++serverEnd;
        size_t share = serverEnd + 1, shareEnd = share;
        while (shareEnd < dir.size() && !IsSeparator(dir[shareEnd])) ++shareEnd;
        const std::u32string serverName = dir.substr(server, serverEnd - server);
        if (serverName == U"?" || serverName == U".") {
            why = "it is a device path (\\\\?\\ or \\\\.\\), not a directory";
            return false;
        }
        if (serverName.empty() || share >= dir.size() || shareEnd == share) {
            why = "a network path needs a server and a share (\\\\server\\share\\App)";
            return false;
        }
        rest = shareEnd;
    } else {
        why = "it is not an absolute directory; give a drive and a path (C:\\Programme\\App) or a network share "
              "(\\\\server\\share\\App)";
        return false;
    }
    std::u32string component;
    for (size_t i = rest; i <= dir.size(); ++i) {
        if (i < dir.size() && !IsSeparator(dir[i])) {
            component += dir[i];
            continue;
        }
        if (ClimbsUp(component)) {
            why = "it has a '..' component";
            return false;
        }
        component.clear();
    }
    size_t length = dir.size();
    if (IsSeparator(dir.back())) --length;
    if (length > MaxTargetDirLength) {
        why = "it is " + std::to_string(length) + " characters long; Windows creates directories of at most " +
              std::to_string(MaxTargetDirLength) + " characters";
        return false;
    }
    return true;
}

bool CheckTitle(const std::u32string& title, std::string& why) { return !FindControl(title, why); }

}  // namespace mksetup
