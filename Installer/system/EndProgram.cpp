/*
 * Ends the process: with exit code 0 directly or after a box showing an untrapped error's number
 * and description, or with exit code 7 after an out-of-memory box.
 */
#include "EndProgram.h"

#include <windows.h>

#include "../common/Texts.h"
#include "ShowMsg.h"

void EndProgram() { ExitProcess(0); }

void ReportUntrappedError(const RunError& err) {
    WStr m(Texts::UntrappedHead);
    m += WStr::FromInt(err.Number);
    m += Texts::UntrappedTail;
    m += err.Description;
    ShowMsg(m.c_str(), MB_ICONERROR | MB_OK);
    EndProgram();
}

void FatalOutOfMemory() {
    MessageBoxW(nullptr, Texts::ErrOutOfMemory, Texts::AppTitle, MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(7);
}
