// Start-up: the process entry and Main.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "archive/modFormat.h"
#include "common/Texts.h"
#include "system/EndProgram.h"
#include "system/SystemError.h"
#include "ui/frmMain.h"

namespace {
// Only the system directory is searched for libraries loaded later by name:
// a setup usually runs from a downloads folder, where anyone can drop a DLL
// named like one Windows would otherwise look for beside the program.
// Windows 7 without its update lacks the function, so it is looked up.
void RestrictLibrarySearch() {
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto fn = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (fn) fn(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L"");  // also takes the current directory out of the search
}

void Main() {
    InitCommonControls();
    // The folder dialog's new style needs a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    OpenSetupArchive();
    if (!frmMain_Show()) ReportUntrappedError(SystemError(GetLastError(), Texts::SourceWindow));
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    RestrictLibrarySearch();
    Main();
    RunMessageLoop();
    EndProgram();
}
