// The program's message boxes.
#pragma once

// Every message box of the program: the caption is always the application
// title, the style one of the values in Msg (install/RunEngine.h). Answers
// the button chosen.
int ShowMsg(const wchar_t* text, unsigned style);
