/*
 * Answers the installation run's requests by handing each one to the program's own file, archive,
 * library, registration and message-box functions. One BinaryFile member holds the output file
 * from OpenOutput through WriteOutput to CloseOutput. The trial load keeps the library's module
 * handle until FreeTrialLibrary, and a load that works also sets the decompression library path.
 */
#include "Win32RunPlatform.h"

#include "../archive/LibraryImage.h"
#include "../archive/modExtract.h"
#include "../archive/modFormat.h"
#include "../common/Texts.h"
#include "../system/EndProgram.h"
#include "../system/LoadLibraryQuietly.h"
#include "../system/modFunctions.h"
#include "../system/RegisterServer.h"
#include "../system/ShowMsg.h"
#include "../system/SystemError.h"

namespace {
const wchar_t* const kSource = Texts::SourceInstallation;
}  // namespace

WStr Win32RunPlatform::SystemDirectory() { return GetSystemDir(); }
bool Win32RunPlatform::FileExists(const WStr& path) { return ::FileExists(path); }
RunError Win32RunPlatform::ReadLibraryResource(Bytes& out) { return ReadLibraryImage(out); }
RunError Win32RunPlatform::OpenOutput(const WStr& path) { return output_.OpenWrite(path, kSource); }
RunError Win32RunPlatform::WriteOutput(const Bytes& data) { return output_.WriteWhole(data.data(), data.size(), kSource); }
RunError Win32RunPlatform::CloseOutput() { return output_.Close(kSource); }

bool Win32RunPlatform::TrialLoadLibrary(const WStr& path) {
    trialLibrary_ = LoadLibraryQuietly(path);
    // The path is set only when the load succeeds, so a failed load leaves the earlier setting in
    // place.
    if (trialLibrary_) SetDecompressionLibraryPath(path);
    return trialLibrary_ != nullptr;
}

// Frees only a held module, then clears the handle, so a second call, or one after a failed load,
// does nothing.
void Win32RunPlatform::FreeTrialLibrary() {
    if (trialLibrary_) FreeLibrary(trialLibrary_);
    trialLibrary_ = nullptr;
}

RunError Win32RunPlatform::RemoveFile(const WStr& path) {
    // The error carries the system's code and names the path that could not be deleted.
    if (!DeleteFileW(path.c_str())) return SystemError(GetLastError(), kSource, path);
    return RunError::None();
}

void Win32RunPlatform::MakeDirectoryPath(const WStr& dirString) { MakeSureDirectoryPathExists(dirString); }
int32_t Win32RunPlatform::FileCount() { return Header.FileCount; }
RunError Win32RunPlatform::ReadArchiveEntry(int32_t index) { return ::ReadArchiveEntry(index); }
ArchiveEntry& Win32RunPlatform::Entry(int32_t index) { return Entries(index); }
RunError Win32RunPlatform::DecompressData(Bytes& data, int32_t originalSize) { return ::DecompressData(data, originalSize); }
bool Win32RunPlatform::RegisterServer(const WStr& path, bool doRegister) { return ::RegisterServer(path, doRegister); }
RunError Win32RunPlatform::CloseArchive() { return CloseSetupArchive(); }
void Win32RunPlatform::ShowMessage(const wchar_t* text, unsigned style) { ShowMsg(text, style); }
// The answer is whatever ShowMsg returns for the recovery style.
int Win32RunPlatform::AskRecovery(const WStr& message) { return ShowMsg(message.c_str(), Msg::Recovery); }
void Win32RunPlatform::EndProgram() { ::EndProgram(); }
