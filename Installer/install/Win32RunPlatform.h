// The installation run's view of the real system: files, the decompression
// library, the archive, registration, message boxes. The window-facing part
// (text box, events, hiding) is left to the caller, which knows the window.
#pragma once

#include <windows.h>

#include "../system/BinaryFile.h"
#include "RunEngine.h"

class Win32RunPlatform : public RunPlatform {
public:
    WStr SystemDirectory() override;
    bool FileExists(const WStr& path) override;
    RunError ReadLibraryResource(Bytes& out) override;
    RunError OpenOutput(const WStr& path) override;
    RunError WriteOutput(const Bytes& data) override;
    RunError CloseOutput() override;
    bool TrialLoadLibrary(const WStr& path) override;
    void FreeTrialLibrary() override;
    RunError RemoveFile(const WStr& path) override;
    void MakeDirectoryPath(const WStr& dirString) override;
    int32_t FileCount() override;
    RunError ReadArchiveEntry(int32_t index) override;
    ArchiveEntry& Entry(int32_t index) override;
    RunError DecompressData(Bytes& data, int32_t originalSize) override;
    bool RegisterServer(const WStr& path, bool doRegister) override;
    RunError CloseArchive() override;
    void ShowMessage(const wchar_t* text, unsigned style) override;
    int AskRecovery(const WStr& message) override;
    void EndProgram() override;

private:
    BinaryFile output_;
    HMODULE trialLibrary_ = nullptr;
};
