// What the driver and its inspector both say about any window: its number,
// its class and its rectangle, written the same way on both sides.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

#include "Json.h"

// A window handle as the plain integer the answers carry ("hwnd:<n>").
inline uint64_t Num(HWND h) { return (uint64_t)(uintptr_t)h; }

std::wstring ClassOf(HWND h);
bool ClassIs(HWND h, const wchar_t* name);  // case-insensitive, as the system compares class names

// {"left","top","right","bottom"}
void PutRect(Json& j, const char* key, const RECT& r);
// The same followed by "width" and "height".
void PutRectAndSize(Json& j, const char* key, const RECT& r);
