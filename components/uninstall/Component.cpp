// qvuninst.dll, the registration component: the setup writes it first and
// offers it to self-registration like every other library it installs;
// DllRegisterServer then records the product for its removal (Registration.h).
#include <windows.h>

#include "Registration.h"

namespace {
HMODULE self;
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return RegisterProduct(self); }
