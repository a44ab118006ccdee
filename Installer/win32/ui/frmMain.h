// The setup window frmMain: title banner, two explanatory texts, the
// installation path with its "..." button, and the buttons "Beenden" and
// "Installieren".
#pragma once

#include <windows.h>

#include "archive/ArchiveFormat.h"
#include "common/Str.h"
#include "install/RunRoles.h"
#include "system/EndProgram.h"
#include "system/Win32Handles.h"

class frmMain final : public RunUser {
public:
    // `header` fills the window when it loads; "Installieren" and Enter start
    // a run through `installation`; the program ends through `end`. All
    // three must outlive the window.
    frmMain(const ArchiveHeader& header, RunStarter& installation, ProgramEnd& end);
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;
    // Destroys the window and the banner's class; the members free the
    // fonts, the brush, the pictures and the icons after them.
    ~frmMain();

    // The path the window opens with (the setup's default, or the command
    // line's /D=), and where its messages and the program's end are written
    // down (none: not). Before Show, or before a silent run.
    void Prepare(const WStr& path, RunLog* log) {
        path_ = path;
        log_ = log;
    }

    // Creates and shows the window, modeless and centred on the screen.
    // Creating it loads it first: the controls are built and Form_Load fills
    // the caption, the banner and the path before the window becomes
    // visible. False when the window cannot be created (GetLastError tells
    // why).
    bool Show();

    // Runs the message loop until the program ends.
    [[noreturn]] void RunMessageLoop();

    // The window as the user of the installation run: the path box txtPfad,
    // the progress bar, hiding it at the end, the run's messages and
    // recovery dialog, and the end of the program. The run started by
    // "Installieren" calls these on a thread of its own while the window's
    // thread goes on answering its messages; the messages and the recovery
    // dialog are shown by the window's thread. A run while the window is not
    // shown is a silent one (/S): the path is the one prepared, messages go
    // to the log only, and every failure ends the run as Abort would.
    // The path as the box held it at the click on "Installieren", read on
    // the window's thread then: what is typed later changes nothing.
    WStr PathText() override { return path_; }
    // Nothing: the window's own thread answers its events all through a run.
    void DoEvents() override {}
    void ShowProgress(int percent) override;
    void HideWindow() override;
    void ShowMessage(const char* text, unsigned style) override;
    void HoldEnd(bool hold) override { end_.Hold(hold); }
    int AskRecovery(const RunError& failure) override;
    [[noreturn]] void EndProgram(RunOutcome outcome) override;

    // The window's controls, each named by its row of the control table,
    // in the order of creation, and the window's fonts (frmMain.cpp).
    enum Row : unsigned char {
        RowSearch, RowPfad, RowEnd, RowNext, RowBanner, RowTitle, RowIcon, RowL3, RowL2, RowL1, RowLine, RowProgress,
        RowCount
    };
    enum Font : unsigned char { WindowFont, TitleFont, BoldFont, FontCount };
    struct ControlDef;
    static const ControlDef Controls[RowCount];

private:
    static INT_PTR CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK BannerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static frmMain* FromDialog(HWND dialog);
    static DWORD WINAPI RunInBackground(void* form);

    // Event handlers.
    void Form_Load();
    void CmdSearch_Click();
    void CmdEnd_Click();
    void CmdNext_Click();
    void RunEnded();

    BOOL OnInitDialog(HWND hwnd);
    void OnCommand(int id, int code, HWND control);
    void OnWindowPosChanging(HWND hwnd, WINDOWPOS* pos);

    // Building.
    int TwipsToX(int twips) const;
    int TwipsToY(int twips) const;
    HFONT MakeFont(int hundredthsOfPoint, int weight) const;
    HWND CreateControl(int index, HWND parent, HINSTANCE instance);
    void StackByTabIndex();
    void SetWindowIcons(HWND hwnd, HINSTANCE instance);
    void PlaceWindow(HWND hwnd);

    // The default button follows the focus.
    bool IsPushButton(HWND hwnd) const;
    void FollowFocus(HWND focused);

    void Deliver(MSG& msg);
    // A message box shown by the window's thread, whichever thread asks.
    int Ask(const WStr& text, unsigned style);

    const ArchiveHeader& header_;
    RunStarter& installation_;
    ProgramEnd& end_;
    HWND hwnd_ = nullptr;
    HWND controls_[RowCount] = {};
    UniqueGdiObject fonts_[FontCount];
    UniqueGdiObject bannerBrush_;
    UniqueGdiObject pictures_[RowCount];  // the bitmaps the picture controls show
    UniqueIcon icons_[2];                 // small and big
    int dpiX_ = 96, dpiY_ = 96;
    bool placed_ = false;  // from here on the window keeps its place
    bool running_ = false;  // a run started by "Installieren" is in progress
    bool ignored_ = false;  // the user answered Ignore in the run
    RunLog* log_ = nullptr;
    WStr path_;  // the path box's text: prepared, then as it was at the click
    RECT place_ = {};
};
