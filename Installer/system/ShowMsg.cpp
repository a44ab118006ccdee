#include "ShowMsg.h"

#include <windows.h>

#include "../common/Texts.h"

int ShowMsg(const wchar_t* text, unsigned style) {
    // Owned by no window and task-modal, so it stays in front of the setup
    // window and blocks it, whichever part of the program shows it.
    return MessageBoxW(nullptr, text, Texts::AppTitle, style | MB_TASKMODAL | MB_SETFOREGROUND);
}
