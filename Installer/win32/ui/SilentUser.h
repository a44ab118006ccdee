// The user of a silent run (/S): no window and no message box; the target
// is the command line's /D= or the setup's default, every message goes to
// the log, and the first failure ends the run as Abort would.
#pragma once

#include "common/Str.h"
#include "install/RunRoles.h"

class SilentUser final : public RunUser {
public:
    SilentUser(const WStr& target, RunLog* log) : target_(target), log_(log) {}

    WStr PathText() override { return target_; }
    void DoEvents() override {}
    void HideWindow() override {}
    void ShowMessage(const char* text, unsigned style) override;
    int AskRecovery(const RunError& failure) override;
    [[noreturn]] void EndProgram(RunOutcome outcome) override;

private:
    WStr target_;
    RunLog* log_;
};
