// The setup window frmMain.
//
// It is a modeless dialog built from an empty in-memory template; the
// controls come from one control table in twips. Being a real dialog, it gets
// the dialog manager's keyboard handling through IsDialogMessage in our
// message loops: Tab order, Enter for the default button (DM_GETDEFID),
// Esc for the button with the id IDCANCEL.
#include "frmMain.h"

#include <commctrl.h>
#include <ole2.h>
#include <olectl.h>

#include "common/ExitCode.h"
#include "common/Texts.h"
#include "install/RunEngine.h"
#include "pictures.h"  // Installer/res: made with the pictures' resource
#include "system/BrowseForFolder.h"
#include "system/EndProgram.h"
#include "system/ShowMsg.h"
#include "system/SystemError.h"

namespace {

enum class Kind : unsigned char { Button, DefaultButton, TextBox, Banner, Label, Picture, ProgressBar };

constexpr int NoTabIndex = 1000;  // pictures: never in the tab order
constexpr COLORREF BannerColor = RGB(128, 128, 255);
constexpr COLORREF TitleColor = RGB(255, 255, 255);

// Client area in twips (413 x 210 pixels at 96 dpi).
constexpr int FormWidth = 6195;
constexpr int FormHeight = 3150;

// From the run's thread to the window's: the run came back to the window
// (the path was empty), a message box to show (the text in wParam, the
// style in lParam; its answer comes back), and the end of the program (the
// exit code in wParam).
constexpr UINT WM_RUNENDED = WM_APP;
constexpr UINT WM_ASK = WM_APP + 1;
constexpr UINT WM_END = WM_APP + 2;

// The path box's text, all of it.
WStr TextOf(HWND box) {
    WStr text;
    const int length = GetWindowTextLengthW(box);
    if (length <= 0) return text;
    wchar_t* buffer = text.Reserve(static_cast<size_t>(length));
    const int copied = GetWindowTextW(box, buffer, length + 1);
    text.Truncate(copied > 0 ? static_cast<size_t>(copied) : 0);
    return text;
}

// The controls' captions, named by the control table. They lie one behind
// the other in one block (ControlTexts), each found by its offset: the table
// then holds no pointers, which the loader would relocate one by one.
enum Caption : unsigned char { NoCaption, BrowseCaption, EndCaption, InstallCaption, PathCaption,
                               DetailCaption, LineCaption, CaptionCount };
constexpr const char* Captions[CaptionCount] = {"",
                                                Texts::BrowseButton,
                                                Texts::EndButton,
                                                Texts::InstallButton,
                                                Texts::PathLabel,
                                                Texts::IntroDetail,
                                                Texts::IntroLine};

constexpr size_t CaptionBytes() {
    size_t bytes = 0;
    for (const char* caption : Captions)
        for (const char* c = caption;; ++c) {
            ++bytes;
            if (!*c) break;
        }
    return bytes;
}

struct CaptionBlock {
    unsigned short at[CaptionCount] = {};
    char chars[CaptionBytes()] = {};
};

constexpr CaptionBlock MakeCaptionBlock() {
    CaptionBlock block;
    size_t next = 0;
    for (int i = 0; i < CaptionCount; ++i) {
        block.at[i] = static_cast<unsigned short>(next);
        for (const char* c = Captions[i]; *c; ++c) block.chars[next++] = *c;
        block.chars[next++] = 0;
    }
    return block;
}
constexpr CaptionBlock ControlTexts = MakeCaptionBlock();

}  // namespace

// One row of the control table. Small field types and no pointer keep it at
// 16 bytes.
struct frmMain::ControlDef {
    Row row;  // the name the code uses for it: its place in the table
    unsigned char id;
    Kind kind;
    Caption text;                    // none for the pictures
    short left, top, width, height;  // twips; inside the banner when inBanner
    short tabIndex;
    Font font;
    bool inBanner;
};

