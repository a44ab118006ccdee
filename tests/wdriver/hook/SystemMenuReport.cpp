/*
 * Lists a window's system menu item by item as JSON: id, SC_ name, text and stored state flags.
 * For items other than separators, it also says whether the system would show the item enabled,
 * given the window's style and class style. A window without WS_SYSMENU, or whose menu cannot be
 * had, gives null.
 */
#include "SystemMenuReport.h"

#include <string>

namespace {

const char* SysCommandName(UINT id) {
    // The low four bits of a system command are ignored, so 0xF012 is named SC_MOVE; unknown ids
    // get an empty name.
    switch (id & 0xFFF0) {
    case SC_SIZE: return "SC_SIZE";
    case SC_MOVE: return "SC_MOVE";
    case SC_MINIMIZE: return "SC_MINIMIZE";
    case SC_MAXIMIZE: return "SC_MAXIMIZE";
    case SC_NEXTWINDOW: return "SC_NEXTWINDOW";
    case SC_PREVWINDOW: return "SC_PREVWINDOW";
    case SC_CLOSE: return "SC_CLOSE";
    case SC_RESTORE: return "SC_RESTORE";
    case SC_TASKLIST: return "SC_TASKLIST";
    case SC_CONTEXTHELP: return "SC_CONTEXTHELP";
    case SC_KEYMENU: return "SC_KEYMENU";
    case SC_MOUSEMENU: return "SC_MOUSEMENU";
    default: return "";
    }
}

// Whether the system enables an item when it opens the system menu: it sets
// the states of these commands from the window's style right before showing
// the menu, whatever they were before.
int ShownEnabled(UINT id, DWORD style, DWORD classStyle, bool stored) {
    switch (id) {
    case SC_SIZE: return (style & WS_THICKFRAME) && !(style & (WS_MAXIMIZE | WS_MINIMIZE));
    case SC_MOVE: return !(style & WS_MAXIMIZE);
    case SC_MINIMIZE: return (style & WS_MINIMIZEBOX) && !(style & WS_MINIMIZE);
    case SC_MAXIMIZE: return (style & WS_MAXIMIZEBOX) && !(style & WS_MAXIMIZE);
    case SC_RESTORE: return (style & (WS_MAXIMIZE | WS_MINIMIZE)) != 0;
    case SC_CLOSE: return stored && !(classStyle & CS_NOCLOSE);
    default: return stored;
    }
}

}  // namespace

void PutSystemMenu(Json& j, HWND h) {
    j.Key("system_menu");
    DWORD style = (DWORD)GetWindowLongW(h, GWL_STYLE);
    if (!(style & WS_SYSMENU)) {
        j.Null();
        return;
    }
    // FALSE asks for the menu the window uses now rather than resetting it to the default one.
    HMENU menu = GetSystemMenu(h, FALSE);
    if (!menu) {
        j.Null();
        return;
    }
    DWORD classStyle = (DWORD)GetClassLongW(h, GCL_STYLE);
    j.BeginArray();
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW mi = {};
        mi.cbSize = sizeof mi;
        mi.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
        // Items whose info cannot be read are skipped, so the array can hold fewer entries than
        // the item count.
        if (!GetMenuItemInfoW(menu, (UINT)i, TRUE, &mi)) continue;
        std::wstring text;
        // The first call, with no buffer, returns only the text length in cch. The second passes a
        // buffer one larger for the terminating zero, and the string is then cut at that zero.
        if (mi.cch > 0) {
            text.assign(mi.cch + 1, L'\0');
            mi.dwTypeData = &text[0];
            mi.cch += 1;
            GetMenuItemInfoW(menu, (UINT)i, TRUE, &mi);
            text.resize(lstrlenW(text.c_str()));
        }
        bool separator = (mi.fType & MFT_SEPARATOR) != 0;
        // "enabled" is the state stored in the menu now. It can differ from shown_enabled, which
        // is what the system sets when it opens the menu.
        bool stored = !(mi.fState & (MFS_DISABLED | MFS_GRAYED));
        j.Begin()
            .Field("id", (unsigned long)mi.wID)
            .Field("name", SysCommandName(mi.wID))
            .Field("text", text)
            .Field("separator", separator)
            .Field("enabled", stored)
            .Field("grayed", (mi.fState & MFS_GRAYED) != 0)
            .Field("checked", (mi.fState & MFS_CHECKED) != 0)
            .Field("default", (mi.fState & MFS_DEFAULT) != 0);
        if (!separator) j.Field("shown_enabled", ShownEnabled(mi.wID & 0xFFF0, style, classStyle, stored) != 0);
        j.End();
    }
    j.EndArray();
}
