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
#include "common/ExitCode.h"
#include "common/MsgStyle.h"
#include "common/Texts.h"
#include "install/Installation.h"
#include "system/CommandLine.h"
#include "system/EndProgram.h"
#include "system/FileSystem.h"
#include "system/LoadLibraryQuietly.h"
#include "system/LogFile.h"
#include "system/ShowMsg.h"
#include "system/SystemError.h"
#include "ui/frmMain.h"

namespace {
// No constructor of its own, and built with `{}`: the whole object is then
// cleared in one go before its members are made, which spares the program
// the code to set each of their empty fields one by one.
class Program final {
public:
    // Common controls, the setup archive, the window. Returns only with the
    // window on screen.
    void Main();
    [[noreturn]] void RunMessageLoop() { window_.RunMessageLoop(); }

private:
    void ReadCommandLine();
    // A message of the start: in the log, and in a box unless silent.
    void Say(const WStr& text);
    [[noreturn]] void Report(const RunError& err, unsigned exitCode) {
        ReportUntrappedError(err, exitCode, line_.Silent, &log_);
    }

    Installation installation_;
    ProgramEnd end_;
    frmMain window_{installation_.Archive().Header(), installation_, end_};
    CommandLine line_;
    // Without /LOG= it has no file, and what is written to it goes nowhere.
    LogFile log_;
};

// The command line (system/CommandLine.h), before anything is shown: /S
// keeps every message box away from here on, /LOG= opens the log. A command
// line not understood, or a log that cannot be made as itself (LogFile.h),
// installs nothing.
void Program::ReadCommandLine() {
    WStr offending;
    const wchar_t* raw = GetCommandLineW();
    const bool understood = ParseCommandLine(raw, line_, offending);
    // A quote left open takes a /S behind it into its word: a line that is
    // refused is silent when its raw text asks for it anywhere.
    if (!understood && CommandLineAsksSilence(raw)) line_.Silent = true;
    if (!line_.LogPath.empty() && !log_.Open(line_.LogPath) && understood) offending = WStr(L"/LOG=") + line_.LogPath;
    if (!offending.empty()) {
        WStr m(Texts::CommandLineNotUnderstood);
        m += offending;
        Say(m);
        EndProgram(ExitCode::CommandLine, &log_);
    }
}

void Program::Say(const WStr& text) {
    log_.Write(Texts::LogMessage, text);
    if (!line_.Silent) ShowMsg(text, Msg::Warning);
}

void Program::Main() {
    // The command line first, so that a silent run shows nothing from here
    // on and the log is there for what follows. Then the program's own file,
    // before anything else can take time: it is held from here on, so that
    // no one can rename, replace or change it, and it must be the file the
    // system loaded the program from. The setup the user started (the one
    // its signature and the elevation prompt showed) is the only one
    // installed; a file put in its place as the process started is refused
    // as a damaged setup.
    end_.Prepare();
    ReadCommandLine();
    SetupArchive& archive = installation_.Archive();
    ArchiveCheck structure;
    RunError err = archive.OpenSetupArchive(ArchivePathFor(GetProgramFilePath()), structure);
    if (err.failed()) Report(err, ExitCode::Damaged);
    if (structure != ArchiveCheck::Ok || !archive.IsThisProgramsFile()) {
        // Damaged records: the one failure of the archive with a message of
        // its own; the window is never shown. A checksum that disagrees is
        // found behind the window, and said before the run starts.
        Say(Texts::SetupDamaged);
        EndProgram(ExitCode::Damaged, &log_);
    }
    log_.Write(Texts::LogSetup, archive.Header().Title);
    installation_.LogTo(&log_, &end_);
    window_.Prepare(line_.HasTarget ? line_.Target : archive.Header().TargetPath, &log_);
    if (line_.Silent) {
        // No window at all: the run goes from start to end by itself. Only
        // a path that is empty comes back.
        installation_.Run(window_);
        EndProgram(ExitCode::CommandLine, &log_);
    }

    InitCommonControls();
    // The folder dialog's new style needs a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (!window_.Show()) Report(LastSystemError(Texts::SourceWindow), ExitCode::StepFailed);
}
}  // namespace

// The process entry (the linker's -e): no C run-time starts before it and
// none ends after it (StubRuntime.cpp). The program reads its command line
// (Program::ReadCommandLine) and nothing of the start-up information, and it
// ends only through EndProgram, never by returning from here.
extern "C" [[noreturn]] void StubEntry() {
    RestrictLibrarySearch();
    Program program{};
    program.Main();
    program.RunMessageLoop();
}
