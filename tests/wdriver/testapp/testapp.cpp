// A small window program that the driver's own checks run against: a fixed
// window with the kinds of controls a setup window has, message boxes with
// known texts, icons and buttons, and a file write that can meet a file in
// use. Every way out ends with its own exit code, so a check can tell which
// path the program took.
//
//   testapp.exe [fixed] [damaged] [title=<caption>]
//     fixed    the window refuses to be moved (it ignores SC_MOVE)
//     damaged  shows only a warning box, no window, like a broken setup
#include <windows.h>
#include <shellapi.h>

#include <string.h>
#include <wchar.h>

namespace {

enum : int {
    kIdPath = 100, kIdWrite = 101, kIdWarn = 102, kIdLabel = 200, kIdIcon = 201,
};
enum : int {  // exit codes
    kExitEnd = 10, kExitClosed = 11, kExitInstalled = 12, kExitAnswerBase = 20, kExitWriteAbort = 30,
    kExitDamaged = 7,
};

const wchar_t kClass[] = L"WdTestApp";
const wchar_t kAppTitle[] = L"Quarvel";
bool g_fixed = false;
HWND g_main;

void Quit(HWND h, int code) {
    DestroyWindow(h);
    PostQuitMessage(code);
}

// Writes "ok" to the file named in the path box; a file in use offers
// Abort/Retry/Ignore, as the setup does.
void WriteFileFromBox(HWND h) {
    wchar_t path[MAX_PATH];
    GetDlgItemTextW(h, kIdPath, path, MAX_PATH);
    for (;;) {
        HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) {
            DWORD n;
            WriteFile(f, "ok", 2, &n, nullptr);
            CloseHandle(f);
            SetDlgItemTextW(h, kIdPath, L"geschrieben");
            return;
        }
        wchar_t msg[128];
        wsprintfW(msg, L"Fehler %lu beim Schreiben", GetLastError());
        int answer = MessageBoxW(h, msg, kAppTitle, MB_ABORTRETRYIGNORE | MB_ICONWARNING);
        if (answer == IDABORT) { Quit(h, kExitWriteAbort); return; }
        if (answer == IDIGNORE) { SetDlgItemTextW(h, kIdPath, L"übersprungen"); return; }
    }
}

LRESULT CALLBACK WndProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case IDCANCEL: Quit(h, kExitEnd); return 0;
        case IDOK: {
            wchar_t path[MAX_PATH];
            GetDlgItemTextW(h, kIdPath, path, MAX_PATH);
            MessageBoxW(h, path, kAppTitle, MB_OK | MB_ICONINFORMATION);
            Quit(h, kExitInstalled);
            return 0;
        }
        case kIdWarn: {
            int answer = MessageBoxW(h, L"Zeile 1: \"Anführung\"\r\nZeile 2: äöüß",
                                     kAppTitle, MB_ABORTRETRYIGNORE | MB_ICONWARNING);
            Quit(h, kExitAnswerBase + answer);
            return 0;
        }
        case kIdWrite: WriteFileFromBox(h); return 0;
        }
        break;
    case WM_SYSCOMMAND:
        if (g_fixed && (w & 0xFFF0) == SC_MOVE) return 0;
        break;
    case WM_CLOSE: Quit(h, kExitClosed); return 0;
    }
    return DefWindowProcW(h, m, w, l);
}

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id,
           HFONT font) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                             (HMENU)(INT_PTR)id, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(c, WM_SETFONT, (WPARAM)font, FALSE);
    return c;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR cmdline, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const wchar_t* title = L"WD Testäpp";
    bool damaged = false;
    for (int i = 1; i < argc; ++i) {
        if (!wcscmp(argv[i], L"fixed")) g_fixed = true;
        else if (!wcscmp(argv[i], L"damaged")) damaged = true;
        else if (!wcsncmp(argv[i], L"title=", 6)) title = argv[i] + 6;
    }
    (void)cmdline;
    if (damaged) {
        MessageBoxW(nullptr, L"Dieses Setup ist beschädigt!", kAppTitle, MB_OK | MB_ICONWARNING);
        return kExitDamaged;
    }

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.lpszClassName = kClass;
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    RegisterClassExW(&wc);

    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT r = {0, 0, 413, 210};
    AdjustWindowRectEx(&r, style, FALSE, 0);
    HWND h = CreateWindowExW(0, kClass, title, style, 100, 80, r.right - r.left, r.bottom - r.top, nullptr,
                             nullptr, instance, nullptr);
    g_main = h;
    HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HFONT bold = CreateFontW(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    Child(h, L"Static", L"Installationspfad:", SS_LEFT, 7, 133, 106, 15, kIdLabel, bold);
    HWND icon = Child(h, L"Static", nullptr, SS_ICON, 370, 10, 32, 32, kIdIcon, font);
    SendMessageW(icon, STM_SETICON, (WPARAM)LoadIconW(nullptr, (LPCWSTR)IDI_INFORMATION), 0);
    HWND edit = Child(h, L"Edit", L"C:\\Programme\\Test", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 154, 365, 19,
                      kIdPath, font);
    Child(h, L"Button", L"...", WS_TABSTOP | BS_PUSHBUTTON, 378, 154, 29, 19, kIdWrite, font);
    Child(h, L"Button", L"&Warnen", WS_TABSTOP | BS_PUSHBUTTON, 7, 182, 92, 22, kIdWarn, font);
    Child(h, L"Button", L"Beenden", WS_TABSTOP | BS_PUSHBUTTON, 217, 182, 92, 22, IDCANCEL, font);
    Child(h, L"Button", L"Installieren", WS_TABSTOP | BS_DEFPUSHBUTTON, 315, 182, 92, 22, IDOK, font);
    SendMessageW(h, WM_SETICON, ICON_BIG,
                 (LPARAM)LoadImageW(nullptr, (LPCWSTR)IDI_APPLICATION, IMAGE_ICON, 32, 32, LR_SHARED));
    SendMessageW(h, WM_SETICON, ICON_SMALL,
                 (LPARAM)LoadImageW(nullptr, (LPCWSTR)IDI_APPLICATION, IMAGE_ICON, 16, 16, LR_SHARED));
    ShowWindow(h, SW_SHOW);
    SetFocus(edit);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(g_main, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return (int)msg.wParam;
}
