#include "Installation.h"

#include <windows.h>

#include "common/MsgStyle.h"
#include "common/Texts.h"
#include "install/RunEngine.h"

#if defined(QVA_STEP_TIMING)
// Only in the timing build of bench/install-bench.sh (--steps), never in the
// stub that ships: the time spent in each step, summed over the run, written
// to C:\qva-steps.txt as the program ends, a line per step: its name, how
// often it ran, microseconds.
class StepClock final : public StepObserver {
public:
    // Told with Step::None when the run is over, before the program ends.
    RunError BeforeStep(Step step) override {
        Enter(static_cast<int>(step));
        if (step == Step::None) Write();
        return RunError::None();
    }
    void Enter(int step) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (current_) {
            ticks_[current_] += (unsigned long long)(now.QuadPart - last_.QuadPart);
            ++passes_[current_];
        }
        last_ = now;
        current_ = step;
    }
    void Write() {
        Enter(0);
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        HANDLE h = CreateFileW(L"C:\\qva-steps.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        static const char* const names[StepCount + 1] = {
            "",
#define QVA_STEP_NAME(name) #name,
            QVA_RUN_STEPS(QVA_STEP_NAME)
#undef QVA_STEP_NAME
        };
        for (int step = 1; step <= StepCount; ++step) {
            char line[96];
            const unsigned long long us = ticks_[step] * 1000000ull / (unsigned long long)frequency.QuadPart;
            const int n = wsprintfA(line, "%s %d %lu\r\n", names[step], passes_[step], (unsigned long)us);
            DWORD written;
            WriteFile(h, line, (DWORD)n, &written, nullptr);
        }
        CloseHandle(h);
    }

private:
    LARGE_INTEGER last_ = {};
    int current_ = 0;
    unsigned long long ticks_[StepCount + 1] = {};
    int passes_[StepCount + 1] = {};
};
#endif

void Installation::Run(RunUser& user) {
    // The checksum covers the run's own code as much as what it writes: a
    // click while it is still being read waits for it, and a damaged setup
    // runs none of its installation.
    if (!archive_.AwaitChecksum()) {
        user.ShowMessage(Texts::SetupDamaged, Msg::Warning);
        user.EndProgram(RunOutcome::Damaged);
        return;
    }
    user_ = &user;
#if defined(QVA_STEP_TIMING)
    StepClock clock;
    StepObserver* observer = &clock;
#else
    StepObserver* observer = nullptr;
#endif
    output_.LogTo(log_, end_);
    output_.ReportTo(this);
    RunInstallation(RunParts{archive_, library_, output_, log_}, user, observer);
}

// The progress is that of the archive's bytes, so that the bar moves by
// the same measure through large files and small: a record counts as
// consumed as its file is written, block by block (the files skipped after
// an Ignore with the next one written). Counted in steps of 256 bytes, which
// keeps the archive's length in 31 bits for MulDiv up to 512 GiB, and one
// step more, so that an archive of less than 256 bytes divides by no zero;
// the run fills the bar at its end. The window is told only when the
// percentage changes: a hundred times a run.
void Installation::Written(size_t done, size_t size) {
    const int to = static_cast<int>(archive_.Consumed() >> 8);
    const int at = reached_ + MulDiv(to - reached_, static_cast<int>(done), static_cast<int>(size));
    if (done == size) reached_ = to;
    const int percent = MulDiv(at, 100, static_cast<int>(archive_.Length() >> 8) + 1);
    if (percent != shown_) user_->ShowProgress(shown_ = percent);
}
