#include "EndProgram.h"

#include <windows.h>

#include "common/ExitCode.h"
#include "common/Texts.h"
#include "system/CommandLine.h"
#include "system/ShowMsg.h"

void EndProgram(unsigned exitCode, RunLog* log) {
    if (log) log->Write(Texts::LogExitCode, WStr::FromInt(exitCode));
    ExitProcess(exitCode);
}

void ReportUntrappedError(const RunError& err, unsigned exitCode, bool silent, RunLog* log) {
    WStr m(Texts::UntrappedHead);
    m += WStr::FromInt(err.Number);
    m += Texts::UntrappedTail;
    m += err.Description;
    if (log) log->Write(Texts::LogMessage, m);
    if (!silent) ShowMsg(m, MB_ICONERROR | MB_OK);
    EndProgram(exitCode, log);
}

// Without memory for a string: the texts are widened on the stack, nothing
// is logged, and a silent run shows nothing.
void FatalOutOfMemory() {
    if (!CommandLineAsksSilence(GetCommandLineW())) {
        wchar_t text[64], caption[16];
        Utf8ToWide(Texts::ErrOutOfMemory, text);
        Utf8ToWide(Texts::AppTitle, caption);
        MessageBoxW(nullptr, text, caption, MB_ICONERROR | MB_TASKMODAL);
    }
    ExitProcess(ExitCode::StepFailed);
}
