// Another program's windows as the driver sees them from outside: without
// the hook, so all of this works while the program's thread is busy (except
// MessageText, which asks the window and gives up after its timeout).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Json.h"

// The text the system keeps for a window, read without a message.
std::wstring CaptionOf(HWND h);
// WM_GETTEXT: what the control itself says (an edit keeps its own text).
bool MessageText(HWND h, DWORD timeout, std::wstring& out);
DWORD PidOf(HWND h);

std::vector<HWND> TopLevelWindows();
// The descendants of a window, depth first in the system's order (the order
// of creation unless the program changed the Z order).
void Descendants(HWND parent, std::vector<HWND>& out);

// The control with the keyboard focus on `window`'s thread. False, with
// `focus` left as it was, when the thread's state cannot be read.
bool ReadFocus(HWND window, HWND& focus);

// Makes the window's top-level window the one that gets the keyboard and
// the mouse; false if the system does not let it come to the front.
bool BringToFront(HWND h);

// hwnd, caption, class, pid, tid, visible
void PutWindowBrief(Json& j, HWND h);
