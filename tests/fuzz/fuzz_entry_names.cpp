// libFuzzer target: the input is a stored name, the bytes an archive holds.
// The assembler taking it from a user (as UTF-8) and its verify (reading it
// back) must give the same verdict: the installer's (decoding and checking
// it), but for names of a short name's form, which only the assembler
// refuses; and every name they accept must have the properties below, stated
// here a second time, independently of the rule code.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "NameRules.h"
#include "Text.h"
#include "archive/Windows1252.h"
#include "system/PathRules.h"

namespace {

wchar_t Upper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

// What Windows makes of a component: trailing dots and blanks dropped.
std::wstring AsWindowsKeepsIt(const std::wstring& c) {
    size_t n = c.size();
    while (n > 0 && (c[n - 1] == L'.' || c[n - 1] == L' ')) --n;
    return c.substr(0, n);
}

bool IsDevice(const std::wstring& component) {
    std::wstring base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ') base.pop_back();
    for (wchar_t& c : base) c = Upper(c);
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL") return true;
    if (base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
        const wchar_t d = base[3];
        return (d >= L'0' && d <= L'9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    }
    return false;
}

// A component that may be a short (8.3) name Windows or Wine gave another
// file: "PROGRA~1", "HAND~DD3.TXT".
bool MayBeShortName(const std::wstring& component) {
    const size_t dot = component.find(L'.');
    const std::wstring base = component.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? L"" : component.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3 || extension.find(L'.') != std::wstring::npos)
        return false;
    const size_t tilde = base.find(L'~');
    return tilde != std::wstring::npos && tilde + 1 < base.size();
}

bool HasShortNameComponent(const std::wstring& name) {
    std::wstring component;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != L'\\' && name[i] != L'/') {
            component += name[i];
            continue;
        }
        if (MayBeShortName(component)) return true;
        component.clear();
    }
    return false;
}

// A name Windows opens below the directory it is appended to, under exactly
// this name, as a plain file.
bool SafeForWindows(const std::wstring& name) {
    if (name.empty() || name.size() > 256) return false;
    for (wchar_t c : name)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == L':' || c == L'*' || c == L'?' || c == L'"' || c == L'<' ||
            c == L'>' || c == L'|')
            return false;
    std::wstring component;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != L'\\' && name[i] != L'/') {
            component += name[i];
            continue;
        }
        if (component.empty() || component.size() > 255) return false;
        if (AsWindowsKeepsIt(component) != component || IsDevice(component)) return false;
        component.clear();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WStr decoded;
    DecodeWindows1252(data, size, decoded);
    const bool installer = IsContainedRelativeName(decoded);

    std::string why;
    const bool verify = mksetup::CheckArchivedName(decoded, why);

    const std::string utf8 = mksetup::EncodeUtf8(mksetup::FromWindows1252(std::string(reinterpret_cast<const char*>(data), size)));
    mksetup::StoredName stored;
    const bool pack = mksetup::CheckStoredName(utf8, stored, why);

    const bool shortName = HasShortNameComponent(std::wstring(decoded.c_str(), decoded.size()));
    if (verify != pack || verify != (installer && !shortName)) __builtin_trap();
    if (!verify) return 0;
    if (!SafeForWindows(std::wstring(decoded.c_str(), decoded.size()))) __builtin_trap();
    // pack stores the very bytes, with "\" for "/".
    std::string expected(reinterpret_cast<const char*>(data), size);
    for (char& c : expected)
        if (c == '/') c = '\\';
    if (stored.cp1252 != expected) __builtin_trap();
    return 0;
}
