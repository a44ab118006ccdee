#include "Installation.h"

#include "../archive/LibraryImage.h"
#include "../common/Texts.h"
#include "../system/EndProgram.h"
#include "../system/LoadLibraryQuietly.h"
#include "../system/FileSystem.h"
#include "../system/PeLibrary.h"
#include "../system/RegisterServer.h"
#include "../system/ShowMsg.h"
#include "../system/SystemError.h"
#include "RunEngine.h"

namespace {

const char* const kSource = Texts::SourceInstallation;
constexpr DWORD kEventsIntervalMs = 50;

#if defined(QVA_STEP_TIMING)
// Only in the timing build of bench/install-bench.sh (--steps), never in the
// stub that ships: the time spent in each step, summed over the run, written
// to C:\qva-steps.txt as the program ends, a line per step: its number, how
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
        for (int step = 1; step <= StepCount; ++step) {
            char line[64];
            const unsigned long long us = ticks_[step] * 1000000ull / (unsigned long long)frequency.QuadPart;
            const int n = wsprintfA(line, "%d %d %lu\r\n", step, passes_[step], (unsigned long)us);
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

// The run's view of the real system: the setup archive and the decompressor
// it is handed, the window through RunWindow, and what it owns itself, the
// one output file and the trial load of the library.
class Win32RunPlatform final : public RunPlatform {
public:
    Win32RunPlatform(SetupArchive& archive, Decompressor& decompressor, RunWindow& window)
        : archive_(archive), decompressor_(decompressor), window_(window), eventsRan_(GetTickCount()) {}

    WStr PathText() override { return window_.PathText(); }
    WStr SystemDirectory() override { return GetSystemDir(); }
    bool FileExists(const WStr& path) override { return ::FileExists(path); }
    RunError ReadLibraryImage(Bytes& out) override { return ::ReadLibraryImage(out); }

    RunError OpenOutput(const WStr& path) override { return output_.Open(path, kSource); }
    RunError WriteOutput(const Bytes& data) override { return output_.WriteWhole(data.data(), data.size(), kSource); }
    RunError CloseOutput() override { return output_.Close(kSource); }
    void DiscardOutput() override { output_.Discard(); }

    // The library that loads here is the one the decompressor binds later.
    bool LoadTrialLibrary(const WStr& path) override {
        trialLibrary_.reset(LoadLibraryQuietly(path));
        if (!trialLibrary_) return false;
        decompressor_.UseLibrary(path);
        return true;
    }
    void FreeTrialLibrary() override { trialLibrary_.reset(); }

    RunError RemoveFile(const WStr& path) override {
        if (!DeleteFileW(path.c_str())) return SystemError(GetLastError(), kSource, path);
        return RunError::None();
    }
    void MakeDirectoryPath(const WStr& dirString) override { MakeSureDirectoryPathExists(dirString); }
    RunError MakeFolder(const WStr& path) override {
        if (CreateDirectoryW(path.c_str(), nullptr)) return RunError::None();
        const DWORD error = GetLastError();
        const DWORD attrs = GetFileAttributesW(path.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return RunError::None();
        RunError e = SystemError(error, kSource);
        AppendFileName(e.Description, path, Texts::FolderLabel);
        return e;
    }

    int32_t FileCount() override { return archive_.Header().FileCount; }
    RunError ReadArchiveEntry(int32_t index, ArchiveEntry& entry) override {
        return archive_.ReadArchiveEntry(index, entry);
    }
    RunError PassOverArchiveEntry() override { return archive_.PassOverArchiveEntry(); }
    RunError DecompressData(Bytes& data, int32_t originalSize) override {
        return decompressor_.DecompressData(data, originalSize);
    }
    // A library this run wrote is loaded for registration only while it is
    // held open, with writing, renaming and deleting denied, and only when
    // it is still the very file written: between the close and the load no
    // one can put another library in its place, whose code would then run
    // with the installer's rights.
    bool RegisterServer(const WStr& path, bool doRegister, const Bytes* content) override {
        UniqueFile held;
        if (content) {
            if (!IsLibraryWithExports(content->data(), content->size())) return false;
            held.reset(output_.HoldClosedFile());
            if (!held) return false;
        }
        return ::RegisterServer(path, doRegister, content);
    }
    // Letting events run asks the window system for messages even when none
    // wait: a round trip to it after every file, which adds up over many
    // small ones (under Wine above all). After a file, and not more often
    // than every 50 ms, keeps the window repainting and answering without a
    // lag anyone could see; a file that takes longer lets them run right
    // after it, as before.
    void DoEvents() override {
        const DWORD now = GetTickCount();
        if (now - eventsRan_ < kEventsIntervalMs) return;
        eventsRan_ = now;
        window_.DoEvents();
    }
    RunError CloseArchive() override { return archive_.CloseSetupArchive(); }
    void HideWindow() override { window_.Hide(); }

    void ShowMessage(const char* text, unsigned style) override { ShowMsg(text, style); }
    int AskRecovery(const WStr& message) override { return ShowMsg(message, Msg::Recovery); }
    void EndProgram() override {
        output_.Discard();
#if defined(QVA_STEP_TIMING)
        clock_.Write();
#endif
        ::EndProgram();
    }
#if defined(QVA_STEP_TIMING)
    RunError BeforeStep(int step) override {
        clock_.Enter(step);
        return RunError::None();
    }
#endif

private:
    SetupArchive& archive_;
    Decompressor& decompressor_;
    RunWindow& window_;
    OutputFile output_;
    UniqueModule trialLibrary_;
    DWORD eventsRan_;  // GetTickCount when events last ran, or the run began
#if defined(QVA_STEP_TIMING)
    StepClock clock_;
#endif
};

}  // namespace

void CmdNext_Click(SetupArchive& archive, Decompressor& decompressor, RunWindow& window) {
    Win32RunPlatform platform(archive, decompressor, window);
    RunInstallation(platform);
}
