/*
 * Starts, waits for and kills processes, and makes named manual-reset events, for a script's
 * commands. StartCmd keeps each child's process handle in started_ under its pid and records the
 * last pid, which wait-exit and kill use when no pid is given. WaitExitCmd uses a kept handle when
 * there is one, so a child's exit code can still be read after it ends; other processes are opened
 * just for the wait. Events are kept by name in events_, and set-event acts only on events made
 * here. The destructor closes every kept handle.
 */
#include "ProcessCommands.h"

#include <string>
#include <vector>

ProcessCommands::~ProcessCommands() {
    // Closing these handles does not end the processes; they keep running after the driver.
    for (auto& p : started_) CloseHandle(p.second);
    for (auto& e : events_) CloseHandle(e.second);
}

void ProcessCommands::AddTo(CommandTable& table) {
    AddCommands(table, this, {
        {L"start", &ProcessCommands::StartCmd},
        {L"wait-exit", &ProcessCommands::WaitExitCmd},
        {L"kill", &ProcessCommands::KillCmd},
        {L"make-event", &ProcessCommands::MakeEventCmd},
        {L"set-event", &ProcessCommands::SetEventCmd},
    });
}

bool ProcessCommands::StartCmd(const Args& a, Json& j) {
    if (a.empty()) return Usage(j, "start <exe> [cwd] [arguments...]");
    // Only the executable is quoted. Each further argument is appended as it is after one space,
    // so any quoting is the caller's: start app.exe dir x y gives "app.exe" x y.
    std::wstring cmdline = L"\"" + a[0] + L"\"";
    for (size_t i = 2; i < a.size(); ++i) cmdline += L" " + a[i];
    // An empty cwd argument means the child starts in the driver's current directory.
    std::wstring cwd = a.size() >= 2 ? a[1] : std::wstring();
    // DETACHED_PROCESS: no console, and under Wine no share in the
    // driver's stdout either. Otherwise the program would inherit that
    // pipe, and whoever reads the driver's output to its end would wait
    // for the program to end.
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command line, so it gets a writable copy with a
    // terminating zero.
    std::vector<wchar_t> buf(cmdline.begin(), cmdline.end());
    buf.push_back(0);
    if (!CreateProcessW(a[0].c_str(), buf.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        j.Field("win32_error", (unsigned long)GetLastError());
        return Fail(j, "start-failed");
    }
    // Only the process handle is needed, so the thread handle is closed at once.
    CloseHandle(pi.hThread);
    started_[pi.dwProcessId] = pi.hProcess;
    lastPid_ = pi.dwProcessId;
    j.Field("pid", (unsigned long)pi.dwProcessId);
    return true;
}

bool ProcessCommands::WaitExitCmd(const Args& a, Json& j) {
    // There are two forms. One number is the timeout, used on the last started pid; two numbers
    // are the pid and then the timeout. The empty branches only choose which form parsed.
    long long pid = lastPid_, timeout;
    if (a.size() == 1 && ParseNumber(a[0], timeout)) {
    } else if (a.size() == 2 && ParseNumber(a[0], pid) && ParseNumber(a[1], timeout)) {
    } else {
        return Usage(j, "wait-exit [pid] <timeout_ms>");
    }
    // A pid of 0 means nothing was started yet and no pid was given.
    if (!pid) return Fail(j, "no-process");
    j.Field("pid", (long)pid);
    HANDLE h;
    bool own = false;
    auto it = started_.find((DWORD)pid);
    if (it != started_.end()) {
        h = it->second;
    } else {
        // SYNCHRONIZE is needed to wait on the process and the query right to read its exit code.
        h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)pid);
        if (!h) return Fail(j, "no-process", "gone or never started by this driver; exit code unknown");
        own = true;
    }
    DWORD w = WaitForSingleObject(h, (DWORD)timeout);
    bool ok = w == WAIT_OBJECT_0;
    if (ok) {
        DWORD code = 0;
        // If GetExitCodeProcess fails, code stays 0 and 0 is reported.
        GetExitCodeProcess(h, &code);
        j.Field("exit_code", (unsigned long)code);
    }
    if (own) CloseHandle(h);
    // Any result other than a signalled handle, not only WAIT_TIMEOUT, is answered as timeout.
    return ok ? true : Fail(j, "timeout");
}

bool ProcessCommands::KillCmd(const Args& a, Json& j) {
    long long pid = lastPid_;
    if (a.size() > 1 || (a.size() == 1 && !ParseNumber(a[0], pid))) return Usage(j, "kill [pid]");
    if (!pid) return Fail(j, "no-process");
    j.Field("pid", (long)pid);
    // A fresh handle is opened even for a child started here. Its kept handle stays in started_,
    // so a later wait-exit can still read exit code 1.
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, (DWORD)pid);
    if (!h) return Fail(j, "no-process");
    bool ok = TerminateProcess(h, 1) != FALSE;
    // This waits up to 5 s for the process to end; the result is ignored, so the process may still
    // be ending when the command answers.
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
    return ok ? true : Fail(j, "kill-failed");
}

// A manual-reset event, not yet set: a fixture that finds it by its name
// waits until set-event (a gate the test opens when it chooses).
bool ProcessCommands::MakeEventCmd(const Args& a, Json& j) {
    if (a.size() != 1) return Usage(j, "make-event <name>");
    // Duplicates are checked only against events made by this driver. A name that already exists
    // elsewhere is opened below and reported as existed.
    if (events_.count(a[0])) return Fail(j, "already-made");
    // When the name already exists, CreateEventW opens that event and ignores the manual-reset and
    // initial-state arguments.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, a[0].c_str());
    if (!h) {
        j.Field("win32_error", (unsigned long)GetLastError());
        return Fail(j, "create-failed");
    }
    j.Field("existed", GetLastError() == ERROR_ALREADY_EXISTS);
    events_[a[0]] = h;
    return true;
}

bool ProcessCommands::SetEventCmd(const Args& a, Json& j) {
    if (a.size() != 1) return Usage(j, "set-event <name>");
    auto it = events_.find(a[0]);
    if (it == events_.end()) return Fail(j, "not-made");
    // A manual-reset event stays set, so every waiter is released, including those that start
    // waiting later.
    if (!SetEvent(it->second)) {
        j.Field("win32_error", (unsigned long)GetLastError());
        return Fail(j, "set-failed");
    }
    return true;
}
