#include "EndProgram.h"

#include "common/ExitCode.h"
#include "common/Texts.h"
#include "system/CommandLine.h"
#include "system/ShowMsg.h"

void ProgramEnd::Hold(bool hold) {
    if (hold) WaitForSingleObject(guard_, INFINITE);
    else ReleaseMutex(guard_);
}

void ProgramEnd::KeepUntilEnd(HANDLE worker) {
    if (outlivingCount_ < sizeof outliving_ / sizeof *outliving_) outliving_[outlivingCount_++] = worker;
}

bool WaitAnswering(HANDLE h, DWORD until) {
    for (;;) {
        const LONG left = static_cast<LONG>(until - GetTickCount());
        if (left <= 0) return false;
        const DWORD woke = MsgWaitForMultipleObjects(1, &h, FALSE, static_cast<DWORD>(left), QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke != WAIT_OBJECT_0 + 1) return false;  // the limit passed, or the wait failed
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // handles the sent ones
    }
}

// The end holds the guard from here on: the run's thread, once it has let
// go, starts nothing more that must not be cut before the process goes.
void ProgramEnd::End(unsigned exitCode, RunLog* log) {
    ending_ = true;
    WaitAnswering(guard_, GetTickCount() + kWithoutLimit);
    const DWORD until = GetTickCount() + kRegistrationsAtEndMs;
    bool cut = false;
    for (unsigned i = 0; i < outlivingCount_; ++i) cut |= !WaitAnswering(outliving_[i], until);
    if (cut) {
        if (log) log->Write(Texts::LogRegistrationCut, WStr());
        if (exitCode == ExitCode::Installed) exitCode = ExitCode::RegistrationUnfinished;
    }
    EndProgram(exitCode, log);
}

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
