// The mouse on the title bar: caption-point (where a user grabs the window
// to drag it) and drag-caption.
#pragma once

#include <windows.h>

#include "Commands.h"
#include "Target.h"

class MouseCommands : CommandGroup {
public:
    explicit MouseCommands(Target& target) : target_(target) {}

    void AddTo(CommandTable& table);

private:
    bool CaptionPoint(POINT& pt, DWORD_PTR& hit, Json& j);
    bool CaptionPointCmd(const Args& a, Json& j);
    bool DragCaptionCmd(const Args& a, Json& j);

    Target& target_;
};
