// GoogleTest copies every failure message to OutputDebugStringA. That call
// raises a debug-print exception, and under Wine on qemu-user raising it kills
// the test program at its first failed assertion, so the remaining tests never
// run and the failure details are lost. Linked into every Windows-side test
// program: this definition of the import slot takes precedence over
// kernel32's import library and turns the call into a no-op (the message has
// already gone to stdout).
#include <windows.h>

namespace {
void WINAPI QuietOutputDebugStringA(LPCSTR) {}
}  // namespace

extern "C" {
void(WINAPI* QvaOutputDebugStringAImport)(LPCSTR) __asm__("__imp__OutputDebugStringA@4") =
    QuietOutputDebugStringA;
}
