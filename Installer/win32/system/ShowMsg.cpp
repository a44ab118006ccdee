#include "ShowMsg.h"

#include <windows.h>

#include "common/Texts.h"

int ShowMsg(const WStr& text, unsigned style) {
    // Owned by no window and task-modal, so it stays in front of the setup
    // window and blocks it, whichever part of the program shows it.
    return MessageBoxW(nullptr, text.c_str(), WStr(Texts::AppTitle).c_str(), style | MB_TASKMODAL | MB_SETFOREGROUND);
}
