// What the registration component does when the setup registers it: it
// records the product so that the uninstaller can remove it later.
//
// Its own file holds, behind the PE image, the uninstall data that mksetup
// wrote (core/uninstall/UninstallData.h): the product's title, publisher and
// version, the uninstaller's bytes and every installed entry with its size
// and CRC-32. From that it makes, for the product's id
// ("Quarvel-" and the CRC-32 of title, "|" and the install folder in lower
// case, so that installing again into the same folder finds the same id):
// - the store, <Program Files>\Quarvel Uninstall\<id>\, a folder only
//   administrators may change, holding qvuninst.exe and uninstall.dat (the
//   data without the uninstaller), each written aside and put in place;
// - one count in SharedDLLs for every system-directory entry (zlib2.dll
//   never, which stays for good), taken once per id: an earlier uninstall.dat
//   of the id tells which were counted already;
// - the entry under ...\CurrentVersion\Uninstall\<id>, written last, that
//   Apps & Features lists.
#pragma once

#include <windows.h>

// The answer when the component's own file carries no intact uninstall data
// (cut short, changed, or a component built without it):
// HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT). Nothing has been written then.
constexpr HRESULT kUninstallDataDamaged = static_cast<HRESULT>(0x80070570);

// Records the product of the component loaded as `self`. S_OK, or the first
// failure: a system error as HRESULT_FROM_WIN32, memory as E_OUTOFMEMORY,
// one of the installer's own error numbers n as MAKE_HRESULT(SEVERITY_ERROR,
// FACILITY_ITF, n) (a link in the store's path is 30005: 0x80047535).
HRESULT RegisterProduct(HMODULE self);
