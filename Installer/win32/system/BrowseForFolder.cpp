#include "BrowseForFolder.h"

#include <shlobj.h>

#include "common/Texts.h"
#include "system/PathRules.h"

WStr BrowseForFolder(HWND owner) {
    // The title must outlive the dialog.
    const WStr title(Texts::BrowseTitle);
    BROWSEINFOW info = {};
    info.hwndOwner = owner;  // modal to the setup window
    info.pidlRoot = nullptr; // start at the desktop: the whole name space
    info.pszDisplayName = nullptr;
    info.lpszTitle = title.c_str();
    // Only file-system folders can be confirmed, so the path query below
    // succeeds for whatever the user picks. The new dialog style needs the
    // thread in a single-threaded apartment, which start-up provides.
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    info.lpfn = nullptr;
    info.lParam = 0;

    PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
    if (!list) return WStr();  // cancelled or closed: nothing to free

    // The wide query keeps folder names outside the ANSI code page intact.
    // Its result is not examined: a failed query leaves the buffer all NULs,
    // and the path then becomes "\" below.
    WStr path;
    wchar_t* buffer = path.Reserve(MAX_PATH);
    SHGetPathFromIDListW(list, buffer);
    CoTaskMemFree(list);

    size_t length = 0;
    while (length < MAX_PATH && buffer[length] != L'\0') ++length;
    path.Truncate(length);

    // A drive root already ends in "\" and keeps just that one.
    return AddBackslash(path);
}
