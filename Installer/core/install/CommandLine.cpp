#include "install/CommandLine.h"

namespace {
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Whether the `n` characters at `s` are `name` (upper case ASCII), letter
// case aside.
bool Is(const wchar_t* s, size_t n, const char* name) {
    for (; n && *name; ++s, ++name, --n)
        if ((*s & ~0x20) != static_cast<wchar_t>(*name) && *s != static_cast<wchar_t>(*name)) return false;
    return !n && !*name;
}

// C:\... or \\server\share\...: an absolute path, not one relative to the
// current directory or drive.
bool IsAbsolute(const wchar_t* p) {
    if ((*p | 0x20) >= L'a' && (*p | 0x20) <= L'z' && p[1] == L':' && p[2] == L'\\') return true;
    return p[0] == L'\\' && p[1] == L'\\' && p[2] && p[2] != L'\\' && p[2] != L'?';
}
}  // namespace

bool ParseCommandLine(const wchar_t* line, CommandLine& out, WStr& offending) {
    const wchar_t* bad = nullptr;
    size_t badLength = 0;
    const wchar_t* p = line;
    for (bool first = true;; first = false) {
        while (IsBlank(*p)) ++p;
        if (!*p) break;
        // A word runs to the next blank outside quotes; /D= to the end.
        const wchar_t* word = p;
        bool quoted = false;
        const bool target = !first && Is(p, 3, "/D=");
        for (; *p && (target || quoted || !IsBlank(*p)); ++p)
            if (*p == L'"') quoted = !quoted;
        size_t n = static_cast<size_t>(p - word);
        if (first) continue;  // the program's name
        if (target) {
            // Blanks at its end are no part of a path Windows keeps.
            while (IsBlank(word[n - 1])) --n;
            out.Target.Append(word + 3, n - 3);
            out.HasTarget = true;
            if (IsAbsolute(out.Target.c_str())) continue;
        } else if (Is(word, n, "/S")) {
            out.Silent = true;
            continue;
        } else if (n > 5 && Is(word, 5, "/LOG=")) {
            // A value in quotes keeps its blanks; the quotes are no part of it.
            for (size_t i = 5; i < n; ++i)
                if (word[i] != L'"') out.LogPath.Append(word + i, 1);
            out.HasLog = true;
            continue;
        }
        if (!bad) {
            bad = word;
            badLength = n;
        }
    }
    if (bad) offending.Append(bad, badLength);
    return !bad;
}

bool CommandLineAsksSilence(const wchar_t* line) {
    for (const wchar_t* p = line ? line : L""; *p; ++p)
        if (IsBlank(p[0]) && Is(p + 1, 2, "/S") && (!p[3] || IsBlank(p[3]))) return true;
    return false;
}
