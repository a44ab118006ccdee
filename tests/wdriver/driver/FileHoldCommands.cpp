#include "FileHoldCommands.h"

#include <utility>

namespace {

std::wstring HoldKey(const std::wstring& path) {
    wchar_t full[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
    std::wstring k = n ? std::wstring(full, n) : path;
    CharLowerBuffW(&k[0], (DWORD)k.size());
    return k;
}

}  // namespace

void FileHoldCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"hold-file", &FileHoldCommands::HoldFileCmd},
        {L"release-file", &FileHoldCommands::ReleaseFileCmd},
    });
}

void FileHoldCommands::Finish() {
    for (auto& h : holds_)
        if (h.second->ms == 0) SetEvent(h.second->release);
    for (auto& h : holds_) EndHold(*h.second, false);
    holds_.clear();
}

DWORD WINAPI FileHoldCommands::HoldThread(LPVOID p) {
    Hold* h = (Hold*)p;
    WaitForSingleObject(h->release, h->ms ? h->ms : INFINITE);
    CloseHandle(h->file);
    h->file = INVALID_HANDLE_VALUE;
    return 0;
}

// Waits for the hold's thread to close the file; the caller then drops the
// hold.
void FileHoldCommands::EndHold(Hold& h, bool early) {
    if (early) SetEvent(h.release);
    WaitForSingleObject(h.thread, INFINITE);
    CloseHandle(h.thread);
    CloseHandle(h.release);
}

bool FileHoldCommands::HoldFileCmd(const Args& a, Json& j) {
    long long ms;
    const char* usage = "hold-file <path> <ms (0: until released)> [create|in-use]";
    if (a.size() < 2 || a.size() > 3 || !ParseNumber(a[1], ms) || ms < 0) return Usage(j, usage);
    bool create = a.size() == 3 && a[2] == L"create";
    // As a program that uses the file holds it (a library it has loaded):
    // others may read it, and so load it, but not write, rename or delete it.
    bool inUse = a.size() == 3 && a[2] == L"in-use";
    if (a.size() == 3 && !create && !inUse) return Usage(j, usage);
    std::wstring key = HoldKey(a[0]);
    if (holds_.count(key)) return Fail(j, "already-held");
    // Otherwise no sharing at all: every other open of the file fails with
    // a sharing violation until the hold ends.
    HANDLE f = CreateFileW(a[0].c_str(), GENERIC_READ, inUse ? FILE_SHARE_READ : 0, nullptr,
                           create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        j.Field("win32_error", (unsigned long)GetLastError());
        return Fail(j, "open-failed");
    }
    j.Field("created", create && GetLastError() != ERROR_ALREADY_EXISTS);
    std::unique_ptr<Hold> h(new Hold);
    h->file = f;
    h->ms = (DWORD)ms;
    h->release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    h->thread = CreateThread(nullptr, 0, HoldThread, h.get(), 0, nullptr);
    holds_[key] = std::move(h);
    return true;
}

bool FileHoldCommands::ReleaseFileCmd(const Args& a, Json& j) {
    if (a.size() != 1) return Usage(j, "release-file <path>");
    auto it = holds_.find(HoldKey(a[0]));
    if (it == holds_.end()) return Fail(j, "not-held");
    bool expired = WaitForSingleObject(it->second->thread, 0) == WAIT_OBJECT_0;
    j.Field("had_expired", expired);
    EndHold(*it->second, true);
    holds_.erase(it);
    return true;
}
