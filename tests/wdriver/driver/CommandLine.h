// How a script line becomes a command: its name and its words.
#pragma once

#include <string>
#include <vector>

typedef std::vector<std::wstring> Args;

// False for blank lines and comments (lines whose first non-blank is '#').
bool IsCommandLine(const std::wstring& line);

// Splits a command line: blanks separate words; "..." quotes a word, inside
// which \" \\ \n \r \t are escapes and any other backslash stays as it is
// (so quoted Windows paths need no doubling, though doubling works).
bool Tokenize(const std::wstring& line, Args& out, std::string& error);

// A whole word as a number: decimal, 0x hexadecimal or 0 octal.
bool ParseNumber(const std::wstring& s, long long& out);
