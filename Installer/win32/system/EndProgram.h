// The ways the program ends at once, each with its exit code
// (common/ExitCode.h), and what an end waits for. (FatalOutOfMemory,
// declared in common/Str.h, is defined here for Windows.)
#pragma once

#include <windows.h>

#include "common/RunError.h"
#include "install/RunRoles.h"

// Ends the process with `exitCode`, written to `log` first when there is
// one. The system closes every handle the program holds, the setup archive
// and an output file among them. Never returns. Once a run may have
// started, the program ends through ProgramEnd below instead.
[[noreturn]] void EndProgram(unsigned exitCode, RunLog* log = nullptr);

// The standard report of an error that nothing handled: its number and
// description (`silent`: in the log only), then the end of the program with
// `exitCode`.
[[noreturn]] void ReportUntrappedError(const RunError& err, unsigned exitCode, bool silent, RunLog* log);

// The end of a program whose run has a thread of its own: it never cuts
// what the run holds against it, nor a registration still running, within a
// limit. Whichever thread ends the program, End first waits until the run's
// thread lets go of what it holds (Hold), and then, for at most
// kRegistrationsAtEndMs, for the registrations that outlived their wait in
// the run (KeepUntilEnd), answering meanwhile what other threads send to
// this thread's windows. A registration still running after that is cut by
// the end: the log says so, and an exit code 0 becomes
// ExitCode::RegistrationUnfinished. Made with the program object, cleared;
// Prepare before any second thread runs.
class ProgramEnd {
public:
    void Prepare() { guard_ = CreateMutexW(nullptr, FALSE, nullptr); }
    // Held (true) and let go (false) by the run's thread around what must not
    // be cut halfway; the same thread may end the program while it holds.
    void Hold(bool hold);
    // Whether the program is on its way out: asked by the window before it
    // shows anything more.
    bool Ending() const { return ending_; }
    // A registration's worker still running when the run goes on without it.
    // Takes the handle.
    void KeepUntilEnd(HANDLE worker);
    [[noreturn]] void End(unsigned exitCode, RunLog* log);

private:
    HANDLE guard_;  // a mutex, so that the end can wait for it answering messages
    volatile bool ending_;
    // A handful at most in any real setup; more are not waited for (their
    // handles stay open until the program ends).
    HANDLE outliving_[16];
    unsigned outlivingCount_;
};
constexpr DWORD kRegistrationsAtEndMs = 10000;

// Waits for `h` until the tick count `until` (GetTickCount's, less than 24
// days ahead) while handling the messages that other threads send to this
// thread's windows, so that a thread that sends one while this one waits is
// answered. True when `h` was signalled in time.
bool WaitAnswering(HANDLE h, DWORD until);
// As good as no limit at all, for WaitAnswering.
constexpr DWORD kWithoutLimit = 0x7FFFFFFF;
