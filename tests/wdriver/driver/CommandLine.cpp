/*
 * Turns a script line into words: IsCommandLine filters out blank and comment lines, Tokenize
 * splits the rest, and ParseNumber reads one word as a whole number.
 */
#include "CommandLine.h"

#include <stdlib.h>
#include <wctype.h>

bool IsCommandLine(const std::wstring& line) {
    size_t lead = 0;
    while (lead < line.size() && iswspace(line[lead])) ++lead;
    // A line of only blanks leaves lead equal to the size and so gives false; '#' marks a comment
    // only as the first non-blank.
    return lead < line.size() && line[lead] != L'#';
}

bool Tokenize(const std::wstring& line, Args& out, std::string& error) {
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && iswspace(line[i])) ++i;
        if (i >= n) break;
        std::wstring word;
        if (line[i] == L'"') {
            ++i;
            bool closed = false;
            while (i < n) {
                wchar_t c = line[i++];
                if (c == L'"') { closed = true; break; }
                // A backslash at the very end of the line, or before any other character, falls
                // through and is kept as itself, so "C:\x" gives C:\x.
                if (c == L'\\' && i < n) {
                    wchar_t e = line[i];
                    if (e == L'"' || e == L'\\') { word += e; ++i; continue; }
                    if (e == L'n') { word += L'\n'; ++i; continue; }
                    if (e == L'r') { word += L'\r'; ++i; continue; }
                    if (e == L't') { word += L'\t'; ++i; continue; }
                }
                word += c;
            }
            if (!closed) { error = "unterminated quote"; return false; }
        } else {
            while (i < n && !iswspace(line[i])) word += line[i++];
        }
        out.push_back(word);
    }
    return true;
}

bool ParseNumber(const std::wstring& s, long long& out) {
    if (s.empty()) return false;
    wchar_t* end = nullptr;
    out = wcstoll(s.c_str(), &end, 0);
    // Base 0 lets the prefix choose the base; any trailing character, as in "12ms", leaves end on
    // 'm' and the word is refused.
    return end && *end == 0;
}
