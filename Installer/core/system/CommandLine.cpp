#include "system/CommandLine.h"

namespace {
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Whether `s` starts with `name` (ASCII, upper case), letter case aside.
bool StartsWith(const wchar_t* s, const char* name) {
    for (; *name; ++s, ++name)
        if ((*s >= L'a' && *s <= L'z' ? *s - (L'a' - L'A') : *s) != static_cast<wchar_t>(*name)) return false;
    return true;
}

// C:\... or \\server\share\...: an absolute path, not one relative to the
// current directory or drive, and no device path (\\.\ or \\?\), which
// passes by the system's own checks of a path.
bool IsAbsolute(const wchar_t* p) {
    if ((*p | 0x20) >= L'a' && (*p | 0x20) <= L'z' && p[1] == L':' && p[2] == L'\\') return true;
    return p[0] == L'\\' && p[1] == L'\\' && p[2] && p[2] != L'\\' && p[2] != L'?' && p[2] != L'.';
}
}  // namespace

bool ParseCommandLine(const wchar_t* p, CommandLine& out, WStr& offending) {
    for (bool first = true;; first = false) {
        while (IsBlank(*p)) ++p;
        if (!*p) break;
        const wchar_t* word = p;
        if (!first && StartsWith(word, "/D=")) {
            // The last switch: the rest of the line, but the blanks at its
            // end, which are no part of a path Windows keeps.
            while (*p) ++p;
            while (IsBlank(p[-1])) --p;
            out.Target.Append(word + 3, static_cast<size_t>(p - word) - 3);
            out.HasTarget = true;
            if (!IsAbsolute(out.Target.c_str()) && offending.empty()) offending.Append(word, static_cast<size_t>(p - word));
            break;
        }
        // A word runs to the next blank outside quotes; a quote left open
        // would take the rest of the line with it, switches and all.
        bool quoted = false;
        for (; *p && (quoted || !IsBlank(*p)); ++p)
            if (*p == L'"') quoted = !quoted;
        if (first) continue;  // the program's name
        size_t n = static_cast<size_t>(p - word);
        // A switch given twice is refused rather than one of the two taken.
        bool known = false;
        if (n == 2 && StartsWith(word, "/S")) {
            known = !out.Silent;
            out.Silent = true;
        } else if (n > 5 && StartsWith(word, "/LOG=") && !out.HasLog) {
            out.HasLog = true;
            // A value in quotes keeps its blanks; the quotes are no part of it.
            const wchar_t* value = word + 5;
            size_t length = n - 5;
            if (*value == L'"') ++value, --length;
            if (length && value[length - 1] == L'"') --length;
            // Taken against no working directory, which for an elevated
            // process is often the system's own folder: a path that is not
            // absolute is no log at all.
            out.LogPath.Append(value, length);
            known = IsAbsolute(out.LogPath.c_str());
            if (!known) out.LogPath.Truncate(0);
        }
        if ((quoted || !known) && offending.empty()) offending.Append(word, n);
    }
    return offending.empty();
}

bool CommandLineAsksSilence(const wchar_t* line) {
    for (const wchar_t* p = line ? line : L""; *p; ++p)
        if (IsBlank(p[0]) && StartsWith(p + 1, "/S") && (!p[3] || IsBlank(p[3]) || p[3] == L'"')) return true;
    return false;
}
