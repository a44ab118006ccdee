/*
 * Implements the driver's end of the inspection channel. Init loads the hook library and maps a
 * named shared block; Ask hooks the window's thread for a single SendMessageTimeout of the
 * registered message and copies the report out of the block. WaitUntilTaken repeats Ask with the
 * input-queue kind until the report says nothing is pending. If Init fails before the view is
 * mapped, channel_ stays null and every Ask answers inspector-unavailable.
 */
#include "HookChannel.h"

#include "Waiting.h"

HookChannel::~HookChannel() {
    if (channel_) UnmapViewOfFile(channel_);
    if (mapping_) CloseHandle(mapping_);
    if (module_) FreeLibrary(module_);
}

bool HookChannel::Init(std::string& error) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dll(path, n);
    // With no slash in the path, find_last_of gives npos, and npos + 1 wraps to 0, so only the
    // bare library name is loaded.
    size_t slash = dll.find_last_of(L"\\/");
    dll = dll.substr(0, slash + 1) + L"wdhook.dll";
    module_ = LoadLibraryW(dll.c_str());
    if (!module_) { error = "cannot load wdhook.dll next to wdriver.exe"; return false; }
    proc_ = (HOOKPROC)(void*)GetProcAddress(module_, WD_HOOK_EXPORT);
    if (!proc_) { error = "wdhook.dll lacks its hook procedure"; return false; }
    message_ = RegisterWindowMessageW(WD_INSPECT_MESSAGE);
    wchar_t name[64];
    WdChannelName(GetCurrentProcessId(), name);
    // The block's name comes from the driver's own process id, and Ask sends that same id as the
    // message's wParam.
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, WdChannelSize, name);
    if (!mapping_) { error = "cannot create the shared channel"; return false; }
    channel_ = (WdChannel*)MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, WdChannelSize);
    if (!channel_) { error = "cannot map the shared channel"; return false; }
    return true;
}

bool HookChannel::Ask(HWND window, WdKind kind, HWND target, DWORD timeout, std::string& report, std::string& error) {
    if (!channel_) { error = "inspector-unavailable"; return false; }
    DWORD tid = GetWindowThreadProcessId(window, nullptr);
    if (!tid) { error = "window-gone"; return false; }
    // The hook lives only for this one request and is removed right after the send, whether or not
    // the send succeeded.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, proc_, module_, tid);
    if (!hook) { error = "hook-failed"; return false; }
    // Each request gets a new sequence, and answered and length are cleared first, so an answer
    // left over from an earlier request fails the check after the send.
    channel_->sequence = ++sequence_;
    channel_->request.kind = kind;
    channel_->request.window = (uint32_t)(uintptr_t)window;
    channel_->request.target = (uint32_t)(uintptr_t)target;
    channel_->answered = 0;
    channel_->length = 0;
    DWORD_PTR result = 0;
    // This is cleared so that a failed send that sets no error is told apart; it is treated as a
    // timeout below.
    SetLastError(0);
    LRESULT sent = SendMessageTimeoutW(window, message_, GetCurrentProcessId(), sequence_, SMTO_NORMAL,
                                       timeout, &result);
    // This is read before UnhookWindowsHookEx, which could overwrite the last error.
    DWORD sendError = GetLastError();
    UnhookWindowsHookEx(hook);
    if (!sent) {
        error = !IsWindow(window) ? "window-gone" : sendError == ERROR_TIMEOUT || sendError == 0 ? "timeout" : "send-failed";
        return false;
    }
    if (channel_->answered != sequence_) { error = "no-answer"; return false; }
    report.assign(channel_->report, channel_->length);
    return true;
}

bool HookChannel::WaitUntilTaken(HWND window) {
    const ULONGLONG deadline = Now() + 10000;
    for (;;) {
        std::string report, error;
        // A failed Ask ends the wait, and counts as taken only when the window is gone. Because
        // each Ask may take 5 s, the whole wait can overrun the 10 s deadline.
        if (!Ask(window, WdInputQueue, nullptr, 5000, report, error)) return error == "window-gone";
        // This is a plain text search, so it depends on the report spelling the field with no
        // spaces.
        if (report.find("\"pending\":false") != std::string::npos) return true;
        if (Now() >= deadline) return false;
        Sleep(20);
    }
}
