// Windows-1252, the ANSI code page of German Windows, in portable form: the
// text of setup archives, for the assembler that writes them and for the
// stub that reads them on systems of any code page.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/Str.h"

// Every byte has a character; never fails.
bool DecodeWindows1252(const uint8_t* p, size_t n, WStr& out);
// False when a character has no place in the code page.
bool EncodeWindows1252(const wchar_t* s, size_t n, Bytes& out);
