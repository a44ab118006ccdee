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
}  // namespace

bool IsContainedRelativeName(const WStr& name) {
    const wchar_t* s = name.c_str();
    const size_t n = name.size();
    if (n > 0 && IsSeparator(s[0])) return false;  // rooted, or UNC
    if (n > 1 && s[1] == L':') return false;       // drive letter, also "C:name"
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || IsSeparator(s[i])) {
            // Windows drops trailing dots and blanks from a component, so
            // ".. " and "..." also climb; refuse any component made of dots
            // and blanks that holds two or more dots.
            size_t dots = 0;
            bool onlyDots = i > start;
            for (size_t k = start; k < i; ++k) {
                if (s[k] == L'.') ++dots;
                else if (s[k] != L' ') onlyDots = false;
            }
            if (onlyDots && dots >= 2) return false;
            start = i + 1;
        }
    }
    return true;
}
