/*
 * Converts between UTF-8 and UTF-16 and compares strings without regard to case. Widen asks for
 * the needed length first, then converts into a buffer of exactly that size.
 */
#include "Text.h"

#include <windows.h>

#include "Json.h"

std::wstring Widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

std::string Narrow(const std::wstring& w) { return Json::ToUtf8(w.data(), w.size()); }

// lstrcmpiW compares using the user's locale, not plain ordinal case folding.
bool SameNoCase(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }
