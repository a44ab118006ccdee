/* The demo product's self-registering library. DllRegisterServer records
 * the library under HKEY_CURRENT_USER\Software\Quarvel Demo, the way a real
 * component would register its classes; DllUnregisterServer removes it. */
#include <windows.h>

static HMODULE g_self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) g_self = instance;
    return TRUE;
}

HRESULT __stdcall DllRegisterServer(void) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_self, path, MAX_PATH);
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Quarvel Demo", 0, NULL, 0, KEY_SET_VALUE, NULL, &key,
                        NULL) != ERROR_SUCCESS)
        return E_FAIL;
    LONG rc = RegSetValueExW(key, L"RegisteredLibrary", 0, REG_SZ, (const BYTE*)path, (n + 1) * sizeof(wchar_t));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT __stdcall DllUnregisterServer(void) {
    LONG rc = RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Quarvel Demo");
    return (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) ? S_OK : E_FAIL;
}
