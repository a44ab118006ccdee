// The setup window frmMain.
//
// It is a modeless dialog built from an empty in-memory template; the
// controls come from one layout table in twips. Being a real dialog, it gets
// the dialog manager's keyboard handling through IsDialogMessage in our
// message loops: Tab order, Enter for the default button (DM_GETDEFID),
// Esc for the button with the id IDCANCEL.
#include "frmMain.h"

#include <ole2.h>
#include <olectl.h>

#include "archive/modFormat.h"
#include "common/Texts.h"
#include "system/BrowseForFolder.h"
#include "system/EndProgram.h"

namespace {

// Enter and Esc reach the dialog as IDOK and IDCANCEL, so the two buttons
// that answer them carry these ids.
enum ControlId : int {
    IdNext = IDOK,
    IdEnd = IDCANCEL,
    IdSearch = 100,
    IdPfad,
    IdBanner,
    IdTitle,
    IdIcon,
    IdL3,
    IdL2,
    IdL1,
    IdLine,
};

enum class Kind : unsigned char { Button, DefaultButton, TextBox, Banner, Label, Picture };
enum FontKind : unsigned char { WindowFont, TitleFont, BoldFont, FontCount };

constexpr int NoTabIndex = 1000;  // pictures: never in the tab order
constexpr COLORREF BannerColor = RGB(128, 128, 255);
constexpr COLORREF TitleColor = RGB(255, 255, 255);

// Client area in twips (413 x 210 pixels at 96 dpi).
constexpr int FormWidth = 6195;
constexpr int FormHeight = 3150;

struct ControlDef {
    int id;
    Kind kind;
    const wchar_t* text;       // caption, or the picture's resource name
    int left, top, width, height;  // twips; inside the banner when inBanner
    int tabIndex;
    bool inBanner;
    FontKind font;
};

// In the order of creation. The banner comes before the two controls it holds.
const ControlDef Layout[] = {
    {IdSearch, Kind::Button, Texts::BrowseButton, 5670, 2310, 435, 285, 8, false, WindowFont},
    {IdPfad, Kind::TextBox, L"", 105, 2310, 5475, 285, 7, false, WindowFont},
    {IdEnd, Kind::Button, Texts::EndButton, 3255, 2730, 1380, 330, 3, false, WindowFont},
    {IdNext, Kind::DefaultButton, Texts::InstallButton, 4725, 2730, 1380, 330, 2, false, WindowFont},
    // Runs 120 twips past the right edge; the client area cuts it off.
    {IdBanner, Kind::Banner, L"", 0, 0, 6315, 645, 0, false, WindowFont},
    {IdTitle, Kind::Label, L"", 840, 105, 5160, 540, 1, true, TitleFont},
    {IdIcon, Kind::Picture, L"IMGICON", 105, 105, 480, 480, NoTabIndex, true, WindowFont},
    {IdL3, Kind::Label, Texts::PathLabel, 105, 1995, 1590, 225, 6, false, BoldFont},
    {IdL2, Kind::Label, Texts::IntroDetail, 105, 1155, 5580, 645, 5, false, WindowFont},
    {IdL1, Kind::Label, Texts::IntroLine, 105, 840, 5265, 225, 4, false, WindowFont},
    // Its top pixel row lies under the banner, which covers it.
    {IdLine, Kind::Picture, L"IMGOBEN", 0, 630, 6195, 75, NoTabIndex, false, WindowFont},
};
constexpr int ControlCount = sizeof(Layout) / sizeof(Layout[0]);

struct FontDef {
    int hundredthsOfPoint;
    int weight;
};
const FontDef Fonts[FontCount] = {{825, FW_NORMAL}, {2025, FW_BOLD}, {825, FW_BOLD}};

const wchar_t BannerClass[] = L"QuarvelPictureBox";

struct FormState {
    HWND hwnd = nullptr;
    HWND controls[ControlCount] = {};
    HFONT fonts[FontCount] = {};
    HBRUSH bannerBrush = nullptr;
    int dpiX = 96, dpiY = 96;
    bool runInProgress = false;
    bool placed = false;  // from here on the window keeps its place
    RECT place = {};
};
FormState Form;

int TwipsToX(int twips) { return MulDiv(twips, Form.dpiX, 1440); }
int TwipsToY(int twips) { return MulDiv(twips, Form.dpiY, 1440); }

HWND Control(int id) {
    for (int i = 0; i < ControlCount; ++i)
        if (Layout[i].id == id) return Form.controls[i];
    return nullptr;
}

// ---------------------------------------------------------------- pictures

// Decodes a JPEG resource through the system's picture loader and returns a
// bitmap of our own (the picture object owns and frees its bitmap).
HBITMAP LoadJpegResource(const wchar_t* name) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC resource = FindResourceW(module, name, RT_RCDATA);
    if (!resource) return nullptr;
    const DWORD size = SizeofResource(module, resource);
    const void* bytes = LockResource(LoadResource(module, resource));
    if (!bytes || size == 0) return nullptr;

    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* copy = GlobalLock(memory);
    CopyMemory(copy, bytes, size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }

