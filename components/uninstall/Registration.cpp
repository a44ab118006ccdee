#include "Registration.h"

#include <shlobj.h>

#include "archive/Crc32.h"
#include "common/RunError.h"
#include "common/Str.h"
#include "common/Texts.h"
#include "system/FileSystem.h"
#include "system/HeldFolders.h"
#include "system/OutputFile.h"
#include "system/PathRules.h"
#include "system/Win32Handles.h"
#include "uninstall/UninstallData.h"

namespace {

// Written by the 32-bit component without KEY_WOW64_64KEY: on a 64-bit
// Windows both land in the registry's 32-bit view, where Apps & Features
// lists the programs of 32-bit setups.
constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr wchar_t kSharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr wchar_t kStoreFolder[] = L"Quarvel Uninstall\\";
constexpr wchar_t kUninstallerName[] = L"qvuninst.exe";
constexpr wchar_t kDataName[] = L"uninstall.dat";
constexpr wchar_t kNeverCounted[] = L"zlib2.dll";  // every Quarvel setup's; it stays when products go

// The component's file and an earlier uninstall.dat are read whole. Either
// is a few hundred kilobytes; a file beyond this is no component of ours.
constexpr size_t kMaxReadSize = 128u << 20;

HRESULT FromSystem(DWORD error) { return error ? HRESULT_FROM_WIN32(error) : E_FAIL; }
HRESULT FromLastError() { return FromSystem(GetLastError()); }

HRESULT FromRunError(const RunError& e) {
    if (e.ok()) return S_OK;
    if (e.Kind == ErrorKind::System) return FromSystem(static_cast<DWORD>(e.Number));
    if (e.Is(ErrNo::OutOfMemory)) return E_OUTOFMEMORY;
    return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, static_cast<unsigned>(e.Number) & 0xFFFF);
}

// The path of the module `m` as the system loaded it, of any length; ""
// when the system cannot tell it. (GetProgramFilePath answers the program's
// own, the setup's.)
WStr ModulePath(HMODULE m) {
    for (DWORD size = MAX_PATH; size <= 0x10000; size *= 2) {
        WStr path;
        const DWORD n = GetModuleFileNameW(m, path.Reserve(size), size);
        if (n == 0) return WStr();
        if (n < size) {
            path.Truncate(n);
            // Loaded through a "\\?\C:\..." path, the folder is still named
            // as the user knows it.
            if (n > 6 && path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\' && path[5] == L':')
                return WStr(path.c_str() + 4, n - 4);
            return path;
        }
    }
    return WStr();
}

// The folder of `path`, with its final backslash.
WStr FolderOf(const WStr& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') --end;
    return WStr(path.c_str(), end);
}

// Reads all of the open file `h`, which must be no larger than kMaxReadSize.
HRESULT ReadWhole(HANDLE h, Bytes& out) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) return FromLastError();
    if (size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > kMaxReadSize) return kUninstallDataDamaged;
    const size_t n = static_cast<size_t>(size.QuadPart);
    if (!out.Resize(n)) return E_OUTOFMEMORY;
    for (size_t at = 0; at < n;) {
        DWORD got = 0;
        if (!ReadFile(h, out.data() + at, static_cast<DWORD>(n - at), &got, nullptr)) return FromLastError();
        if (got == 0) return kUninstallDataDamaged;  // shorter than it said
        at += got;
    }
    return S_OK;
}

// The uninstall data behind the component's own image. The setup holds the
// file against change from its check until it ends, so what is read here
// is what it packed.
HRESULT ReadOwnData(const WStr& path, UninstallData& data) {
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return FromLastError();
    Bytes bytes;
    const HRESULT hr = ReadWhole(file.get(), bytes);
    if (FAILED(hr)) return hr;
    size_t at = 0, length = 0;
    if (!FindUninstallOverlay(bytes.data(), bytes.size(), at, length)) return kUninstallDataDamaged;
    return ParseUninstallData(bytes.data() + at, length, data) ? S_OK : kUninstallDataDamaged;
}

