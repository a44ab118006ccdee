// Text conversions of the assembler: its inputs (arguments, list files) are
// UTF-8, the archive stores Windows-1252, and its own output is UTF-8 again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/Str.h"

namespace mksetup {

// Decodes UTF-8 strictly (no overlong forms, no surrogates, nothing above
// U+10FFFF). On failure returns false and sets `badOffset` to the byte offset
// of the first invalid sequence.
bool DecodeUtf8(const std::string& in, std::u32string& out, size_t& badOffset);
std::string EncodeUtf8(const std::u32string& in);

// The Windows-1252 bytes of `text`, or false with the index of the first code
// point that the code page cannot hold.
bool ToWindows1252(const std::u32string& text, std::string& out, size_t& badIndex);
std::u32string FromWindows1252(const std::string& bytes);

// For messages: "U+4E2D '中'" (the character itself only when printable).
std::string DescribeCodePoint(char32_t c);

// Text for a terminal: control characters (C0, DEL, C1) and bytes that are
// not UTF-8 become "\xNN", so that a name or title can neither move the
// cursor, retitle the window nor cut a message short at a NUL. Everything
// else, the backslash included, stays as it is; applying it twice changes
// nothing more.
std::string Printable(const std::string& utf8);

// The installer's wide strings (RunError texts) as UTF-8.
std::string WStrToUtf8(const WStr& s);

// Converts a UTF-8 input to Windows-1252 for the archive. On failure throws
// InputError naming `what` (for example "title" or "name 'x' in list.txt:3").
std::string Utf8ToArchiveText(const std::string& utf8, const std::string& what);

// Groups digits in thousands: 1234567 -> "1,234,567".
std::string Thousands(uint64_t n);

// A CRC-32 or other 32-bit value for messages: "0x5C1D0E2A".
std::string Hex32(uint32_t v);

}  // namespace mksetup
