// How the inspector describes the drawing objects a window uses: fonts,
// icons (recognising the system's standard icons) and brushes. These
// handles mean something only inside their own process, which is why this
// runs in the hook.
#pragma once

#include <windows.h>

#include "Json.h"

// null without a font (the control never got WM_SETFONT)
void PutFont(Json& j, const char* key, HFONT f);
// Size and colour depth; with `identify`, also which standard icon it is.
void PutIcon(Json& j, const char* key, HICON icon, bool identify);
// A system colour (COLOR_xxx + 1) or a brush's style and colour.
void PutBrush(Json& j, const char* key, HBRUSH brush);
