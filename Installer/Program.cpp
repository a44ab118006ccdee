// Start-up: the process entry and Main. Where to start reading.
//
// The program's state lives in one object here, from start-up to the end of
// the program: the installation (install/Installation.h), which holds the
// opened setup archive, the decompressor and the output file, and the setup
// window. The window gets the archive's header and, for "Installieren", the
// installation, which it hands itself when it starts the run.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "archive/SetupArchive.h"
#include "common/MsgStyle.h"
#include "common/Texts.h"
#include "install/Installation.h"
#include "system/EndProgram.h"
#include "system/FileSystem.h"
#include "system/ShowMsg.h"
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

class Program final {
public:
    Program() : window_(installation_.Archive().Header(), installation_) {}

    // Common controls, the setup archive, the window. Returns only with the
    // window on screen.
    void Main();
    [[noreturn]] void RunMessageLoop() { window_.RunMessageLoop(); }

private:
    Installation installation_;
    frmMain window_;
};

void Program::Main() {
    // The program's own file first, before anything else can take time: it
    // is held from here on, so that no one can rename, replace or change it,
    // and it must be the file the system loaded the program from. The setup
    // the user started (the one its signature and the elevation prompt
    // showed) is the only one installed; a file put in its place as the
    // process started is refused as a damaged setup.
    SetupCheck check;
    RunError err = installation_.Archive().OpenSetupArchive(ArchivePathFor(GetProgramFilePath()), check);
    if (err.failed()) ReportUntrappedError(err);
    if (!check.Usable() || !installation_.Archive().IsThisProgramsFile()) {
        // Damaged records or a checksum that disagrees: the one failure of
        // the archive with a message of its own; the window is never shown.
        ShowMsg(Texts::SetupDamaged, Msg::Warning);
        EndProgram();
    }

    InitCommonControls();
    // The folder dialog's new style needs a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    if (!window_.Show()) ReportUntrappedError(SystemError(GetLastError(), Texts::SourceWindow));
}
}  // namespace

// The process entry (the linker's -e): no C run-time starts before it and
// none ends after it (StubRuntime.cpp). The program takes nothing from the
// command line or the start-up information, and it ends only through
// EndProgram, never by returning from here.
extern "C" [[noreturn]] void StubEntry() {
    RestrictLibrarySearch();
    Program program;
    program.Main();
    program.RunMessageLoop();
}