// Every control of the window, in the order of creation: the ids, the
// controls themselves, their layout at any dpi, their fonts and the tab order
// all come from here. Enter and Esc reach the dialog as IDOK and IDCANCEL, so
// the two buttons that answer them carry these ids. The banner comes before
// the two controls it holds.
constexpr frmMain::ControlDef frmMain::Controls[RowCount] = {
    {RowSearch, 100, Kind::Button, BrowseCaption, 5670, 2310, 435, 285, 8, WindowFont, false},
    {RowPfad, 101, Kind::TextBox, NoCaption, 105, 2310, 5475, 285, 7, WindowFont, false},
    {RowEnd, IDCANCEL, Kind::Button, EndCaption, 3255, 2730, 1380, 330, 3, WindowFont, false},
    {RowNext, IDOK, Kind::DefaultButton, InstallCaption, 4725, 2730, 1380, 330, 2, WindowFont, false},
    // Runs 120 twips past the right edge; the client area cuts it off.
    {RowBanner, 102, Kind::Banner, NoCaption, 0, 0, 6315, 645, 0, WindowFont, false},
    {RowTitle, 103, Kind::Label, NoCaption, 840, 105, 5160, 540, 1, TitleFont, true},
    {RowIcon, 104, Kind::Picture, NoCaption, 105, 105, 480, 480, NoTabIndex, WindowFont, true},
    {RowL3, 105, Kind::Label, PathCaption, 105, 1995, 1590, 225, 6, BoldFont, false},
    {RowL2, 106, Kind::Label, DetailCaption, 105, 1155, 5580, 645, 5, WindowFont, false},
    // Reaches the right edge of "..." and "Installieren": at 5265 twips the
    // sentence wraps in Tahoma 8.25 at every dpi, and its second line is cut.
    {RowL1, 107, Kind::Label, LineCaption, 105, 840, 6000, 225, 4, WindowFont, false},
    // Its top pixel row lies under the banner, which covers it.
    {RowLine, 108, Kind::Picture, NoCaption, 0, 630, 6195, 75, NoTabIndex, WindowFont, false},
    // Shown from the click on "Installieren": below the path line, left of
    // the buttons and as high as they are, where the window is empty.
    {RowProgress, 109, Kind::ProgressBar, NoCaption, 105, 2730, 3045, 330, NoTabIndex, WindowFont, false},
};

namespace {

using Row = frmMain::Row;

// Each row stands at the place its name gives it (a row left out leaves one
// zero-filled), no two controls share an id, and the banner is created
// before the controls it holds.
constexpr bool ControlTableIsSound() {
    for (int i = 0; i < frmMain::RowCount; ++i) {
        const frmMain::ControlDef& def = frmMain::Controls[i];
        if (def.row != i || def.id == 0 || (def.inBanner && i < frmMain::RowBanner)) return false;
        for (int j = 0; j < i; ++j)
            if (frmMain::Controls[j].id == def.id) return false;
    }
    return true;
}
static_assert(ControlTableIsSound(), "the control table: each row at its name, ids distinct, the banner first");

constexpr int IdOf(Row row) { return frmMain::Controls[row].id; }

constexpr bool IsButton(Kind kind) { return kind == Kind::Button || kind == Kind::DefaultButton; }

struct FontDef {
    int hundredthsOfPoint;
    int weight;
};
const FontDef Fonts[frmMain::FontCount] = {{825, FW_NORMAL}, {2025, FW_BOLD}, {825, FW_BOLD}};  // by frmMain::Font

const wchar_t BannerClass[] = L"QuarvelPictureBox";

// ---------------------------------------------------------------- pictures

// The two pictures are JPEGs kept in one resource, which holds what they
// have in common once, their tables and headers above all (some 330 bytes
// less than two JPEGs; scripts/make-art.py): the resource's head, then the
// picture's size, then the frame's and the scan's headers, then the
// picture's own scan (pictures.h).
constexpr WORD PicturesId = 1;  // RCDATA, resources.rc

// Puts the picture's JPEG together from the resource and decodes it through
// the system's picture loader into a bitmap of our own (the picture object
// frees its own bitmap), `width` x `height` pixels; none when the resource
// is missing or too short, or the picture does not decode.
//
// A picture control shows its bitmap at the bitmap's own size, so the copy
// is made at the size the control has at the screen's dpi: the pictures grow
// with the rest of the window. Larger source images would cost the stub
// bytes it does not have; the copy stretches the decoded pixels instead.
UniqueGdiObject LoadPicture(const PictureInResource& picture, int width, int height) {
    // FindResourceW is this call with the neutral language, whose search
    // ends with any language; the program imports only this one.
    HRSRC resource = FindResourceExW(nullptr, RT_RCDATA, MAKEINTRESOURCEW(PicturesId), LANG_NEUTRAL);
    if (!resource) return UniqueGdiObject();
    const DWORD size = SizeofResource(nullptr, resource);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
    if (!bytes || picture.scan + picture.scanSize > size) return UniqueGdiObject();

    // The JPEG in a stream over memory of its own.
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return UniqueGdiObject();
    UniqueComRef streamRef(stream);
    // The frame header's height and width: 16 bits each, high byte first.
    const BYTE frameSize[4] = {BYTE(picture.height >> 8), BYTE(picture.height), BYTE(picture.width >> 8),
                               BYTE(picture.width)};
    const struct {
        const BYTE* data;
        ULONG size;
    } pieces[4] = {{bytes, PictureHeadSize},
                   {frameSize, sizeof frameSize},
                   {bytes + PictureHeadSize, PictureFrameRestSize},
                   {bytes + picture.scan, picture.scanSize}};
    ULONG length = 0;
    for (const auto& piece : pieces) {
        if (FAILED(stream->Write(piece.data, piece.size, nullptr))) return UniqueGdiObject();
        length += piece.size;
    }
    const LARGE_INTEGER start = {};
    if (FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr))) return UniqueGdiObject();

    IPicture* decoded = nullptr;
    if (FAILED(OleLoadPicture(stream, static_cast<LONG>(length), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&decoded))))
        return UniqueGdiObject();
    UniqueComRef decodedRef(decoded);
    // A JPEG decodes to a bitmap. Were it anything else, or had it no
    // handle, the copy below would fail on the handle and give none, as the
    // window wants then; so the type is not asked.
    OLE_HANDLE handle = 0;
    decoded->get_Handle(&handle);
    return UniqueGdiObject(
        CopyImage(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), IMAGE_BITMAP, width, height, 0));
}

