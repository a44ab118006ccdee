// The window the commands act on (the last one found or selected), and how
// a command's <target> word names a control in it.
#pragma once

#include <windows.h>

#include <string>

#include "Json.h"

class Target {
public:
    HWND Window() const { return window_; }
    void Select(HWND h) { window_ = h; }

    // False, with the failure answered, when no window was found yet or it
    // no longer exists.
    bool Need(Json& j) const;

    // <target>: #id, hwnd:<n>, <class>:<index>, text:<text>, @focus, @window,
    // or else the control's exact text (accelerator ampersands ignored).
    // False, with "no-control" answered, when nothing matches.
    bool Resolve(const std::wstring& target, HWND& out, Json& j) const;

    // Need, Resolve and the answer's "control" (PutControl): how every
    // command that acts on one control begins.
    bool NeedControl(const std::wstring& target, HWND& out, Json& j) const;

private:
    HWND window_ = nullptr;
};

// "control": the control a command acted on.
void PutControl(Json& j, HWND h);