    HBITMAP result = nullptr;
    IPicture* picture = nullptr;
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&picture)))) {
        SHORT type = PICTYPE_NONE;
        OLE_HANDLE handle = 0;
        if (SUCCEEDED(picture->get_Type(&type)) && type == PICTYPE_BITMAP &&
            SUCCEEDED(picture->get_Handle(&handle)))
            result = static_cast<HBITMAP>(CopyImage(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)),
                                                    IMAGE_BITMAP, 0, 0, 0));
        picture->Release();
    }
    stream->Release();
    return result;
}

// ------------------------------------------------------------- the banner

// The banner pOben: a plain blue box that can hold the focus. The window
// opens with the focus on it, and Tab passes through it.
LRESULT CALLBACK BannerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

void RegisterBannerClass(HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = BannerProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = Form.bannerBrush;
    wc.lpszClassName = BannerClass;
    RegisterClassExW(&wc);
}

// ------------------------------------------------------- default button

// Enter clicks the push button that has the focus, otherwise "Installieren".
// IsDialogMessage clicks a focused button only when it carries the default
// style, so the style follows the focus however the focus got there (Tab,
// mouse, or back from the folder dialog); DM_GETDEFID keeps answering
// "Installieren" for every other control.
bool IsPushButton(HWND hwnd) {
    return hwnd == Control(IdNext) || hwnd == Control(IdEnd) || hwnd == Control(IdSearch);
}

void FollowFocus(HWND focused) {
    const HWND target = IsPushButton(focused) ? focused : Control(IdNext);
    const int ids[] = {IdNext, IdEnd, IdSearch};
    for (int id : ids) {
        HWND button = Control(id);
        const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
        const bool isDefault = (style & 0x0F) == BS_DEFPUSHBUTTON;
        if ((button == target) != isDefault)
            SendMessageW(button, BM_SETSTYLE, button == target ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

LRESULT CALLBACK BannerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CTLCOLORSTATIC:
        // The title: white letters straight on the banner's blue.
        SetTextColor(reinterpret_cast<HDC>(wParam), TitleColor);
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(Form.bannerBrush);
    case WM_LBUTTONDOWN:
        SendMessageW(GetParent(hwnd), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwnd), TRUE);
        return 0;
    case WM_SETFOCUS:
        FollowFocus(hwnd);
        return 0;
    // Holds the window's font like every other control, though it shows no
    // text of its own.
    case WM_SETFONT:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(wParam));
        return 0;
    case WM_GETFONT:
        return GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ------------------------------------------------------------- building

HFONT MakeFont(const FontDef& def) {
    LOGFONTW lf = {};
    lf.lfHeight = -MulDiv(def.hundredthsOfPoint, Form.dpiY, 7200);
    lf.lfWeight = def.weight;
    lf.lfCharSet = ANSI_CHARSET;
    const wchar_t* face = Texts::UiFont;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return CreateFontIndirectW(&lf);
}

HWND CreateControl(const ControlDef& def, HWND parent, HINSTANCE instance) {
    const wchar_t* cls = L"Static";
    // Overlapping children paint in z-order only when each clips its
    // siblings: so the line under the banner stays behind it.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    const wchar_t* text = def.text;
    switch (def.kind) {
    case Kind::Button:
        cls = L"Button";
        style |= WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY;
        break;
    case Kind::DefaultButton:
        cls = L"Button";
        style |= WS_TABSTOP | BS_DEFPUSHBUTTON | BS_NOTIFY;
        break;
    case Kind::TextBox:
        cls = L"Edit";
        style |= WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
    case Kind::Banner:
        cls = BannerClass;
        style |= WS_TABSTOP | WS_GROUP | WS_CLIPCHILDREN;
        break;
    case Kind::Label:
        // Wraps at word boundaries, cuts off what does not fit, and shows an
        // "&" of a product title as it is.
        style |= SS_LEFT | SS_NOPREFIX;
        break;
    case Kind::Picture:
        style |= SS_BITMAP;
        text = L"";
        break;
    }
    HWND hwnd = CreateWindowExW(exStyle, cls, text, style, TwipsToX(def.left), TwipsToY(def.top),
                                TwipsToX(def.width), TwipsToY(def.height), parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.id)), instance, nullptr);
    if (!hwnd) return nullptr;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(Form.fonts[def.font]), FALSE);
    if (def.kind == Kind::TextBox) SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);  // no length limit
    if (def.kind == Kind::Picture) {
        // Shown at its own size: the control takes the picture's size.
        if (HBITMAP bitmap = LoadJpegResource(def.text))
            SendMessageW(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
    }
    return hwnd;
}

