// The system menu as the program holds it, and as it will look when opened.
#pragma once

#include <windows.h>

#include "Json.h"

// "system_menu": the items, or null for a window without one.
void PutSystemMenu(Json& j, HWND h);
