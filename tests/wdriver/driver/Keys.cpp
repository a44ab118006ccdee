/*
 * Turns key names into KeyStroke values, and a KeyStroke into either a SendInput sequence or a
 * pair of posted key messages. ParseKey sets the modifier flags and vk. KeyInputs and PostKey both
 * use MapVirtualKeyW and IsExtendedKey, so the scan code and extended flag match those of a
 * keyboard key.
 */
#include "Keys.h"

#include <wctype.h>

#include "CommandLine.h"
#include "Text.h"

namespace {

struct KeyName {
    const wchar_t* name;
    WORD vk;
};
// Looked up case-insensitively in order, and the first match wins; several names are aliases of
// the same code.
const KeyName kKeys[] = {
    {L"esc", VK_ESCAPE}, {L"escape", VK_ESCAPE}, {L"enter", VK_RETURN}, {L"return", VK_RETURN},
    {L"tab", VK_TAB},    {L"space", VK_SPACE},   {L"backspace", VK_BACK}, {L"delete", VK_DELETE},
    {L"del", VK_DELETE}, {L"insert", VK_INSERT}, {L"home", VK_HOME},     {L"end", VK_END},
    {L"left", VK_LEFT},  {L"right", VK_RIGHT},   {L"up", VK_UP},         {L"down", VK_DOWN},
    {L"pageup", VK_PRIOR}, {L"pagedown", VK_NEXT}, {L"f1", VK_F1}, {L"f2", VK_F2}, {L"f3", VK_F3},
    {L"f4", VK_F4},      {L"f5", VK_F5},         {L"f6", VK_F6},         {L"f7", VK_F7},
    {L"f8", VK_F8},      {L"f9", VK_F9},         {L"f10", VK_F10},       {L"f11", VK_F11},
    {L"f12", VK_F12},    {L"apps", VK_APPS},
};

// Without the extended flag, the system can take these navigation keys for their numeric-keypad
// counterparts.
bool IsExtendedKey(WORD vk) {
    switch (vk) {
    case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_APPS:
        return true;
    default:
        return false;
    }
}

void AddKey(std::vector<INPUT>& in, WORD vk, bool up) {
    INPUT i = {};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = vk;
    // KEYEVENTF_SCANCODE is not set, so wVk decides the key; the scan code is filled in as well
    // for programs that read it from lParam.
    i.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    i.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (IsExtendedKey(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    in.push_back(i);
}

}  // namespace

// k is never reset, so flags add to whatever the caller passed in. Example: "Ctrl+Shift+F5" splits
// into the parts "Ctrl" and "Shift", which set ctrl and shift, and "F5" gives VK_F5. Any other
// part before a "+" fails the parse.
bool ParseKey(const std::wstring& keys, KeyStroke& k) {
    size_t start = 0;
    std::wstring last;
    for (;;) {
        size_t plus = keys.find(L'+', start);
        // A trailing "+" is the key itself ("Shift++" is not supported).
        std::wstring part = keys.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start);
        if (plus == std::wstring::npos) { last = part; break; }
        if (SameNoCase(part, L"alt")) k.alt = true;
        else if (SameNoCase(part, L"ctrl") || SameNoCase(part, L"control")) k.ctrl = true;
        else if (SameNoCase(part, L"shift")) k.shift = true;
        else return false;
        start = plus + 1;
    }
    for (const KeyName& n : kKeys)
        if (SameNoCase(last, n.name)) { k.vk = n.vk; return true; }
    // A letter's or digit's code is its upper-case character: "a" gives 0x41.
    if (last.size() == 1 && iswalnum(last[0])) { k.vk = (WORD)towupper(last[0]); return true; }
    long long v;
    // Any number from 1 to 255 is taken as the virtual-key code itself.
    if (ParseNumber(last, v) && v > 0 && v < 256) { k.vk = (WORD)v; return true; }
    return false;
}

// Example: Ctrl+Alt+X gives six inputs: Ctrl down, Alt down, X down, X up, Alt up, Ctrl up.
std::vector<INPUT> KeyInputs(const KeyStroke& k) {
    std::vector<INPUT> in;
    if (k.ctrl) AddKey(in, VK_CONTROL, false);
    if (k.shift) AddKey(in, VK_SHIFT, false);
    if (k.alt) AddKey(in, VK_MENU, false);
    AddKey(in, k.vk, false);
    AddKey(in, k.vk, true);
    if (k.alt) AddKey(in, VK_MENU, true);
    if (k.shift) AddKey(in, VK_SHIFT, true);
    if (k.ctrl) AddKey(in, VK_CONTROL, true);
    return in;
}

Posted PostKey(HWND to, const KeyStroke& k) {
    UINT scan = MapVirtualKeyW(k.vk, MAPVK_VK_TO_VSC);
    // lParam: a repeat count of 1 in the low word, the scan code in bits 16 to 23, bit 24 for
    // extended keys and bit 29, the context bit, for Alt. With scan code s this is 1 | s << 16.
    LPARAM down = 1 | (LPARAM)scan << 16 | (IsExtendedKey(k.vk) ? 1 << 24 : 0) | (k.alt ? 1 << 29 : 0);
    // Bit 30 (the key was down before) and bit 31 (being released) mark the key-up; for the value
    // above this adds 0xC0000000.
    LPARAM up = down | 1u << 30 | 1u << 31;
    UINT msgDown = k.alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    UINT msgUp = k.alt ? WM_SYSKEYUP : WM_KEYUP;
    if (!PostMessageW(to, msgDown, k.vk, down)) return Posted::Failed;
    if (PostMessageW(to, msgUp, k.vk, up)) return Posted::Both;
    // Only the key-up failed. If the window no longer exists, the key-down is taken to have closed
    // it.
    return IsWindow(to) ? Posted::Failed : Posted::DownEndedWindow;
}
