/*
 * Describes, from inside the program, each control below a window as one JSON object. Each object
 * holds the control's position relative to its parent, client size, styles, text, font and class
 * brush, then whatever its class adds. PutChildren walks the tree depth first and writes each
 * control before its own children into one flat array. Each entry carries its depth and a running
 * index that the caller's counter carries across the whole tree. Static labels that show text also
 * get a measurement, made with the control's own font, of the space their text needs.
 */
#include "ControlReport.h"

#include <commctrl.h>

#include "GdiReport.h"
#include "WindowBasics.h"

std::wstring TextOf(HWND h) {
    // The length is read first to size the buffer. The text may change between the two calls, so
    // the string is cut to what GetWindowText actually copied.
    int n = GetWindowTextLengthW(h);
    if (n <= 0) return std::wstring();
    std::wstring s((size_t)n + 1, L'\0');
    n = GetWindowTextW(h, &s[0], n + 1);
    s.resize(n > 0 ? (size_t)n : 0);
    return s;
}

namespace {

const char* StaticKind(DWORD style) {
    // The type bits of a static style form one value, not flags, so the masked style is compared
    // as a whole.
    switch (style & SS_TYPEMASK) {
    case SS_LEFT: return "left";
    case SS_CENTER: return "center";
    case SS_RIGHT: return "right";
    case SS_ICON: return "icon";
    case SS_BLACKRECT: return "blackrect";
    case SS_GRAYRECT: return "grayrect";
    case SS_WHITERECT: return "whiterect";
    case SS_BLACKFRAME: return "blackframe";
    case SS_GRAYFRAME: return "grayframe";
    case SS_WHITEFRAME: return "whiteframe";
    case SS_SIMPLE: return "simple";
    case SS_LEFTNOWORDWRAP: return "leftnowordwrap";
    case SS_OWNERDRAW: return "ownerdraw";
    case SS_BITMAP: return "bitmap";
    case SS_ENHMETAFILE: return "enhmetafile";
    case SS_ETCHEDHORZ: return "etchedhorz";
    case SS_ETCHEDVERT: return "etchedvert";
    case SS_ETCHEDFRAME: return "etchedframe";
    default: return "other";
    }
}

const char* ButtonKind(DWORD style) {
    // Button types work the same way under BS_TYPEMASK; any value not listed reads as "other".
    switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON: return "push";
    case BS_DEFPUSHBUTTON: return "defpush";
    case BS_CHECKBOX: return "checkbox";
    case BS_AUTOCHECKBOX: return "autocheckbox";
    case BS_RADIOBUTTON: return "radio";
    case BS_3STATE: return "3state";
    case BS_AUTO3STATE: return "auto3state";
    case BS_GROUPBOX: return "groupbox";
    case BS_USERBUTTON: return "user";
    case BS_AUTORADIOBUTTON: return "autoradio";
    case BS_PUSHBOX: return "pushbox";
    case BS_OWNERDRAW: return "ownerdraw";
    default: return "other";
    }
}

std::wstring TreeItemText(HWND tree, HTREEITEM item) {
    wchar_t text[260] = L"";
    TVITEMW it = {};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = text;
    it.cchTextMax = 260;
    if (!SendMessageW(tree, TVM_GETITEMW, 0, (LPARAM)&it)) return std::wstring();
    // The tree control may point pszText at its own buffer instead of filling `text`, so the
    // answer is read through pszText; text longer than 260 characters is cut.
    return it.pszText ? std::wstring(it.pszText) : std::wstring();
}

// The selected item of a tree and its parent, by their texts: what a test
// that moves through a folder tree by keys needs to know where it is.
void PutTreeSelection(Json& j, HWND tree) {
    // TVGN_CARET gives the selected item; when nothing is selected, "selected" is null.
    HTREEITEM selected = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    j.Key("selected");
    if (!selected) {
        j.Null();
        return;
    }
    HTREEITEM parent = (HTREEITEM)SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, (LPARAM)selected);
    j.Begin().Field("text", TreeItemText(tree, selected));
    j.Key("parent");
    // A top-level item has no parent, so its "parent" is null.
    if (parent) j.Str(TreeItemText(tree, parent)); else j.Null();
    j.End();
}

