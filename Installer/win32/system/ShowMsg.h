// The program's message boxes.
#pragma once

#include "common/MsgStyle.h"
#include "common/Str.h"

// Every message box of the program: the caption is always the application
// title, the style one of the values in Msg. Answers the button chosen.
int ShowMsg(const WStr& text, unsigned style);
