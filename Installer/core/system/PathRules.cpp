#include "PathRules.h"

#include <string.h>

WStr AddBackslash(const WStr& text) {
    if (text.last() == L'\\') return text;
    WStr r(text);
    r += L'\\';
    return r;
}

bool IsBlank(const WStr& text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != L' ') return false;
    return true;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsControlCharacter(wchar_t c) {
    const unsigned long u = static_cast<unsigned long>(c);
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

bool IsReservedCharacter(wchar_t c) {
    for (const char* r = "<>:\"|?*"; *r; ++r)
        if (c == static_cast<wchar_t>(*r)) return true;
    return false;
}

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 0x20) : c; }

// Whether the n characters at s are the letters of `upper` (ASCII) and no
// more, in either case.
bool SameLetters(const wchar_t* s, size_t n, const char* upper) {
    for (size_t i = 0; i < n; ++i)
        if (upper[i] == 0 || AsciiUpper(s[i]) != static_cast<wchar_t>(upper[i])) return false;
    return upper[n] == 0;
}

// Windows opens these as devices in every directory, whatever follows the
// first dot ("nul.txt", "com1.tar.gz") and with blanks before it ("aux .c").
// The superscript digits of Windows-1252 count as port numbers too. The
// names one behind the other in one text, which the program carries without
// a table of pointers for the loader to relocate.
bool IsDeviceName(const wchar_t* s, size_t n) {
    size_t base = 0;
    while (base < n && s[base] != L'.') ++base;
    while (base > 0 && s[base - 1] == L' ') --base;
    for (const char* d = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0"; *d; d += strlen(d) + 1)
        if (SameLetters(s, base, d)) return true;
    if (base != 4 || !(SameLetters(s, 3, "COM") || SameLetters(s, 3, "LPT"))) return false;
    const wchar_t digit = s[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// What is wrong with the component of n characters at s, if anything;
// `at` comes in as where the component starts and goes out as where the
// fault lies.
NameFault ComponentFault(const wchar_t* s, size_t n, size_t& at) {
    if (n == 0) return NameFault::EmptyComponent;
    size_t dots = 0;
    bool onlyDotsAndBlanks = true;
    for (size_t i = 0; i < n; ++i) {
        const NameFault fault = IsControlCharacter(s[i])    ? NameFault::ControlCharacter
                                : IsReservedCharacter(s[i]) ? NameFault::ReservedCharacter
                                                            : NameFault::None;
        if (fault != NameFault::None) {
            at += i;
            return fault;
        }
        if (s[i] == L'.') ++dots;
        else if (s[i] != L' ') onlyDotsAndBlanks = false;
    }
    // Windows drops trailing dots and blanks from a component, so ".. " and
    // "..." climb as ".." does.
    if (onlyDotsAndBlanks && dots >= 2) return NameFault::ClimbsUp;
    if (s[n - 1] == L'.' || s[n - 1] == L' ') return NameFault::TrailingDotOrBlank;
    if (IsDeviceName(s, n)) return NameFault::DeviceName;
    if (n > MaxNameComponentLength) return NameFault::ComponentTooLong;
    return NameFault::None;
}

}  // namespace

// One result, filled where a fault is found and returned from one place.
NameCheck CheckEntryName(const wchar_t* name, size_t length) {
    NameCheck c;
    if (length == 0) c.fault = NameFault::Empty;
    else if (IsSeparator(name[0])) c.fault = NameFault::Rooted;
    else if (length > 1 && name[1] == L':') c.fault = NameFault::DriveLetter;
    else if (length > MaxEntryNameLength) c.fault = NameFault::TooLong;
    size_t start = 0;
    for (size_t i = 0; c.fault == NameFault::None && i <= length; ++i) {
        if (i < length && !IsSeparator(name[i])) continue;
        size_t at = start;
        c.fault = ComponentFault(name + start, i - start, at);
        if (c.fault != NameFault::None) {
            c.at = at;
            c.componentStart = start;
            c.componentLength = i - start;
        }
        start = i + 1;
    }
    return c;
}

bool IsContainedRelativeName(const WStr& name) {
    return CheckEntryName(name.c_str(), name.size()).fault == NameFault::None;
}
