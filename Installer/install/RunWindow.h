// What the installation run needs of the setup window. The window implements
// it; the run knows nothing else of the window.
#pragma once

#include "../common/Str.h"

class RunWindow {
public:
    // The text of the path box txtPfad, as the user left it.
    virtual WStr PathText() = 0;
    // Lets pending window events run: handles every queued message, then
    // returns.
    virtual void DoEvents() = 0;
    virtual void Hide() = 0;

protected:
    ~RunWindow() = default;
};
