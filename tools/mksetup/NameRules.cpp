#include "NameRules.h"

#include "Text.h"
#include "archive/Windows1252.h"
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

std::u32string FromWide(const wchar_t* s, size_t n) {
    std::u32string u;
    u.reserve(n);
    for (size_t i = 0; i < n; ++i) u += static_cast<char32_t>(static_cast<uint32_t>(s[i]) & 0x1FFFFF);
    return u;
}

std::string Quote(const wchar_t* s, size_t n) { return "'" + EncodeUtf8(FromWide(s, n)) + "'"; }

// The installer's verdict on a name, in words.
std::string Explain(const WStr& name, const NameCheck& c) {
    const wchar_t* s = name.c_str();
    const std::string component = Quote(s + c.componentStart, c.componentLength);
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
            if (!IsAsciiLetter(static_cast<char32_t>(s[0])))
                return "it contains the character ':', which Windows does not allow in file names";
            return "it is an absolute path (it starts with the drive " + EncodeUtf8(FromWide(s, 2)) +
                   "); names are relative to the directory they install into";
        case NameFault::EmptyComponent:
            return "it has an empty path component (two separators in a row, or one at the end)";
        case NameFault::ClimbsUp: return "it has a '..' component, which would leave the installation directory";
        case NameFault::ControlCharacter:
            return "it contains the control character " + DescribeCodePoint(static_cast<char32_t>(s[c.at]));
        case NameFault::ReservedCharacter:
            return "it contains the character '" + EncodeUtf8(FromWide(s + c.at, 1)) +
                   "', which Windows does not allow in file names";
        case NameFault::TrailingDotOrBlank:
            return "the component " + component + " ends with a " +
                   (s[c.componentStart + c.componentLength - 1] == L'.' ? "dot" : "blank") +
                   ", which Windows removes";
        case NameFault::DeviceName: return "the component " + component + " is a reserved device name on Windows";
        case NameFault::ComponentTooLong:
            return "a component is " + std::to_string(c.componentLength) + " characters long; Windows allows at most " +
                   std::to_string(MaxNameComponentLength);
    }
    return "the installer refuses it";
}

bool CheckAsInstaller(const WStr& name, std::string& why) {
    const NameCheck c = CheckEntryName(name.c_str(), name.size());
    if (c.fault == NameFault::None) return true;
    why = Explain(name, c);
    return false;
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
    if (!CheckAsInstaller(asInstalled, why)) return false;
    out.text = stored;
    out.cp1252 = bytes;
    out.hasSubdirectory = stored.find(U'\\') != std::u32string::npos;
    return true;
}

bool CheckArchivedName(const WStr& name, std::string& why) { return CheckAsInstaller(name, why); }

std::u32string NameKey(const std::u32string& name) {
    std::u32string key(name);
    for (char32_t& c : key) c = c == U'/' ? U'\\' : UpperCase(c);
    return key;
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