// ------------------------------------------------------------- the banner

void RegisterBannerClass(HINSTANCE instance, WNDPROC proc, HBRUSH background) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = BannerClass;
    RegisterClassExW(&wc);
}

// ------------------------------------------------------------- building

BOOL OnSysCommand(WPARAM command) {
    switch (command & 0xFFF0) {
    case SC_MOVE:
    case SC_SIZE:
    case SC_MAXIMIZE:
        return TRUE;  // swallowed
    }
    return FALSE;
}

// An empty dialog template: the controls are created from Controls in pixels.
struct alignas(4) EmptyDialogTemplate {
    DLGTEMPLATE dialog;
    WORD menu, windowClass, title;
};

}  // namespace

frmMain::frmMain(const ArchiveHeader& header, RunStarter& installation, ProgramEnd& end)
    : header_(header), installation_(installation), end_(end) {}

frmMain::~frmMain() {
    if (hwnd_) DestroyWindow(hwnd_);
    UnregisterClassW(BannerClass, GetModuleHandleW(nullptr));
}

int frmMain::TwipsToX(int twips) const { return MulDiv(twips, dpiX_, 1440); }
int frmMain::TwipsToY(int twips) const { return MulDiv(twips, dpiY_, 1440); }

// The window procedures find their window through the dialog's user data,
// set when the dialog is created.
frmMain* frmMain::FromDialog(HWND dialog) {
    return reinterpret_cast<frmMain*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// ------------------------------------------------------- default button

// Enter clicks the push button that has the focus, otherwise "Installieren".
// IsDialogMessage clicks a focused button only when it carries the default
// style, so the style follows the focus however the focus got there (Tab,
// mouse, or back from the folder dialog); DM_GETDEFID keeps answering
// "Installieren" for every other control.
bool frmMain::IsPushButton(HWND hwnd) const {
    for (int i = 0; i < RowCount; ++i)
        if (IsButton(Controls[i].kind) && controls_[i] == hwnd) return true;
    return false;
}

void frmMain::FollowFocus(HWND focused) {
    const HWND target = IsPushButton(focused) ? focused : controls_[RowNext];
    for (int i = 0; i < RowCount; ++i) {
        if (!IsButton(Controls[i].kind)) continue;
        HWND button = controls_[i];
        const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
        const bool isDefault = (style & 0x0F) == BS_DEFPUSHBUTTON;
        if ((button == target) != isDefault)
            SendMessageW(button, BM_SETSTYLE, button == target ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

// The banner pOben: a plain blue box that can hold the focus. The window
// opens with the focus on it, and Tab passes through it.
LRESULT CALLBACK frmMain::BannerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CTLCOLORSTATIC:
        // The title: white letters straight on the banner's blue.
        SetTextColor(reinterpret_cast<HDC>(wParam), TitleColor);
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(FromDialog(GetParent(hwnd))->bannerBrush_.get());
    case WM_LBUTTONDOWN:
        SendMessageW(GetParent(hwnd), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(hwnd), TRUE);
        return 0;
    case WM_SETFOCUS:
        FromDialog(GetParent(hwnd))->FollowFocus(hwnd);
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

HFONT frmMain::MakeFont(int hundredthsOfPoint, int weight) const {
    LOGFONTW lf = {};
    lf.lfHeight = -MulDiv(hundredthsOfPoint, dpiY_, 7200);
    lf.lfWeight = weight;
    lf.lfCharSet = ANSI_CHARSET;
    // Widened by the strings' own decoder, which the program has anyway.
    static_assert(__builtin_strlen(Texts::UiFont) < LF_FACESIZE, "the face name fits, with its terminator");
    Utf8ToWide(Texts::UiFont, lf.lfFaceName);
    return CreateFontIndirectW(&lf);
}

HWND frmMain::CreateControl(int index, HWND parent, HINSTANCE instance) {
    const ControlDef& def = Controls[index];
    const wchar_t* cls = L"Static";
    // Overlapping children paint in z-order only when each clips its
    // siblings: so the line under the banner stays behind it.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD exStyle = 0;
    const WStr text(ControlTexts.chars + ControlTexts.at[def.text]);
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
        break;
    case Kind::ProgressBar:
        cls = PROGRESS_CLASSW;
        style &= ~WS_VISIBLE;
        break;
    }
    HWND hwnd = CreateWindowExW(exStyle, cls, text.c_str(), style, TwipsToX(def.left), TwipsToY(def.top),
                                TwipsToX(def.width), TwipsToY(def.height), parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(def.id)), instance, nullptr);
    if (!hwnd) return nullptr;
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[def.font].get()), FALSE);
    if (def.kind == Kind::TextBox) SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);  // no length limit
    if (def.kind == Kind::Picture) {
        // The control takes the bitmap's size, which is the control's laid
        // out size at this dpi. The control does not free it; the window does.
        const PictureInResource& picture = Pictures[index == RowIcon ? PictureIcon : PictureLine];
        pictures_[index] = LoadPicture(picture, TwipsToX(def.width), TwipsToY(def.height));
        if (pictures_[index])
            SendMessageW(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(pictures_[index].get()));
    }
    return hwnd;
}

