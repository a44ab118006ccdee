// The installation run: a fixed table of steps and an engine that drives it
// under one Abort/Retry/Ignore recovery. Portable; the stub supplies the
// system through RunPlatform, tests supply a scripted fake.
#pragma once

#include <stdint.h>

#include "../archive/ArchiveFormat.h"
#include "../common/MsgStyle.h"
#include "../common/RunError.h"
#include "../common/Str.h"

// The steps of the run, in the order they run. Each is numbered by its place
// (FixTargetDir is step 1), as the recovery's log and the timing build of
// bench/install-bench.sh (--steps) report it; a step added in the middle is
// one line here and one row of the step table (RunEngine.cpp), which the
// build holds to this order.
#define QVA_RUN_STEPS(X)                                                         \
    /* the target path */                                                        \
    X(FixTargetDir) X(FixSystemDir) X(TestEmptyPath) X(ShowInvalidPath) X(LeaveRun) \
    /* the decompression library */                                              \
    X(TestLibraryMissing) X(ReadLibraryResource) X(OpenLibraryFile)             \
    X(WriteLibraryFile) X(CloseLibraryFile) X(TrialLoadLibrary)                 \
    X(TestLibraryLoaded) X(DeleteLibraryFile) X(ShowLibraryFailure)             \
    X(EndAfterLibraryFailure) X(ReleaseLibrary)                                  \
    /* the target directory, then one pass for each entry */                     \
    X(CreateTargetDir) X(SetUpLoop) X(ReadEntry) X(TestEntryDir)                 \
    X(ChooseTargetDir) X(ChooseSystemDir) X(InflateEntry) X(OpenEntryFile)       \
    X(WriteEntryFile) X(CloseEntryFile) X(RegisterEntryFile) X(LetEventsRun)     \
    X(AdvanceLoop)                                                               \
    /* the end */                                                                \
    X(CloseArchive) X(HideWindow) X(ShowCompleted) X(EndAfterCompletion)

enum class Step : uint8_t {
    None,  // numbers start at 1
#define QVA_STEP_ENUM(name) name,
    QVA_RUN_STEPS(QVA_STEP_ENUM)
#undef QVA_STEP_ENUM
};
constexpr int StepCount = static_cast<int>(Step::EndAfterCompletion);

constexpr const wchar_t* LibraryFileName = L"zlib2.dll";

// Everything the run needs from the system, the archive and the window.
class RunPlatform {
public:
    virtual WStr PathText() = 0;          // the text box's current text
    virtual WStr SystemDirectory() = 0;   // without final backslash; "" on failure
    virtual bool FileExists(const WStr& path) = 0;
    virtual RunError ReadLibraryImage(Bytes& out) = 0;  // resource "PROG" of type "EXE"
    // The one output file. Open starts a new file for `name` in `dir` (a
    // directory string) without touching what is there, making the folders
    // of `name` below `dir`; a failure names the folder or file it concerns.
    // Write puts the bytes at its start and cuts it there; close puts it in
    // the place of `dir` & `name` and does nothing when none is open; discard
    // drops it, leaving that path as it was.
    virtual RunError OpenOutput(const WStr& dir, const WStr& name) = 0;
    virtual RunError WriteOutput(const Bytes& data) = 0;
    virtual RunError CloseOutput() = 0;
    virtual void DiscardOutput() = 0;
    // Loads the library by its full path and holds it until FreeTrialLibrary;
    // false when it cannot be loaded.
    virtual bool LoadTrialLibrary(const WStr& path) = 0;
    virtual void FreeTrialLibrary() = 0;
    virtual RunError RemoveFile(const WStr& path) = 0;
    virtual void MakeDirectoryPath(const WStr& dirString) = 0;  // result not examined
    virtual int32_t FileCount() = 0;
    // Empties `entry`, then reads the record at the archive's current
    // position into it. An index outside 1..FileCount fails, reading nothing;
    // a record that fails after its name was read leaves just the name.
    virtual RunError ReadArchiveEntry(int32_t index, ArchiveEntry& entry) = 0;
    // Passes over the record at the archive's current position unread, so
    // that the next read finds the record behind it.
    virtual RunError PassOverArchiveEntry() = 0;
    // Inflates `data` with `uncompress` from the library at `library`, the
    // one the trial load proved, by its full path.
    virtual RunError DecompressData(const WStr& library, Bytes& data, int32_t originalSize) = 0;
    // Offers the file that the output file just put in place at `path`,
    // holding `content`, to self-registration, unless those bytes cannot be
    // a library. It is loaded only while it still holds exactly `content`;
    // a file changed since, or one that cannot be read back, is an error.
    // What the registration itself answers is not examined.
    virtual RunError RegisterWrittenFile(const WStr& path, const Bytes& content) = 0;
    virtual void DoEvents() = 0;
    virtual RunError CloseArchive() = 0;
    virtual void HideWindow() = 0;
    virtual void ShowMessage(const char* text, unsigned style) = 0;  // one of Texts
    virtual int AskRecovery(const WStr& message) = 0;  // Msg::Abort, Retry or Ignore
    // Ends the program, discarding an output file that is not in place yet.
    // In the stub it never returns; a fake returns, and the engine then stops
    // at once.
    virtual void EndProgram() = 0;
    // Called before every step. A failure that is not the step's own (memory
    // running out, say) is reported here and goes through the same recovery;
    // tests use it to fail steps that have no failure of their own.
    virtual RunError BeforeStep(Step step) { (void)step; return RunError::None(); }

protected:
    // Never deleted through this: the stub's platform lives as long as the
    // program, a test's on the stack.
    ~RunPlatform() = default;
};

enum class RunOutcome {
    BackToWindow,  // empty path: the window keeps waiting
    Completed,     // "Installation abgeschlossen!" confirmed, program ended
    LibraryFailed, // decompression library not loadable, program ended
    Aborted,       // Abort in the recovery dialog, program ended
};

// The recovery dialog's seven lines, joined by CR LF, none after the last.
WStr BuildRecoveryMessage(const RunError& err);

// Runs the installation from its first step.
RunOutcome RunInstallation(RunPlatform& platform);

