// The driver's clock, and the one way it waits for something to happen in
// another program: look, and look again every 50 ms until the time is up.
#pragma once

#include <windows.h>

inline ULONGLONG Now() { return GetTickCount64(); }

// Calls `done` until it returns true (then true) or until `timeoutMs` have
// passed (then false). `done` runs at least once: a timeout of 0 is one look.
template <class Done>
bool WaitFor(ULONGLONG timeoutMs, Done done) {
    ULONGLONG deadline = Now() + timeoutMs;
    for (;;) {
        if (done()) return true;
        if (Now() >= deadline) return false;
        Sleep(50);
    }
}
