// The installation run over the real system: what the setup window's
// "Installieren" starts.
#pragma once

#include <windows.h>

#include "../archive/Decompressor.h"
#include "../archive/SetupArchive.h"
#include "../system/OutputFile.h"
#include "../system/Win32Handles.h"
#include "RunEngine.h"
#include "RunWindow.h"

// Owns what the run works on, the setup archive, the decompressor, the one
// output file and the trial load of the library, and is itself the system
// the engine runs against: each of its parts is answered here, by the object
// that holds it; only the window, which starts the run, is reached through
// the RunWindow it hands in.
class Installation final : public RunPlatform {
public:
    Installation() = default;
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Opened by the entry point before the window shows, whose texts come
    // from its header.
    SetupArchive& Archive() { return archive_; }

    // Runs the installation (the step table of RunEngine) for `window`, the
    // setup window. Returns only when the path was empty, or at once while a
    // run is already in progress; every other way ends the program.
    void Run(RunWindow& window);

private:
    WStr PathText() override;
    WStr SystemDirectory() override;
    bool FileExists(const WStr& path) override;
    RunError ReadLibraryImage(Bytes& out) override;
    RunError OpenOutput(const WStr& dir, const WStr& name) override;
    RunError WriteOutput(const Bytes& data) override;
    RunError CloseOutput() override;
    void DiscardOutput() override;
    bool LoadTrialLibrary(const WStr& path) override;
    void FreeTrialLibrary() override;
    RunError RemoveFile(const WStr& path) override;
    void MakeDirectoryPath(const WStr& dirString) override;
    int32_t FileCount() override;
    RunError ReadArchiveEntry(int32_t index, ArchiveEntry& entry) override;
    RunError PassOverArchiveEntry() override;
    RunError DecompressData(const WStr& library, Bytes& data, int32_t originalSize) override;
    RunError RegisterWrittenFile(const WStr& path, const Bytes& content) override;
    void DoEvents() override;
    RunError CloseArchive() override;
    void HideWindow() override;
    void ShowMessage(const char* text, unsigned style) override;
    int AskRecovery(const WStr& message) override;
    void EndProgram() override;
#if defined(QVA_STEP_TIMING)
    RunError BeforeStep(Step step) override;
#endif

    SetupArchive archive_;
    Decompressor decompressor_;
    OutputFile output_;
    UniqueModule trialLibrary_;
    RunWindow* window_ = nullptr;  // of the run in progress
    DWORD eventsRan_ = 0;  // GetTickCount when events last ran, or the run began
    bool running_ = false;
#if defined(QVA_STEP_TIMING)
    class StepClock* clock_ = nullptr;  // the timing build's, for the run in progress
#endif
};
