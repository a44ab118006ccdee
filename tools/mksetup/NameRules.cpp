#include "NameRules.h"

#include "Text.h"
#include "system/PathRules.h"

namespace mksetup {
namespace {

bool IsSeparator(char32_t c) { return c == U'\\' || c == U'/'; }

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

std::u32string Upper(const std::u32string& s) {
    std::u32string u(s);
    for (auto& c : u) c = UpperCase(c);
    return u;
}

// Device names that Windows opens as devices in any directory, with any
// extension ("nul.txt" is NUL too). Windows also treats the superscript
// digits of Windows-1252 as port numbers.
bool IsReservedDeviceName(const std::u32string& component) {
    std::u32string base = component.substr(0, component.find(U'.'));
    while (!base.empty() && base.back() == U' ') base.pop_back();
    base = Upper(base);
    if (base == U"CON" || base == U"PRN" || base == U"AUX" || base == U"NUL") return true;
    if (base.size() == 4 && (base.compare(0, 3, U"COM") == 0 || base.compare(0, 3, U"LPT") == 0)) {
        char32_t d = base[3];
        return (d >= U'1' && d <= U'9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    }
    return false;
}

std::string Quote(const std::u32string& s) { return "'" + EncodeUtf8(s) + "'"; }

bool CheckComponent(const std::u32string& c, std::string& why) {
    if (c.empty()) {
        why = "it has an empty path component (two separators in a row, or one at the end)";
        return false;
    }
    size_t dots = 0;
    bool onlyDotsAndBlanks = true;
    for (char32_t ch : c) {
        if (ch == U'.') ++dots;
        else if (ch != U' ') onlyDotsAndBlanks = false;
    }
    if (onlyDotsAndBlanks && dots >= 2) {
        why = "it has a '..' component, which would leave the installation directory";
        return false;
    }
    if (onlyDotsAndBlanks) {
        why = "it has a component " + Quote(c) + " that Windows cannot use as a name";
        return false;
    }
    for (char32_t ch : c) {
        if (ch < 0x20) {
            why = "it contains the control character " + DescribeCodePoint(ch);
            return false;
        }
        if (ch == U'<' || ch == U'>' || ch == U':' || ch == U'"' || ch == U'|' || ch == U'?' || ch == U'*') {
            why = "it contains the character '" + EncodeUtf8(std::u32string(1, ch)) +
                  "', which Windows does not allow in file names";
            return false;
        }
    }
    if (c.back() == U'.' || c.back() == U' ') {
        why = "the component " + Quote(c) + " ends with a " + (c.back() == U'.' ? "dot" : "blank") +
              ", which Windows removes";
        return false;
    }
    if (IsReservedDeviceName(c)) {
        why = "the component " + Quote(c) + " is a reserved device name on Windows";
        return false;
    }
    if (c.size() > 255) {
        why = "a component is longer than 255 characters";
        return false;
    }
    return true;
}

bool CheckText(const std::u32string& name, StoredName& out, std::string& why) {
    if (name.empty()) {
        why = "the name is empty";
        return false;
    }
    if (IsSeparator(name[0])) {
        why = "it is an absolute path (it starts with a separator); names are relative to the directory they "
              "install into";
        return false;
    }
    const bool letter = (name[0] >= U'A' && name[0] <= U'Z') || (name[0] >= U'a' && name[0] <= U'z');
    if (letter && name.size() > 1 && name[1] == U':') {
        why = "it is an absolute path (it starts with the drive " + EncodeUtf8(name.substr(0, 2)) +
              "); names are relative to the directory they install into";
        return false;
    }
    std::u32string stored;
    std::u32string component;
    bool sub = false;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            if (!CheckComponent(component, why)) return false;
            stored += component;
            if (i < name.size()) {
                stored += U'\\';
                sub = true;
            }
            component.clear();
        } else {
            component += name[i];
        }
    }
    size_t bad = 0;
    if (!ToWindows1252(stored, out.cp1252, bad)) {
        why = DescribeCodePoint(stored[bad]) + " cannot be stored: the setup keeps names in Windows-1252";
        return false;
    }
    // The installer refuses names that leave their directory; never hand it
    // one, whatever the rules above let through.
    std::wstring w(stored.begin(), stored.end());
    if (!IsContainedRelativeName(WStr(w.c_str(), w.size()))) {
        why = "it would leave the installation directory";
        return false;
    }
    out.text = stored;
    out.hasSubdirectory = sub;
    return true;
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
    return CheckText(name, out, why);
}

bool CheckArchivedName(const std::string& cp1252, std::string& why) {
    StoredName ignored;
    return CheckText(FromWindows1252(cp1252), ignored, why);
}

std::u32string NameKey(const std::u32string& storedName) { return Upper(storedName); }

}  // namespace mksetup
