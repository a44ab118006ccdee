// How the inspector describes a window's controls: every descendant, depth
// first, with what its class can tell about itself.
#pragma once

#include <windows.h>

#include <string>

#include "Json.h"

// A window's text as its own program reads it (GetWindowText, which inside
// the process asks the control itself).
std::wstring TextOf(HWND h);

// The descendants of `parent` as array elements; `index` counts across the
// whole tree.
void PutChildren(Json& j, HWND parent, int depth, int& index);
