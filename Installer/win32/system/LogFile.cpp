#include "LogFile.h"

#include <stddef.h>
#include <string.h>

#include "system/HeldFolders.h"

// Opened as the installed files are: as itself, never what a link points
// to. An elevated setup writes its log where it is told, often a folder
// that every user can write in (C:\Windows\Temp): a link put there
// beforehand, in the file's place or in a folder's on the way, or a second
// hard link to another file, must not have it overwrite that file. So the
// file is opened without following a link, must be no link itself, must be
// what the system resolves to exactly its own path within its volume, and
// must have no other name; only then is it cut to nothing. Held from here
// on: others may read it, never write, rename or delete it. A file it made
// through a folder that is a link goes again.
bool LogFile::Open(const WStr& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    file_.reset(h);
    // "C:\Protokolle\setup.log" within its volume is "\Protokolle\setup.log",
    // "\\server\share\setup.log" is "\server\share\setup.log". A path that
    // the system would spell otherwise ("..", a short name) is refused too.
    // FILE_STANDARD_INFO as 32-bit words: its two sizes, then the number of
    // names (a stack frame aligned for 64-bit fields would cost code).
    DWORD standard[sizeof(FILE_STANDARD_INFO) / sizeof(DWORD)];
    static_assert(offsetof(FILE_STANDARD_INFO, NumberOfLinks) == 4 * sizeof(DWORD), "the number of names");
    if (!file_ || !IsPlainAt(h, WStr(path.c_str() + (path[0] == L'\\' ? 1 : 2))) ||
        !GetFileInformationByHandleEx(h, FileStandardInfo, standard, sizeof standard) || standard[4] != 1 ||
        !SetEndOfFile(h)) {
        file_.reset();
        if (made) DeleteFileW(path.c_str());
        return false;
    }
    Put("\xEF\xBB\xBF", 3);
    return true;
}

void LogFile::Put(const void* bytes, unsigned long n) {
    DWORD written;  // a log that cannot be written does not stop the run
    WriteFile(file_.get(), bytes, n, &written, nullptr);
}

// The label is the program's own UTF-8 text; the text is encoded here. A
// line that finds no memory for its bytes is left out.
void LogFile::Write(const char* label, const WStr& text) {
    Put(label, (unsigned long)strlen(label));
    Bytes b;
    const int n = (int)text.size();
    if (b.Resize(3 * text.size()))
        Put(b.data(), (unsigned long)WideCharToMultiByte(CP_UTF8, 0, text.c_str(), n, (char*)b.data(), 3 * n, nullptr,
                                                         nullptr));
    Put("\r\n", 2);
}
