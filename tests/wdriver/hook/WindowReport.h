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
// Whether input or posted messages still wait in this thread's queue. Asked
// from inside the thread's message retrieval, "none" means every key typed
// before has been taken and handled (with the characters it produced).
std::string InputQueueReport();