// The dialog manager tabs through the children in their z-order, so the
// children are stacked by tab index; the pictures, which never take the
// focus, go to the bottom, under the banner.
void frmMain::StackByTabIndex() {
    for (int tab = 0; tab <= NoTabIndex; ++tab)
        for (int i = 0; i < RowCount; ++i)
            if (!Controls[i].inBanner && Controls[i].tabIndex == tab)
                SetWindowPos(controls_[i], HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The window's icon: the application icon's two images, 16 pixels square
// for ICON_SMALL (0), 32 for ICON_BIG (1): worked out from the index, not
// read from two tables built on the stack.
static_assert(ICON_SMALL == 0 && ICON_BIG == 1, "the icon kinds are the indexes");
void frmMain::SetWindowIcons(HWND hwnd, HINSTANCE instance) {
    for (int i = 0; i < 2; ++i) {
        const int size = 16 << i;
        icons_[i].reset(
            static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
        if (icons_[i]) SendMessageW(hwnd, WM_SETICON, i, reinterpret_cast<LPARAM>(icons_[i].get()));
    }
}

// Client area 6195 x 3150 twips, centred on the screen. After this the
// window no longer moves.
void frmMain::PlaceWindow(HWND hwnd) {
    RECT frame = {0, 0, TwipsToX(FormWidth), TwipsToY(FormHeight)};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(hwnd, &place_);
    placed_ = true;
}

// ------------------------------------------------------- event handlers

void frmMain::Form_Load() {
    WStr caption = header_.Title;
    caption += Texts::SetupSuffix;
    SetWindowTextW(hwnd_, caption.c_str());
    SetWindowTextW(controls_[RowTitle], header_.Title.c_str());
    SetWindowTextW(controls_[RowPfad], path_.c_str());  // as stored, or as the command line gave it
}

void frmMain::CmdSearch_Click() {
    WStr folder = BrowseForFolder(hwnd_);
    if (!folder.empty()) SetWindowTextW(controls_[RowPfad], folder.c_str());
}

// Also in the middle of a run: the program ends at once. The file being
// written is marked for deletion until it is complete, so it goes with the
// process; the files already in place stay.
void frmMain::CmdEnd_Click() { end_.End(ExitCode::EndedByUser, log_); }

// One run at a time. The run goes on a thread of its own, so that the
// window answers, repaints and moves all through it, however large the file
// being written.
void frmMain::CmdNext_Click() {
    if (running_) return;
    running_ = true;
    // Read here, before anything waits (the checksum may still be read).
    path_ = TextOf(controls_[RowPfad]);
    ShowWindow(controls_[RowProgress], SW_SHOW);
    UniqueKernelHandle run(CreateThread(nullptr, 0, RunInBackground, this, 0, nullptr));
    // On this thread the run would leave the window without an answer to
    // anything, "Beenden" included: the program says why and ends, having
    // installed nothing.
    if (!run) ReportUntrappedError(LastSystemError(Texts::SourceWindow), ExitCode::StepFailed, false, log_);
}

// From the click to the run and back: Installation::Run
// (install/Installation) starts the engine (install/RunEngine), which walks
// its step table under the Abort/Retry/Ignore recovery and calls the parts
// it works on straight: the setup archive, the decompressor and the output
// file, and this window as its user (the path box, the progress bar, hiding
// at the end, the messages and the recovery dialog, the end of the
// program). Only the empty-path test comes back here; every other way ends
// the program.
DWORD WINAPI frmMain::RunInBackground(void* form) {
    frmMain* f = static_cast<frmMain*>(form);
    f->installation_.Run(*f);
    SendMessageW(f->hwnd_, WM_RUNENDED, 0, 0);
    return 0;
}

// Back at the window, before any file was written: the bar, still empty,
// goes until the next click.
void frmMain::RunEnded() {
    ShowWindow(controls_[RowProgress], SW_HIDE);
    running_ = false;
}

// ------------------------------------------------- window procedure

BOOL frmMain::OnInitDialog(HWND hwnd) {
    hwnd_ = hwnd;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HDC screen = GetDC(nullptr);
    dpiX_ = GetDeviceCaps(screen, LOGPIXELSX);
    dpiY_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    for (int i = 0; i < FontCount; ++i) fonts_[i].reset(MakeFont(Fonts[i].hundredthsOfPoint, Fonts[i].weight));
    bannerBrush_.reset(CreateSolidBrush(BannerColor));
    RegisterBannerClass(instance, BannerProc, static_cast<HBRUSH>(bannerBrush_.get()));

    for (int i = 0; i < RowCount; ++i) {
        HWND parent = Controls[i].inBanner ? controls_[RowBanner] : hwnd;
        controls_[i] = CreateControl(i, parent, instance);
    }
    StackByTabIndex();
    SendMessageW(hwnd, DM_SETDEFID, IdOf(RowNext), 0);

    // The window can be neither moved nor sized: neither command is offered.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);

    SetWindowIcons(hwnd, instance);
    PlaceWindow(hwnd);
    return FALSE;  // the focus is set once the window is visible
}

void frmMain::OnCommand(int id, int code, HWND control) {
    if ((code == BN_SETFOCUS && IsPushButton(control)) || (code == EN_SETFOCUS && id == IdOf(RowPfad))) {
        FollowFocus(control);
        return;
    }
    // Enter and Esc arrive as code 0 (BN_CLICKED). With BS_NOTIFY a quick
    // second click arrives as BN_DOUBLECLICKED; it is a click all the same.
    if (code != BN_CLICKED && code != BN_DOUBLECLICKED) return;
    switch (id) {
    case IdOf(RowNext):
        CmdNext_Click();
        break;
    case IdOf(RowEnd):
        CmdEnd_Click();
        break;
    case IdOf(RowSearch):
        // The run has read the path already: no other folder during it.
        if (!running_) CmdSearch_Click();
        break;
    }
}

// Refuses every move once placed, whoever asks (caption drag, keyboard,
// another program); minimising and restoring pass, as does the size.
void frmMain::OnWindowPosChanging(HWND hwnd, WINDOWPOS* pos) {
    if (!placed_ || IsIconic(hwnd) || (pos->flags & SWP_NOMOVE)) return;
    pos->x = place_.left;
    pos->y = place_.top;
}

INT_PTR CALLBACK frmMain::FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        // The window's object comes with the creation call.
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        return reinterpret_cast<frmMain*>(lParam)->OnInitDialog(hwnd);
    }
    frmMain* form = FromDialog(hwnd);
    if (!form) return FALSE;
    switch (msg) {
    case WM_CLOSE:
        // Close box, Alt+F4, system menu: the program ends, no question, also
        // in the middle of an installation run.
        form->end_.End(ExitCode::EndedByUser, form->log_);
    case WM_COMMAND:
        form->OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam);
    case WM_WINDOWPOSCHANGING:
        form->OnWindowPosChanging(hwnd, reinterpret_cast<WINDOWPOS*>(lParam));
        return FALSE;
    case WM_GETFONT:
        // The dialog manager only reports a font that came with a template.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, reinterpret_cast<LONG_PTR>(form->fonts_[WindowFont].get()));
        return TRUE;
    case WM_SETCURSOR:
        // Busy, but still taking clicks, over the whole window during a run.
        if (!form->running_) return FALSE;
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
        return TRUE;
    case WM_ASK:
        // Once the program is ending, nothing more is asked: the answer 0
        // is none of the dialog's buttons, and the run goes no further.
        if (!form->end_.Ending())
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, ShowMsg(*reinterpret_cast<const WStr*>(wParam), (unsigned)lParam));
        return TRUE;
    case WM_RUNENDED:
        form->RunEnded();
        return TRUE;
    case WM_END:
        if (!form->end_.Ending()) form->end_.End(static_cast<unsigned>(wParam), form->log_);
    }
    return FALSE;
}

