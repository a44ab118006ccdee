// The inspector's reports: what the program itself sees of a window, its
// message box parts and its focus.
#pragma once

#include <windows.h>

#include <string>

// The whole window with its children; with `dialog`, also a message box's
// text, icon and buttons.
std::string DumpWindow(HWND h, bool dialog);
// Which control has the focus on this thread.
std::string FocusReport();
// SetFocus(target) on this thread, and where the focus went.
std::string SetFocusReport(HWND target);
