#include "PathRules.h"

WStr AddBackslash(const WStr& text) {
    if (text.last() == L'\\') return text;
    WStr r(text);
    r += L'\\';
    return r;
}

WStr TrimBlanks(const WStr& text) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == L' ') ++b;
    while (e > b && text[e - 1] == L' ') --e;
    return WStr(text.c_str() + b, e - b);
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsControlCharacter(wchar_t c) {
    const unsigned long u = static_cast<unsigned long>(c);
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool IsReservedCharacter(wchar_t c) {
    return c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : c; }

bool SameLetters(const wchar_t* s, size_t n, const wchar_t* upper) {
    for (size_t i = 0; i < n; ++i)
        if (upper[i] == 0 || AsciiUpper(s[i]) != upper[i]) return false;
    return upper[n] == 0;
}

// Windows opens these as devices in every directory, whatever follows the
// first dot ("nul.txt", "com1.tar.gz") and with blanks before it ("aux .c").
// The superscript digits of Windows-1252 count as port numbers too.
bool IsDeviceName(const wchar_t* s, size_t n) {
    size_t base = 0;
    while (base < n && s[base] != L'.') ++base;
    while (base > 0 && s[base - 1] == L' ') --base;
    static const wchar_t* const kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* d : kDevices)
        if (SameLetters(s, base, d)) return true;
    if (base != 4 || !(SameLetters(s, 3, L"COM") || SameLetters(s, 3, L"LPT"))) return false;
    const wchar_t digit = s[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

NameCheck Fault(NameFault fault, size_t at, size_t componentStart = 0, size_t componentLength = 0) {
    NameCheck c;
    c.fault = fault;
    c.at = at;
    c.componentStart = componentStart;
    c.componentLength = componentLength;
    return c;
}

NameCheck CheckComponent(const wchar_t* name, size_t start, size_t end) {
    const wchar_t* s = name + start;
    const size_t n = end - start;
    if (n == 0) return Fault(NameFault::EmptyComponent, start, start, 0);
    size_t dots = 0;
    bool onlyDotsAndBlanks = true;
    for (size_t i = 0; i < n; ++i) {
        if (IsControlCharacter(s[i])) return Fault(NameFault::ControlCharacter, start + i, start, n);
        if (IsReservedCharacter(s[i])) return Fault(NameFault::ReservedCharacter, start + i, start, n);
        if (s[i] == L'.') ++dots;
        else if (s[i] != L' ') onlyDotsAndBlanks = false;
    }
    // Windows drops trailing dots and blanks from a component, so ".. " and
    // "..." climb as ".." does.
    if (onlyDotsAndBlanks && dots >= 2) return Fault(NameFault::ClimbsUp, start, start, n);
    if (s[n - 1] == L'.' || s[n - 1] == L' ') return Fault(NameFault::TrailingDotOrBlank, start, start, n);
    if (IsDeviceName(s, n)) return Fault(NameFault::DeviceName, start, start, n);
    if (n > MaxNameComponentLength) return Fault(NameFault::ComponentTooLong, start, start, n);
    return NameCheck();
}

}  // namespace

NameCheck CheckEntryName(const wchar_t* name, size_t length) {
    if (length == 0) return Fault(NameFault::Empty, 0);
    if (IsSeparator(name[0])) return Fault(NameFault::Rooted, 0);
    if (length > 1 && name[1] == L':') return Fault(NameFault::DriveLetter, 0);
    if (length > MaxEntryNameLength) return Fault(NameFault::TooLong, 0);
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && !IsSeparator(name[i])) continue;
        NameCheck c = CheckComponent(name, start, i);
        if (c.fault != NameFault::None) return c;
        start = i + 1;
    }
    return NameCheck();
}

bool IsContainedRelativeName(const WStr& name) {
    return CheckEntryName(name.c_str(), name.size()).fault == NameFault::None;
}
