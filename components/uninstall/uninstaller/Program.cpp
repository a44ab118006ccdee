// qvuninst.exe: removes a product that a Quarvel setup installed. It lies in
// the product's folder of the store, <Program Files>\Quarvel Uninstall\<id>\,
// beside the uninstall data (uninstall.dat) that the registration component
// left there, and is started from the system's list of programs through the
// entry HKLM\...\Uninstall\<id>, whose InstallLocation names the product's
// folder. Command line and exit codes are the setup's: /S, /LOG=file.
//
// What it does, in order: the question ("Nein" ends it, exit 1); the
// entries, the last installed first (Removal.h); the registration
// component qvuninst.dll in the install folder; the emptied folders and the
// install folder itself; the store (uninstall.dat now, itself and its
// folder at the next restart, as it is running); the entry last, so that a
// run that does not get that far can be started again from the list.
#include <windows.h>
#include <shlobj.h>

#include "Removal.h"
#include "UninstallTexts.h"
#include "common/ExitCode.h"
#include "common/MsgStyle.h"
#include "common/Texts.h"
#include "system/CommandLine.h"
#include "system/EndProgram.h"
#include "system/FileSystem.h"
#include "system/LoadLibraryQuietly.h"
#include "system/LogFile.h"
#include "system/PathRules.h"
#include "system/ShowMsg.h"
#include "system/SystemError.h"

namespace {
const char* const source = UninstallTexts::Source;
const wchar_t kStoreFolder[] = L"Quarvel Uninstall";
const wchar_t kDataName[] = L"uninstall.dat";
const wchar_t kIdPrefix[] = L"Quarvel-";
constexpr size_t kIdPrefixLength = sizeof kIdPrefix / sizeof *kIdPrefix - 1;

// "Quarvel-" and eight upper-case hexadecimal digits.
bool IsProductId(const WStr& id) {
    if (id.size() != kIdPrefixLength + 8 || !(WStr(id.c_str(), kIdPrefixLength) == kIdPrefix)) return false;
    for (size_t i = kIdPrefixLength; i < id.size(); ++i)
        if (!((id[i] >= L'0' && id[i] <= L'9') || (id[i] >= L'A' && id[i] <= L'F'))) return false;
    return true;
}

// A folder as a path that no current directory or drive completes:
// "C:\..." or "\\server\share\...", no device path ("\\.\", "\\?\").
bool IsAbsoluteFolder(const WStr& p) {
    if (p.size() >= 3 && ((p[0] | 0x20) >= L'a' && (p[0] | 0x20) <= L'z') && p[1] == L':' && p[2] == L'\\')
        return true;
    return p.size() >= 3 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'.' && p[2] != L'?' && p[2] != L'\\';
}

// A string value of `key`, as far as its first terminator; false when there
// is none, or it is no string.
bool ReadString(HKEY key, const wchar_t* name, WStr& out) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ ||
        size > 0xFFFF)
        return false;
    wchar_t* p = out.Reserve(size / sizeof(wchar_t) + 1);
    DWORD got = size;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(p), &got) != ERROR_SUCCESS ||
        type != REG_SZ || got > size) {
        out = WStr();
        return false;
    }
    size_t n = 0;
    while (n < got / sizeof(wchar_t) && p[n]) ++n;
    out.Truncate(n);
    return true;
}

// The folder of `path`, without final backslash ("" when it has none).
WStr FolderOf(const WStr& path) {
    size_t end = path.size();
    while (end > 0 && path[end - 1] != L'\\') --end;
    return WStr(path.c_str(), end ? end - 1 : 0);
}

WStr LongPath(const WStr& path) {
    WStr long_;
    const DWORD n = GetLongPathNameW(path.c_str(), long_.Reserve(32767), 32768);
    if (n == 0 || n > 32767) return path;
    long_.Truncate(n);
    return long_;
}

class Uninstaller {
public:
    [[noreturn]] void Main();

private:
    void ReadCommandLine();
    // A message: in the log, and in a box unless silent. The box's answer.
    int Say(const WStr& text, unsigned style);
    [[noreturn]] void Refuse(const WStr& text) {
        Say(text, Msg::Warning);
        EndProgram(ExitCode::StepFailed, &log_);
    }
    void FindStore();
    void ReadEntry();
    void ReadData();
    void RemoveStore(Removal& removal);

    CommandLine line_;
    LogFile log_;
    ProgramEnd end_{};
    WStr programPath_, storeRoot_, id_;  // storeRoot_ with final backslash
    WStr installDir_, displayName_;      // from the entry; installDir_ with final backslash
    HeldFolders store_;
    HeldFile data_;  // uninstall.dat, held from its reading until it is deleted
    bool hasData_ = false;
    UninstallData uninstall_;
};

// As the setup reads its own: a line not understood, or a log that cannot be
// made as itself, removes nothing. /D= has no meaning here.
void Uninstaller::ReadCommandLine() {
    WStr offending;
    const wchar_t* raw = GetCommandLineW();
    const bool understood = ParseCommandLine(raw, line_, offending);
    if (!understood && CommandLineAsksSilence(raw)) line_.Silent = true;
    if (!line_.LogPath.empty() && !log_.Open(line_.LogPath) && understood) offending = WStr(L"/LOG=") + line_.LogPath;
    if (understood && offending.empty() && line_.HasTarget) offending = WStr(L"/D=") + line_.Target;
    if (!offending.empty()) {
        WStr m(Texts::CommandLineNotUnderstood);
        m += offending;
        Say(m, Msg::Warning);
        EndProgram(ExitCode::CommandLine, &log_);
    }
}

int Uninstaller::Say(const WStr& text, unsigned style) {
    log_.Write(Texts::LogMessage, text);
    return line_.Silent ? 0 : ShowMsg(text, style);
}

// The uninstaller works only from its own folder in the store, which only
// administrators can write: the data beside it decide what is deleted, and
// a copy elsewhere could be given any.
void Uninstaller::FindStore() {
    programPath_ = GetProgramFilePath();
    wchar_t programFiles[MAX_PATH];
    const WStr storeDir = LongPath(FolderOf(programPath_));
    id_ = WStr(storeDir.c_str() + FolderOf(storeDir).size() + 1);
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles)))
        programFiles[0] = 0;
    storeRoot_ = AddBackslash(WStr(programFiles));
    storeRoot_ += kStoreFolder;
    storeRoot_ += L'\\';
    if (!programFiles[0] || !IsProductId(id_) || !SameName(storeRoot_ + id_, storeDir))
        Refuse(WStr(UninstallTexts::NotInStore) + programPath_);
}

// The product's folder from its entry. One that is missing or not a folder's
// full path leaves it unknown: nothing of it is touched then.
void Uninstaller::ReadEntry() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (WStr(kUninstallKey) + id_).c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    const UniqueRegistryKey held(key);
    ReadString(key, L"DisplayName", displayName_);
    if (ReadString(key, L"InstallLocation", installDir_) && IsAbsoluteFolder(installDir_))
        installDir_ = AddBackslash(installDir_);
    else
        installDir_ = WStr();
}

// uninstall.dat, through the store's folders held, as itself. Not there: the
// product was removed before, or never completely registered. There but
// unreadable or damaged: nothing can be told about the product's files, and
// nothing is removed.
void Uninstaller::ReadData() {
    RunError e = store_.Enter(storeRoot_, id_ + WStr(L"\\") + kDataName, source);
    const WStr path = storeRoot_ + id_ + WStr(L"\\") + kDataName;
    if (e.failed()) {
        ReportUntrappedError(e, ExitCode::StepFailed, line_.Silent, &log_);
    }
    DWORD error = 0;
    const FileState state = OpenHeld(store_, kDataName, true, data_, error);
    if (state == FileState::Gone) return;
    if (state == FileState::Failed)
        ReportUntrappedError(SystemError(error, source, path), ExitCode::StepFailed, line_.Silent, &log_);
    if (state != FileState::Opened || data_.image.empty() ||
        !ParseUninstallData(data_.image.data(), data_.image.size(), uninstall_)) {
        e = RunError::Make(ErrNo::DataDamaged, UninstallTexts::DataDamaged, source);
        AppendFileName(e.Description, path);
        ReportUntrappedError(e, ExitCode::StepFailed, line_.Silent, &log_);
    }
    hasData_ = true;
}