// Only the static kinds that draw their text as text count; icons, bitmaps, frames and owner-drawn
// statics are not measured.
bool ShowsText(DWORD style) {
    switch (style & SS_TYPEMASK) {
    case SS_LEFT:
    case SS_CENTER:
    case SS_RIGHT:
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
        return true;
    }
    return false;
}

// What a text label needs to show its whole text, against what it has. The
// text is measured the way the static control draws it: with its own font
// (WM_GETFONT; the system font without one), broken into lines at words
// within its client width unless it is a one-line kind, "&" taken as it is
// when the label says so (SS_NOPREFIX). DrawText widens the rectangle for a
// single word longer than the width, so a word that would be cut shows as a
// width above the client width.
void PutTextFit(Json& j, HWND h, DWORD style) {
    RECT client;
    GetClientRect(h, &client);
    const std::wstring text = TextOf(h);
    UINT flags = DT_CALCRECT | DT_EXPANDTABS;
    const DWORD kind = style & SS_TYPEMASK;
    // Only SS_SIMPLE and SS_LEFTNOWORDWRAP stay on one line; every other text kind wraps at words
    // within the client width.
    if (kind != SS_SIMPLE && kind != SS_LEFTNOWORDWRAP) flags |= DT_WORDBREAK;
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    if (style & SS_EDITCONTROL) flags |= DT_EDITCONTROL;

    HDC dc = GetDC(h);
    HFONT font = (HFONT)SendMessageW(h, WM_GETFONT, 0, 0);
    HGDIOBJ old = SelectObject(dc, font ? (HGDIOBJ)font : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dc, LF_FACESIZE, face);
    // The width starts as the client width, so DrawText with DT_CALCRECT wraps there and sets the
    // bottom to the height the text needs.
    RECT need = {0, 0, client.right, 0};
    if (!text.empty()) DrawTextW(dc, text.c_str(), (int)text.size(), &need, flags);
    SIZE line = {};
    GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &line);
    SelectObject(dc, old);
    ReleaseDC(h, dc);

    // For empty text DrawText was never called, so the width and height are set to 0 rather than
    // read from `need`.
    const long width = text.empty() ? 0 : need.right - need.left;
    const long height = text.empty() ? 0 : need.bottom - need.top;
    // For example, take a label 100 wide and 30 high whose text wraps to 48 pixels with a 16-pixel
    // line height. It reports 3 lines and "fits" false, because 48 exceeds 30.
    j.Key("text_fit").Begin()
        .Field("width", width)
        .Field("height", height)
        .Field("face", std::wstring(face))
        .Field("weight", (long)tm.tmWeight)
        .Field("line_height", (long)tm.tmHeight)
        .Field("lines", tm.tmHeight > 0 ? height / (long)tm.tmHeight : 0L)
        .Field("one_line_width", (long)line.cx)
        .Field("client_width", (long)client.right)
        .Field("client_height", (long)client.bottom)
        .Field("fits", width <= client.right && height <= client.bottom)
        .End();
}

