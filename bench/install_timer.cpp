// The installer's side of the installation benchmark: starts a setup, waits
// for its window, clicks "Installieren" and takes the time until the message
// "Installation abgeschlossen!" is on screen, then confirms it and waits for
// the setup to end. Reads the setup's memory counters from outside just
// before the click and at the message, so the setup carries no code for it.
//
//   install_timer.exe SETUP.exe "WINDOW CAPTION"
//
// Prints ms (click to message), the working set before the click and the
// peak working set at the message (bytes), and the setup's exit code.
#include <windows.h>
#include <psapi.h>

#include <stdio.h>

namespace {
constexpr DWORD kPollMs = 10;  // how often the message window is looked for

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart * 1000.0 / (double)f.QuadPart;
}

PROCESS_MEMORY_COUNTERS Memory(HANDLE process) {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(process, &pmc, sizeof(pmc));
    return pmc;
}

bool Ended(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// A top-level window of process `pid` with this class (or any) and caption.
// One look-up per candidate, so that frequent polling stays light.
HWND FindTopWindow(DWORD pid, const wchar_t* className, const wchar_t* caption) {
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, className, caption)) != nullptr;) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == pid && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

// The text of the message box's static control.
BOOL CALLBACK FindText(HWND child, LPARAM param) {
    wchar_t cls[16];
    if (GetClassNameW(child, cls, 16) && lstrcmpiW(cls, L"Static") == 0 &&
        GetWindowTextW(child, reinterpret_cast<wchar_t*>(param), 256) > 1)
        return FALSE;
    return TRUE;
}

int Fail(const char* what, HANDLE process) {
    fprintf(stderr, "install_timer: %s\n", what);
    if (process) TerminateProcess(process, 99);
    return 1;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fwprintf(stderr, L"usage: install_timer SETUP.exe \"WINDOW CAPTION\"\n");
        return 2;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return Fail("cannot start the setup", nullptr);

    HWND window = nullptr;
    for (double t = Now(); !window && Now() - t < 120000; Sleep(20)) {
        if (Ended(pi.hProcess)) return Fail("the setup ended before its window appeared", nullptr);
        window = FindTopWindow(pi.dwProcessId, nullptr, argv[2]);
    }
    if (!window) return Fail("no setup window", pi.hProcess);
    WaitForInputIdle(pi.hProcess, 30000);
    Sleep(300);  // the window's first paint settles
    const PROCESS_MEMORY_COUNTERS before = Memory(pi.hProcess);

    // What a click on "Installieren" sends to the window.
    const double start = Now();
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(window, IDOK));
    HWND message = nullptr;
    while (!message) {
        if (Ended(pi.hProcess)) return Fail("the setup ended without the completion message", nullptr);
        if (Now() - start > 900000) return Fail("no completion message", pi.hProcess);
        Sleep(kPollMs);
        message = FindTopWindow(pi.dwProcessId, L"#32770", L"Quarvel");
    }
    const double ms = Now() - start;
    const PROCESS_MEMORY_COUNTERS atEnd = Memory(pi.hProcess);
    // A recovery dialog carries the same caption; only the completion
    // message counts.
    wchar_t text[256] = L"";
    EnumChildWindows(message, FindText, reinterpret_cast<LPARAM>(text));
    if (lstrcmpW(text, L"Installation abgeschlossen!") != 0) {
        fwprintf(stderr, L"install_timer: unexpected message: %ls\n", text);
        return Fail("not the completion message", pi.hProcess);
    }

    PostMessageW(message, WM_COMMAND, IDOK, 0);
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) return Fail("the setup did not end", pi.hProcess);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    printf("ms=%.1f working_set_before=%lu peak_working_set=%lu exit=%lu\n", ms,
           (unsigned long)before.WorkingSetSize, (unsigned long)atEnd.PeakWorkingSetSize, (unsigned long)code);
    return 0;
}