// The data go now; the program and its folder, which cannot while it runs,
// at the next restart (the folder after the program, which empties it).
void Uninstaller::RemoveStore(Removal& removal) {
    const WStr dataPath = storeRoot_ + id_ + WStr(L"\\") + kDataName;
    if (hasData_) {
        HANDLE h = data_.handle.get();
        FILE_DISPOSITION_INFO info = {TRUE};
        if (SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info)) {
            data_.handle.reset();
            log_.Write(UninstallTexts::LogRemoved, dataPath);
        } else {
            removal.Fail(dataPath, LastSystemError(source, dataPath));
        }
    }
    store_.Release();
    const WStr storeDir = storeRoot_ + id_;
    const WStr* const later[] = {&programPath_, &storeDir};
    for (const WStr* path : later) {
        if (MoveFileExW(path->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            log_.Write(UninstallTexts::LogAtRestart, *path);
        else
            removal.Fail(*path, LastSystemError(source, *path));
    }
}

void Uninstaller::Main() {
    end_.Prepare();
    ReadCommandLine();
    const WStr systemDir = AddBackslash(GetSystemDir());
    // Not the product's folder, which would then be in use.
    SetCurrentDirectoryW(systemDir.c_str());
    FindStore();
    ReadEntry();
    ReadData();
    const WStr title = !uninstall_.Title.empty() ? uninstall_.Title : !displayName_.empty() ? displayName_ : id_;
    log_.Write(UninstallTexts::LogProduct, title);
    if (!installDir_.empty()) log_.Write(UninstallTexts::LogLocation, installDir_);
    if (!line_.Silent) {
        WStr question(UninstallTexts::QuestionHead);
        question += title;
        question += UninstallTexts::QuestionTail;
        if (Say(question, MB_YESNO | MB_ICONQUESTION) != IDYES) EndProgram(ExitCode::EndedByUser, &log_);
    }

    Removal removal(uninstall_, installDir_, systemDir, log_, end_);
    if (hasData_) {
        removal.RemoveEntries();
        removal.RemoveComponent();
        removal.RemoveFolders();
    }
    RemoveStore(removal);
    const WStr entry = WStr(kUninstallKey) + id_;
    const LSTATUS deleted = RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
    if (deleted == ERROR_SUCCESS)
        log_.Write(UninstallTexts::LogRemoved, WStr(L"HKEY_LOCAL_MACHINE\\") + entry);
    else if (deleted != ERROR_FILE_NOT_FOUND)
        removal.Fail(WStr(L"HKEY_LOCAL_MACHINE\\") + entry, SystemError((DWORD)deleted, source));

    WStr done = title;
    done += UninstallTexts::Removed;
    if (!removal.Kept().empty()) {
        done += UninstallTexts::KeptHead;
        done += removal.Kept();
    }
    if (!removal.Failed().empty()) {
        done += UninstallTexts::FailedHead;
        done += removal.Failed();
    }
    Say(done, removal.Failed().empty() ? Msg::Information : Msg::Warning);
    end_.End(!removal.Failed().empty() ? ExitCode::StepFailed
             : !removal.Kept().empty() ? ExitCode::FailureIgnored
                                       : ExitCode::Installed,
             &log_);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    RestrictLibrarySearch();
    static Uninstaller uninstaller;
    uninstaller.Main();
}
