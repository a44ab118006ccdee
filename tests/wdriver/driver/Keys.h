// Keys by name ("Esc", "Alt+F4", "0x1B") and the two ways the driver types
// them: real keyboard input, or key messages posted to a control.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct KeyStroke {
    WORD vk = 0;
    bool alt = false, ctrl = false, shift = false;
};

// A key name, a letter or digit, or a virtual-key code, after any of
// "Alt+", "Ctrl+" ("Control+"), "Shift+"; case does not matter.
bool ParseKey(const std::wstring& keys, KeyStroke& k);

// The SendInput sequence of one keystroke: modifiers down, the key down and
// up, modifiers up in reverse order.
std::vector<INPUT> KeyInputs(const KeyStroke& k);

// WM_KEYDOWN/WM_KEYUP (with Alt: WM_SYSKEYDOWN/WM_SYSKEYUP carrying the
// context bit) posted to `to`. Shift and Ctrl cannot be posted: the
// thread's key state would not change; the caller refuses them.
enum class Posted { Both, DownEndedWindow, Failed };
// A key that ends its window (Esc, Alt+F4) may take the window away on its
// key-down, before the key-up can be posted: that is the key's effect, not a
// failure to post it (DownEndedWindow).
Posted PostKey(HWND to, const KeyStroke& k);