// What only some control classes can say about themselves.
void PutControlDetails(Json& j, HWND h, DWORD style) {
    if (ClassIs(h, L"Static")) {
        j.Field("static_kind", StaticKind(style));
        if (ShowsText(style)) PutTextFit(j, h, style);
        // For icon and bitmap statics, the image handle is asked of the control itself. The bitmap
        // is null when the control has none or its size cannot be read.
        if ((style & SS_TYPEMASK) == SS_ICON) {
            PutIcon(j, "icon", (HICON)SendMessageW(h, STM_GETICON, 0, 0), true);
        } else if ((style & SS_TYPEMASK) == SS_BITMAP) {
            HBITMAP bmp = (HBITMAP)SendMessageW(h, STM_GETIMAGE, IMAGE_BITMAP, 0);
            BITMAP bm = {};
            j.Key("bitmap");
            if (bmp && GetObjectW(bmp, sizeof bm, &bm))
                j.Begin().Field("width", (long)bm.bmWidth).Field("height", (long)bm.bmHeight)
                    .Field("bits_per_pixel", (int)bm.bmBitsPixel).End();
            else
                j.Null();
        }
    } else if (ClassIs(h, L"Button")) {
        DWORD kind = style & BS_TYPEMASK;
        j.Field("button_kind", ButtonKind(style)).Field("default", kind == BS_DEFPUSHBUTTON);
        // Push buttons and group boxes have no check state; for the other kinds, BM_GETCHECK gives
        // 0 for unchecked, 1 for checked or 2 for indeterminate.
        if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_GROUPBOX)
            j.Field("check", (long)SendMessageW(h, BM_GETCHECK, 0, 0));
    } else if (ClassIs(h, L"Edit")) {
        // EM_GETLIMITTEXT gives the largest number of characters the edit accepts.
        j.Field("readonly", (style & ES_READONLY) != 0)
            .Field("multiline", (style & ES_MULTILINE) != 0)
            .Field("password", (style & ES_PASSWORD) != 0)
            .Field("autohscroll", (style & ES_AUTOHSCROLL) != 0)
            .Field("limit", (unsigned long)SendMessageW(h, EM_GETLIMITTEXT, 0, 0));
    } else if (ClassIs(h, WC_TREEVIEWW)) {
        PutTreeSelection(j, h);
    } else if (ClassIs(h, PROGRESS_CLASSW)) {
        PBRANGE range = {};
        // PBM_GETRANGE fills the PBRANGE with the low and high ends; the position is read
        // separately.
        SendMessageW(h, PBM_GETRANGE, FALSE, (LPARAM)&range);
        j.Key("progress").Begin()
            .Field("pos", (long)SendMessageW(h, PBM_GETPOS, 0, 0))
            .Field("low", (long)range.iLow)
            .Field("high", (long)range.iHigh)
            .End();
    }
}

}  // namespace

void PutChildren(Json& j, HWND parent, int depth, int& index) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        DWORD style = (DWORD)GetWindowLongW(c, GWL_STYLE);
        DWORD ex = (DWORD)GetWindowLongW(c, GWL_EXSTYLE);
        RECT r;
        GetWindowRect(c, &r);
        // The window rectangle comes in screen coordinates; mapping both corners to the parent
        // makes it relative to the parent's client area.
        MapWindowPoints(nullptr, parent, (POINT*)&r, 2);
        RECT client;
        GetClientRect(c, &client);
        // The index is read and then incremented, so numbers run 0, 1, 2 across the whole tree in
        // the order the controls are written.
        j.Begin()
            .Field("index", index++)
            .Field("depth", depth)
            .Field("hwnd", Num(c))
            .Field("parent", Num(parent))
            .Field("id", (long)GetDlgCtrlID(c))
            .Field("class", ClassOf(c))
            .Field("text", TextOf(c))
            .Field("style", (unsigned long)style)
            .Field("exstyle", (unsigned long)ex);
        PutRectAndSize(j, "rect", r);
        j.Key("client_size").Begin().Field("width", (long)client.right).Field("height", (long)client.bottom).End();
        j.Field("visible", IsWindowVisible(c) != FALSE)
            .Field("enabled", IsWindowEnabled(c) != FALSE)
            .Field("tabstop", (style & WS_TABSTOP) != 0)
            .Field("group", (style & WS_GROUP) != 0);
        PutFont(j, "font", (HFONT)SendMessageW(c, WM_GETFONT, 0, 0));
        PutBrush(j, "class_brush", (HBRUSH)GetClassLongPtrW(c, GCLP_HBRBACKGROUND));
        PutControlDetails(j, c, style);
        j.End();
        // Children go into the same array after their parent's object is closed, not nested inside
        // it; depth + 1 marks them.
        PutChildren(j, c, depth + 1, index);
    }
}