// The dialog manager tabs through the children in their z-order, so the
// children are stacked by tab index; the pictures, which never take the
// focus, go to the bottom, under the banner.
void StackByTabIndex() {
    for (int tab = 0; tab <= NoTabIndex; ++tab)
        for (int i = 0; i < ControlCount; ++i)
            if (!Layout[i].inBanner && Layout[i].tabIndex == tab)
                SetWindowPos(Form.controls[i], HWND_BOTTOM, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The window's icon: the application icon's two images.
void SetWindowIcons(HWND hwnd, HINSTANCE instance) {
    HANDLE small = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR);
    HANDLE big = LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR);
    if (small) SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    if (big) SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
}

// Client area 6195 x 3150 twips, centred on the screen. After this the
// window no longer moves.
void PlaceWindow(HWND hwnd) {
    RECT frame = {0, 0, TwipsToX(FormWidth), TwipsToY(FormHeight)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(hwnd, &Form.place);
    Form.placed = true;
}

// ------------------------------------------------------- event handlers

void Form_Load() {
    WStr caption = Header.Title;
    caption += Texts::SetupSuffix;
    SetWindowTextW(Form.hwnd, caption.c_str());
    SetWindowTextW(Control(IdTitle), Header.Title.c_str());
    SetWindowTextW(Control(IdPfad), Header.TargetPath.c_str());  // as stored
}

void CmdSearch_Click() {
    WStr folder = BrowseForFolder(Form.hwnd);
    if (folder != WStr()) SetWindowTextW(Control(IdPfad), folder.c_str());
}

void CmdEnd_Click() { EndProgram(); }

// ------------------------------------------------- window procedure

BOOL OnInitDialog(HWND hwnd) {
    Form.hwnd = hwnd;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HDC screen = GetDC(nullptr);
    Form.dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    Form.dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    for (int i = 0; i < FontCount; ++i) Form.fonts[i] = MakeFont(Fonts[i]);
    Form.bannerBrush = CreateSolidBrush(BannerColor);
    RegisterBannerClass(instance);

    for (int i = 0; i < ControlCount; ++i) {
        HWND parent = Layout[i].inBanner ? Control(IdBanner) : hwnd;
        Form.controls[i] = CreateControl(Layout[i], parent, instance);
    }
    StackByTabIndex();
    SendMessageW(hwnd, DM_SETDEFID, IdNext, 0);

    // The window can be neither moved nor sized: neither command is offered.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);

    SetWindowIcons(hwnd, instance);
    PlaceWindow(hwnd);
    return FALSE;  // the focus is set once the window is visible
}

void OnCommand(int id, int code, HWND control) {
    if ((code == BN_SETFOCUS && IsPushButton(control)) || (code == EN_SETFOCUS && id == IdPfad)) {
        FollowFocus(control);
        return;
    }
    // Enter and Esc arrive as code 0 (BN_CLICKED). With BS_NOTIFY a quick
    // second click arrives as BN_DOUBLECLICKED; it is a click all the same.
    if (code != BN_CLICKED && code != BN_DOUBLECLICKED) return;
    switch (id) {
    case IdNext:
        if (!Form.runInProgress) CmdNext_Click();
        break;
    case IdEnd:
        CmdEnd_Click();
        break;
    case IdSearch:
        CmdSearch_Click();
        break;
    }
}

// Refuses every move once placed, whoever asks (caption drag, keyboard,
// another program); minimising and restoring pass, as does the size.
void OnWindowPosChanging(HWND hwnd, WINDOWPOS* pos) {
    if (!Form.placed || IsIconic(hwnd) || (pos->flags & SWP_NOMOVE)) return;
    pos->x = Form.place.left;
    pos->y = Form.place.top;
}

BOOL OnSysCommand(WPARAM command) {
    switch (command & 0xFFF0) {
    case SC_MOVE:
    case SC_SIZE:
    case SC_MAXIMIZE:
        return TRUE;  // swallowed
    }
    return FALSE;
}

INT_PTR CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnInitDialog(hwnd);
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam);
    case WM_WINDOWPOSCHANGING:
        OnWindowPosChanging(hwnd, reinterpret_cast<WINDOWPOS*>(lParam));
        return FALSE;
    case WM_GETFONT:
        // The dialog manager only reports a font that came with a template.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(Form.fonts[WindowFont]));
        return TRUE;
    case WM_CLOSE:
        // Close box, Alt+F4, system menu: the program ends, no question, also
        // in the middle of an installation run.
        EndProgram();
    }
    return FALSE;
}

