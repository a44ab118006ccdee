#include "SilentUser.h"

#include "common/MsgStyle.h"
#include "install/ExitCode.h"
#include "system/EndProgram.h"
#include "common/Texts.h"

void SilentUser::ShowMessage(const char* text, unsigned) {
    if (log_) log_->Write(Texts::LogMessage, WStr(text));
}
// The run has logged the failure with its step and entry; nobody answers.
int SilentUser::AskRecovery(const RunError&) { return Msg::Abort; }
void SilentUser::EndProgram(RunOutcome outcome) { ::EndProgram(ExitCodeFor(outcome, false), log_); }
