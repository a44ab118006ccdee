#include "EndProgram.h"

#include <windows.h>

#include "common/Texts.h"
#include "system/ShowMsg.h"

void EndProgram() { ExitProcess(0); }

void ReportUntrappedError(const RunError& err) {
    WStr m(Texts::UntrappedHead);
    m += WStr::FromInt(err.Number);
    m += Texts::UntrappedTail;
    m += err.Description;
    ShowMsg(m, MB_ICONERROR | MB_OK);
    EndProgram();
}

// Without memory for a string: the texts are widened on the stack.
void FatalOutOfMemory() {
    wchar_t text[64], caption[16];
    Utf8ToWide(Texts::ErrOutOfMemory, text);
    Utf8ToWide(Texts::AppTitle, caption);
    MessageBoxW(nullptr, text, caption, MB_ICONERROR | MB_TASKMODAL);
    ExitProcess(7);
}
