#include "HeldFolders.h"

#include <stddef.h>

#include "common/Texts.h"
#include "system/SystemError.h"

namespace {
// The final path of an open folder ("\\\\?\\C:\\Ziel"), without final backslash;
// "" when the system cannot tell it.
WStr FinalPathOf(HANDLE h) {
    WStr path;
    DWORD room = MAX_PATH;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The answer is the length without terminator when the path fits,
        // else the room it needs with the terminator.
        const DWORD n = GetFinalPathNameByHandleW(h, path.Reserve(room), room + 1, FILE_NAME_NORMALIZED);
        if (n == 0) break;
        if (n <= room) {
            path.Truncate(path[n - 1] == L'\\' ? n - 1 : n);  // a drive's root: "\\\\?\\C:\\"
            return path;
        }
        room = n;
    }
    return WStr();
}

// Hold's answer for a folder that leads elsewhere than its path says.
constexpr DWORD kRedirected = ~(DWORD)0;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Where the folders of an entry name end: the length of "a\b\" in
// "a\b\c.txt", 0 for a name without folders.
size_t FoldersEnd(const WStr& name) {
    size_t end = name.size();
    while (end > 0 && !IsSeparator(name[end - 1])) --end;
    return end;
}
}  // namespace

bool ResolvedNameOf(HANDLE h, WStr& resolved) {
    Bytes info;
    DWORD size = 2 * MAX_PATH;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!info.Resize(offsetof(FILE_NAME_INFO, FileName) + size)) break;
        FILE_NAME_INFO* name = reinterpret_cast<FILE_NAME_INFO*>(info.data());
        if (GetFileInformationByHandleEx(h, FileNameInfo, name, (DWORD)info.size())) {
            size_t n = name->FileNameLength / sizeof(wchar_t);
            if (n > 0 && name->FileName[n - 1] == L'\\') --n;  // the volume's root: "\\"
            resolved = WStr(name->FileName, n);
            return true;
        }
        if (GetLastError() != ERROR_MORE_DATA) break;
        size = name->FileNameLength;
    }
    return false;
}

bool AttributesOf(HANDLE h, DWORD& attributes) {
    BasicInfoWords basic;
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, basic, sizeof basic)) return false;
    attributes = basic[kAttributesWord];
    return true;
}

bool IsPlainAt(HANDLE h, const WStr& expected, bool mayBeLink) {
    DWORD attributes;
    if (!mayBeLink && (!AttributesOf(h, attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    WStr resolved;
    return ResolvedNameOf(h, resolved) && CompareStringOrdinal(resolved.c_str(), (int)resolved.size(), expected.c_str(),
                                                     (int)expected.size(), TRUE) == CSTR_EQUAL;
}

RunError RedirectedPathError(const WStr& path, const char* label, const char* source) {
    RunError e = RunError::Make(ErrNo::PathRedirected, Texts::ErrPathRedirected, source);
    AppendFileName(e.Description, path, label);
    return e;
}

void HeldFolders::Release() {
    for (size_t at = 0; at < handles_.size(); at += sizeof(HANDLE)) CloseHandle(*(HANDLE*)(handles_.data() + at));
    handles_.Clear();
    key_ = WStr();
}

void HeldFolders::Pin() {
    if (handles_.size() != sizeof(HANDLE)) return;
    pinned_ = key_;
    pinnedNamed_ = named_;
    handles_.Clear();  // its handle stays open until the program ends
    key_ = WStr();
}

namespace {
WStr Joined(const WStr& folder, const wchar_t* leaf) {
    WStr path = folder;
    path += L'\\';
    path += leaf;
    return path;
}
}  // namespace

WStr HeldFolders::Resolve(const wchar_t* leaf) const { return Joined(resolved_, leaf); }
WStr HeldFolders::Expected(const wchar_t* leaf) const { return Joined(named_, leaf); }

// `path` is the directory as the user chose it (not `folder`): links and
// all, held against renaming and deleting, and resolved once. Or it is a
// folder of the entry's name below the deepest one held, `leaf`: made unless
// it is there, opened itself, and held, with writing denied too, only when
// it is a plain folder at exactly its place. 0, the system's error code, or
// kRedirected.
DWORD HeldFolders::Hold(const WStr& path, const wchar_t* leaf, bool folder) {
    // One that is there is opened below, whatever it is; one made here
    // through a folder that has become a link since goes again.
    const bool made = folder && CreateDirectoryW(path.c_str(), nullptr);
    HANDLE h = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           folder ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           folder ? FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT : FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    const size_t n = handles_.size();
    if (!handles_.Resize(n + sizeof h)) {
        CloseHandle(h);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    *(HANDLE*)(handles_.data() + n) = h;
    DWORD attributes;
    if (!AttributesOf(h, attributes)) return GetLastError();
    // A file of that name in the way.
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_ALREADY_EXISTS;
    if (folder) {
        WStr expected = Expected(leaf);
        if (!IsPlainAt(h, expected)) {
            if (made) {
                handles_.Resize(n);
                CloseHandle(h);
                RemoveDirectoryW(path.c_str());
            }
            return kRedirected;
        }
        named_ = static_cast<WStr&&>(expected);
        resolved_ = path;
        return 0;
    }
    // Files are made below the directory through its final path, which
    // spares them the classic path limit of the user's path; where the system
    // cannot tell it, through the user's path.
    if (!ResolvedNameOf(h, named_)) return GetLastError();
    if (path == pinned_ && !(named_ == pinnedNamed_)) return kRedirected;
    resolved_ = FinalPathOf(h);
    if (resolved_.empty()) resolved_ = WStr(path.c_str(), path.size() - (path.last() == L'\\' ? 1 : 0));
    return 0;
}

RunError HeldFolders::Enter(const WStr& dir, const WStr& name, const char* source) {
    const size_t foldersEnd = FoldersEnd(name);
    WStr key = dir;
    key.Append(name.c_str(), foldersEnd);
    if (!handles_.empty() && key == key_) return RunError::None();
    Release();
    DWORD error = Hold(dir, nullptr, false);
    size_t failed = dir.size();  // how much of `key` names the folder that failed
    for (size_t start = 0, i = 0; !error && i < foldersEnd; ++i) {
        if (!IsSeparator(name[i])) continue;
        const WStr leaf(name.c_str() + start, i - start);
        error = Hold(Resolve(leaf.c_str()), leaf.c_str(), true);
        failed = dir.size() + i;
        start = i + 1;
    }
    if (!error) {
        key_ = static_cast<WStr&&>(key);
        return RunError::None();
    }
    Release();
    // The folder by its path as `dir` and `name` spell it.
    const WStr shown(key.c_str(), failed);
    return error == kRedirected ? RedirectedPathError(shown, Texts::FolderLabel, source)
                                : SystemError(error, source, shown, Texts::FolderLabel);
}
