#include "Installation.h"

#include "../archive/LibraryImage.h"
#include "../common/Texts.h"
#include "../system/EndProgram.h"
#include "../system/FileSystem.h"
#include "../system/LoadLibraryQuietly.h"
#include "../system/PeLibrary.h"
#include "../system/RegisterServer.h"
#include "../system/ShowMsg.h"
#include "../system/SystemError.h"
#include "RunEngine.h"

namespace {
const char* const kSource = Texts::SourceInstallation;
constexpr DWORD kEventsIntervalMs = 50;
}  // namespace

#if defined(QVA_STEP_TIMING)
// Only in the timing build of bench/install-bench.sh (--steps), never in the
// stub that ships: the time spent in each step, summed over the run, written
// to C:\qva-steps.txt as the program ends, a line per step: its name, how
// often it ran, microseconds.
class StepClock {
public:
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

void Installation::Run(RunWindow& window) {
    // A click on "Installieren" that arrives while events run between two
    // files must not start a second run, which would read entries from the
    // middle of the archive.
    if (running_) return;
    running_ = true;
    window_ = &window;
    eventsRan_ = GetTickCount();
#if defined(QVA_STEP_TIMING)
    StepClock clock;
    clock_ = &clock;
#endif
    RunInstallation(*this);
    running_ = false;
}

WStr Installation::PathText() { return window_->PathText(); }
WStr Installation::SystemDirectory() { return GetSystemDir(); }
bool Installation::FileExists(const WStr& path) { return ::FileExists(path); }
RunError Installation::ReadLibraryImage(Bytes& out) { return ::ReadLibraryImage(out); }

RunError Installation::OpenOutput(const WStr& dir, const WStr& name) { return output_.Open(dir, name, kSource); }
RunError Installation::WriteOutput(const Bytes& data) { return output_.WriteWhole(data.data(), data.size(), kSource); }
RunError Installation::CloseOutput() { return output_.Close(kSource); }
void Installation::DiscardOutput() { output_.Discard(); }

bool Installation::LoadTrialLibrary(const WStr& path) {
    trialLibrary_.reset(LoadLibraryQuietly(path));
    return static_cast<bool>(trialLibrary_);
}
void Installation::FreeTrialLibrary() { trialLibrary_.reset(); }

RunError Installation::RemoveFile(const WStr& path) {
    if (!DeleteFileW(path.c_str())) return SystemError(GetLastError(), kSource, path);
    return RunError::None();
}
void Installation::MakeDirectoryPath(const WStr& dirString) { MakeSureDirectoryPathExists(dirString); }
int32_t Installation::FileCount() { return archive_.Header().FileCount; }
RunError Installation::ReadArchiveEntry(int32_t index, ArchiveEntry& entry) {
    return archive_.ReadArchiveEntry(index, entry);
}
RunError Installation::PassOverArchiveEntry() { return archive_.PassOverArchiveEntry(); }
RunError Installation::DecompressData(const WStr& library, Bytes& data, int32_t originalSize) {
    decompressor_.UseLibrary(library);
    return decompressor_.DecompressData(data, originalSize);
}
// A library this run wrote is loaded for registration only while it is held
// open, with writing, renaming and deleting denied, in folders held alike,
// and only when it still holds exactly the bytes written: between the close
// and the load no one can put another library in its place, whose code
// would then run with the installer's rights. Most written files are no
// libraries; their bytes tell without a load.
RunError Installation::RegisterWrittenFile(const WStr& path, const Bytes& content) {
    if (!IsLibraryWithExports(content.data(), content.size())) return RunError::None();
    RunError e = output_.HoldWritten(content, kSource);
    if (e.ok()) ::RegisterServer(path, true);  // result not examined
    return e;
}
// Letting events run asks the window system for messages even when none
// wait: a round trip to it after every file, which adds up over many small
// ones (under Wine above all). After a file, and not more often than every
// 50 ms, keeps the window repainting and answering without a lag anyone
// could see; a file that takes longer lets them run right after it, as
// before.
void Installation::DoEvents() {
    const DWORD now = GetTickCount();
    if (now - eventsRan_ < kEventsIntervalMs) return;
    eventsRan_ = now;
    window_->DoEvents();
}
RunError Installation::CloseArchive() { return archive_.CloseSetupArchive(); }
void Installation::HideWindow() { window_->Hide(); }

void Installation::ShowMessage(const char* text, unsigned style) { ShowMsg(text, style); }
int Installation::AskRecovery(const WStr& message) { return ShowMsg(message, Msg::Recovery); }
void Installation::EndProgram() {
    output_.Discard();
#if defined(QVA_STEP_TIMING)
    clock_->Write();
#endif
    ::EndProgram();
}
#if defined(QVA_STEP_TIMING)
RunError Installation::BeforeStep(Step step) {
    clock_->Enter(static_cast<int>(step));
    return RunError::None();
}
#endif