bool frmMain::Show() {
    if (hwnd_) {
        ShowWindow(hwnd_, SW_SHOW);
        return true;
    }
    // Fixed single border, no sizing, minimise button; without WS_MAXIMIZEBOX
    // the maximise button shows but is unavailable. Unowned and
    // WS_EX_APPWINDOW: it has a task-bar button.
    static const EmptyDialogTemplate tmpl = {
        {WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_APPWINDOW, 0, 0, 0, 0, 0},
        0, 0, 0};
    HWND hwnd = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &tmpl.dialog, nullptr, FormProc,
                                           reinterpret_cast<LPARAM>(this));
    if (!hwnd) return false;
    for (HWND control : controls_) {
        if (!control) {  // a window without all its controls is no use
            const DWORD error = GetLastError();
            DestroyWindow(hwnd);
            hwnd_ = nullptr;
            SetLastError(error);
            return false;
        }
    }
    Form_Load();
    ShowWindow(hwnd, SW_SHOWNORMAL);
    SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(controls_[RowBanner]), TRUE);
    UpdateWindow(hwnd);
    return true;
}


void frmMain::HideWindow() {
    if (hwnd_) ShowWindow(hwnd_, SW_HIDE);
}

// In a silent run there is no bar, and the message goes to no window.
void frmMain::ShowProgress(int percent) {
    SendMessageW(controls_[RowProgress], PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

int frmMain::Ask(const WStr& text, unsigned style) {
    return static_cast<int>(SendMessageW(hwnd_, WM_ASK, reinterpret_cast<WPARAM>(&text), style));
}

void frmMain::ShowMessage(const char* text, unsigned style) {
    const WStr message(text);
    if (log_) log_->Write(Texts::LogMessage, message);
    if (hwnd_) Ask(message, style);
}
int frmMain::AskRecovery(const RunError& failure) {
    // Silent: the run has logged the failure with its step and entry, and
    // nobody is there to answer.
    if (!hwnd_) return Msg::Abort;
    const int answer = Ask(BuildRecoveryMessage(failure), Msg::Recovery);
    if (answer == Msg::Ignore) ignored_ = true;
    return answer;
}
// The program ends on the window's thread, as it does for "Beenden": the
// run's thread waits there until the process goes. (Ended from the run's
// thread, Wine on an emulator crashed while its process went.)
void frmMain::EndProgram(RunOutcome outcome) {
    const unsigned code = ExitCodeFor(outcome, ignored_);
    if (hwnd_) SendMessageW(hwnd_, WM_END, code, 0);
    end_.End(code, log_);
}

// ------------------------------------------------------- message loops

void frmMain::Deliver(MSG& msg) {
    if (hwnd_ && IsDialogMessageW(hwnd_, &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void frmMain::RunMessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) Deliver(msg);
    end_.End(ExitCode::EndedByUser, log_);
}