// "Quarvel-" and the CRC-32, as eight upper-case hex digits, of the
// UTF-16LE units of title, "|" and the install folder in lower case (the
// invariant culture's, the same on every machine). The folder is compared
// as Windows compares paths, letter case aside; the title exactly, so that
// two products in one folder stay apart.
HRESULT ProductId(const WStr& title, const WStr& location, WStr& id) {
    WStr text = title;
    text += L'|';
    const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, location.c_str(), (int)location.size(),
                                nullptr, 0, nullptr, nullptr, 0);
    if (n <= 0 && !location.empty()) return FromLastError();
    WStr lower;
    if (n > 0) {
        const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, location.c_str(), (int)location.size(),
                                    lower.Reserve((size_t)n), n, nullptr, nullptr, 0);
        if (m <= 0) return FromLastError();
        lower.Truncate((size_t)m);
    }
    text += lower;
    const uint32_t crc = ContinueCrc32(0, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() * sizeof(wchar_t));
    id = L"Quarvel-";
    for (int shift = 28; shift >= 0; shift -= 4) id += L"0123456789ABCDEF"[(crc >> shift) & 0xF];
    return S_OK;
}

// The Program Files folder of this 32-bit process, without final backslash
// (on a 64-bit Windows "C:\Program Files (x86)"); "" when the system cannot
// tell it.
WStr ProgramFilesFolder() {
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path))) return WStr();
    return WStr(path);
}

// The uninstall data that an earlier registration of this id left in the
// store, read through the store's held folders and only from a plain file
// at its place. False when there is none that can be read and parsed: the
// counts are then taken as not yet taken (a library counted twice stays
// when it could go; one counted too few times would go while it is used).
bool ReadEarlierData(const WStr& programFiles, const WStr& storeName, UninstallData& earlier) {
    HeldFolders folders;
    if (folders.Enter(programFiles, storeName + kDataName, Texts::SourceInstallation).failed()) return false;
    UniqueFile file(CreateFileW(folders.Resolve(kDataName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file || !IsPlainAt(file.get(), folders.Expected(kDataName))) return false;
    Bytes bytes;
    return SUCCEEDED(ReadWhole(file.get(), bytes)) && ParseUninstallData(bytes.data(), bytes.size(), earlier);
}

// Writes `name` (below `dir`) whole, aside and put in place when complete,
// through folders held from `dir` down and made where missing.
HRESULT WriteStoreFile(OutputFile& out, const WStr& dir, const WStr& name, const Bytes& bytes) {
    RunError e = out.OpenOutput(dir, name);
    if (e.ok()) e = out.WriteOutput(bytes);
    if (e.ok()) e = out.CloseOutput();
    if (e.failed()) out.DiscardOutput();
    return FromRunError(e);
}

// Whether one of `data`'s first `count` entries goes to the system directory
// under `name`.
bool ListsSystemEntry(const UninstallData& data, size_t count, const WStr& name) {
    for (size_t i = 0; i < count; ++i)
        if (data.Entry(i).toSystemDir && SameName(data.EntryName(i), name)) return true;
    return false;
}

// The count of the value `name` under `key`: 0 when there is none or it is
// no number.
HRESULT ReadCount(HKEY key, const WStr& name, DWORD& count) {
    uint32_t words[2] = {0, 0};
    DWORD type = 0, size = sizeof words;
    const LONG r = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(words), &size);
    count = 0;
    if (r == ERROR_FILE_NOT_FOUND || r == ERROR_MORE_DATA) return S_OK;
    if (r != ERROR_SUCCESS) return FromSystem(static_cast<DWORD>(r));
    if (type == REG_DWORD && size == 4) count = words[0];
    // Some setups keep the count as a 64-bit number.
    if (type == REG_QWORD && size == 8) count = words[1] ? 0xFFFFFFFFu : words[0];
    return S_OK;
}

// One count more in SharedDLLs for each system-directory entry that no
// earlier registration of this id counted.
HRESULT CountSharedLibraries(const UninstallData& data, const UninstallData* earlier) {
    const WStr systemDir = GetSystemDir();
    if (systemDir.empty()) return FromLastError();
    UniqueRegistryKey key;
    HKEY h = nullptr;
    const LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                   nullptr, &h, nullptr);
    if (r != ERROR_SUCCESS) return FromSystem(static_cast<DWORD>(r));
    key.reset(h);
    for (size_t i = 0; i < data.EntryCount(); ++i) {
        if (!data.Entry(i).toSystemDir) continue;
        const WStr name = data.EntryName(i);
        // A name that would leave the system directory names no file of it.
        if (SameName(name, kNeverCounted) || !IsContainedRelativeName(name)) continue;
        if (ListsSystemEntry(data, i, name) || (earlier && ListsSystemEntry(*earlier, earlier->EntryCount(), name)))
            continue;
        WStr value = systemDir;
        value += L'\\';
        value += name;
        DWORD count = 0;
        HRESULT hr = ReadCount(key.get(), value, count);
        if (FAILED(hr)) return hr;
        if (count != 0xFFFFFFFFu) ++count;
        const LONG w = RegSetValueExW(key.get(), value.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                                      sizeof count);
        if (w != ERROR_SUCCESS) return FromSystem(static_cast<DWORD>(w));
    }
    return S_OK;
}

