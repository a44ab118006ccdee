#include "Driver.h"

#include <windows.h>

#include "Text.h"
#include "Waiting.h"

namespace {

// The commands about the script itself, and one about the system.

bool SleepCmd(const Args& a, Json& j) {
    long long ms;
    if (a.size() != 1 || !ParseNumber(a[0], ms) || ms < 0) return Usage(j, "sleep <ms>");
    Sleep((DWORD)ms);
    return true;
}

bool EchoCmd(const Args& a, Json& j) {
    j.Key("args").BeginArray();
    for (const std::wstring& s : a) j.Str(s);
    j.EndArray();
    return true;
}

// The drive letters the system reports. Under Wine they come from its mount
// manager, a service that the emulator now and then loses as a session
// starts: the bench asks before it trusts a session with a folder dialog.
bool DrivesCmd(const Args& a, Json& j) {
    if (!a.empty()) return Usage(j, "drives");
    DWORD mask = GetLogicalDrives();
    std::string letters;
    for (int i = 0; i < 26; ++i)
        if (mask & (1u << i)) letters += (char)('A' + i);
    j.Field("drives", letters);
    return true;
}

}  // namespace

Driver::Driver()
    : windows_(target_, hook_), dumps_(target_, hook_), controls_(target_), keys_(target_, hook_),
      mouse_(target_) {
    windows_.AddTo(commands_);
    dumps_.AddTo(commands_);
    controls_.AddTo(commands_);
    keys_.AddTo(commands_);
    mouse_.AddTo(commands_);
    processes_.AddTo(commands_);
    fileHolds_.AddTo(commands_);
    commands_[L"sleep"] = SleepCmd;
    commands_[L"echo"] = EchoCmd;
    commands_[L"drives"] = DrivesCmd;
}

std::string Driver::Run(const std::wstring& line, int number) {
    if (!IsCommandLine(line)) return std::string();
    Json j;
    j.Begin().Field("line", number);
    bool ok = false;
    ULONGLONG started = Now();
    Args args;
    std::string tokError;
    if (!Tokenize(line, args, tokError)) {
        j.Field("cmd", "").Field("error", "bad-args").Field("detail", tokError);
    } else {
        std::wstring name = args[0];
        args.erase(args.begin());
        j.Field("cmd", name);
        ok = Dispatch(name, args, j);
    }
    j.Field("ms", (long)(Now() - started)).Field("ok", ok).End();
    return j.Take();
}

bool Driver::Dispatch(const std::wstring& name, const Args& args, Json& j) {
    auto it = commands_.find(name);
    if (it == commands_.end()) return Fail(j, "unknown-command", Narrow(name));
    return it->second(args, j);
}
