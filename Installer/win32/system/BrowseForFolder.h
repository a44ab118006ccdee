// The system's folder dialog for choosing the installation directory.
#pragma once

#include <windows.h>

#include "common/Str.h"

// The dialog, owned by `owner`. The chosen folder with one final backslash,
// or "" when the user cancels.
WStr BrowseForFolder(HWND owner);