LONG SetText(HKEY key, const wchar_t* name, const WStr& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// A text that is left out when empty: one an earlier registration wrote
// goes.
LONG SetTextOrNone(HKEY key, const wchar_t* name, const WStr& text) {
    if (!text.empty()) return SetText(key, name, text);
    const LONG r = RegDeleteValueW(key, name);
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

LONG SetNumber(HKEY key, const wchar_t* name, DWORD number) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

// The Uninstall entry of `id`, made or brought up to date. A key this call
// made goes again when one of its values cannot be written, so that no
// half entry stays.
HRESULT WriteUninstallEntry(const WStr& id, const UninstallData& data, const WStr& location, const WStr& store) {
    const WStr keyPath = WStr(kUninstallKey) + id;
    HKEY h = nullptr;
    DWORD disposition = 0;
    LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                             nullptr, &h, &disposition);
    if (r != ERROR_SUCCESS) return FromSystem(static_cast<DWORD>(r));
    UniqueRegistryKey key(h);
    WStr uninstaller = L"\"";
    uninstaller += store;
    uninstaller += kUninstallerName;
    uninstaller += L'"';
    r = SetText(h, L"DisplayName", data.Title);
    if (r == ERROR_SUCCESS) r = SetTextOrNone(h, L"DisplayVersion", data.ProductVersion);
    if (r == ERROR_SUCCESS) r = SetTextOrNone(h, L"Publisher", data.Publisher);
    if (r == ERROR_SUCCESS) r = SetText(h, L"InstallLocation", location);
    if (r == ERROR_SUCCESS) r = SetText(h, L"DisplayIcon", uninstaller + L",0");
    if (r == ERROR_SUCCESS) r = SetNumber(h, L"EstimatedSize", data.EstimatedKiB());
    if (r == ERROR_SUCCESS) r = SetNumber(h, L"NoModify", 1);
    if (r == ERROR_SUCCESS) r = SetNumber(h, L"NoRepair", 1);
    if (r == ERROR_SUCCESS) r = SetText(h, L"UninstallString", uninstaller);
    if (r == ERROR_SUCCESS) r = SetText(h, L"QuietUninstallString", uninstaller + L" /S");
    if (r == ERROR_SUCCESS) return S_OK;
    key.reset();
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyPath.c_str());
    return FromSystem(static_cast<DWORD>(r));
}

}  // namespace

HRESULT RegisterProduct(HMODULE self) {
    const WStr path = ModulePath(self);
    if (path.empty()) return FromLastError();
    UninstallData data;
    HRESULT hr = ReadOwnData(path, data);
    if (FAILED(hr)) return hr;

    const WStr location = FolderOf(path);
    WStr id;
    hr = ProductId(data.Title, location, id);
    if (FAILED(hr)) return hr;
    const WStr programFiles = ProgramFilesFolder();
    if (programFiles.empty()) return E_FAIL;
    const WStr dir = AddBackslash(programFiles);
    WStr storeName = kStoreFolder;  // below Program Files
    storeName += id;
    storeName += L'\\';

    UninstallData earlier;
    const bool hadEarlier = ReadEarlierData(dir, storeName, earlier);
    OutputFile out;
    hr = WriteStoreFile(out, dir, storeName + kUninstallerName, data.Uninstaller);
    // Counted before uninstall.dat records them: should the record fail, a
    // registration again counts them once more, never once less.
    if (SUCCEEDED(hr)) hr = CountSharedLibraries(data, hadEarlier ? &earlier : nullptr);
    if (FAILED(hr)) return hr;
    // A system-directory file that an earlier version of the product
    // counted and this one no longer installs stays in the record, so that
    // the product's uninstall still counts it down (and removes it, the
    // last product that counted it) rather than leave it counted for ever.
    for (size_t i = 0; hadEarlier && i < earlier.EntryCount(); ++i) {
        const UninstallEntry& e = earlier.Entry(i);
        const WStr name = earlier.EntryName(i);
        if (e.toSystemDir && !ListsSystemEntry(data, data.EntryCount(), name))
            data.AddEntry(true, name, e.size, e.crc32);
    }
    data.Uninstaller.Clear();  // the store keeps it as qvuninst.exe
    Bytes record;
    BuildUninstallData(data, record, false);
    hr = WriteStoreFile(out, dir, storeName + kDataName, record);
    if (FAILED(hr)) return hr;
    return WriteUninstallEntry(id, data, location, dir + storeName);
}