// An empty dialog template: the controls are created from Layout in pixels.
struct alignas(4) EmptyDialogTemplate {
    DLGTEMPLATE dialog;
    WORD menu, windowClass, title;
};

}  // namespace

bool frmMain_Show() {
    if (Form.hwnd) {
        ShowWindow(Form.hwnd, SW_SHOW);
        return true;
    }
    // Fixed single border, no sizing, minimise button; without WS_MAXIMIZEBOX
    // the maximise button shows but is unavailable. Unowned and
    // WS_EX_APPWINDOW: it has a task-bar button.
    static const EmptyDialogTemplate tmpl = {
        {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_APPWINDOW, 0, 0, 0, 0, 0},
        0, 0, 0};
    HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &tmpl.dialog, nullptr, FormProc, 0);
    if (!hwnd) return false;
    for (HWND control : Form.controls) {
        if (!control) {  // a window without all its controls is no use
            const DWORD error = GetLastError();
            DestroyWindow(hwnd);
            Form.hwnd = nullptr;
            SetLastError(error);
            return false;
        }
    }
    Form_Load();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Control(IdBanner)), TRUE);
    UpdateWindow(hwnd);
    return true;
}

WStr frmMain_PathText() {
    WStr text;
    HWND box = Control(IdPfad);
    if (!box) return text;
    const int length = GetWindowTextLengthW(box);
    if (length <= 0) return text;
    wchar_t* buffer = text.Reserve(static_cast<size_t>(length));
    const int copied = GetWindowTextW(box, buffer, length + 1);
    text.Truncate(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

void frmMain_Hide() {
    if (Form.hwnd) ShowWindow(Form.hwnd, SW_HIDE);
}

void frmMain_SetRunInProgress(bool running) { Form.runInProgress = running; }

namespace {
void Deliver(MSG& msg) {
    if (Form.hwnd && IsDialogMessageW(Form.hwnd, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}
}  // namespace

void DoEvents() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) EndProgram();
        Deliver(msg);
    }
}

void RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) Deliver(msg);
    EndProgram();
}
