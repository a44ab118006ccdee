// What the installation run talks to, in the few roles it needs: the
// archive it installs, the decompression library, the files it writes, and
// the user it answers to. Each role is implemented by the object that owns
// the work (the setup archive, the decompressor, the output file, the
// window), so that a call goes straight there; tests implement them with a
// scripted fake. Portable.
#pragma once

#include <stdint.h>

#include "archive/ArchiveFormat.h"
#include "common/ExitCode.h"
#include "common/RunError.h"
#include "common/Str.h"

enum class Step : uint8_t;

// The setup archive, read entry by entry, in order, each once.
class RunArchive {
public:
    virtual int32_t FileCount() = 0;
    // Empties `entry`, then reads the record at the archive's current
    // position into it. An index outside 1..FileCount fails, reading nothing;
    // a record that fails after its name was read leaves just the name.
    virtual RunError ReadArchiveEntry(int32_t index, ArchiveEntry& entry) = 0;
    // Passes over the record at the archive's current position unread, so
    // that the next read finds the record behind it.
    virtual RunError PassOverArchiveEntry() = 0;
    virtual RunError CloseArchive() = 0;

protected:
    ~RunArchive() = default;
};

// The decompression library zlib2.dll: provided in the system directory and
// proven by a trial load, then used to inflate every entry.
class RunLibrary {
public:
    virtual bool FileExists(const WStr& path) = 0;
    virtual RunError ReadLibraryImage(Bytes& out) = 0;  // resource "PROG" of type "EXE"
    // Loads the library by its full path and holds it until FreeTrialLibrary;
    // false when it cannot be loaded.
    virtual bool LoadTrialLibrary(const WStr& path) = 0;
    virtual void FreeTrialLibrary() = 0;
    virtual RunError RemoveFile(const WStr& path) = 0;
    // Inflates `data` with `uncompress` from the library at `library`, the
    // one the trial load proved, by its full path.
    virtual RunError DecompressData(const WStr& library, Bytes& data, int32_t originalSize) = 0;

protected:
    ~RunLibrary() = default;
};

// Where the files go, and the one file being written.
class RunOutput {
public:
    virtual WStr SystemDirectory() = 0;                         // without final backslash; "" on failure
    virtual void MakeDirectoryPath(const WStr& dirString) = 0;  // result not examined
    // Open starts a new file for `name` in `dir` (a directory string)
    // without touching what is there, making the folders of `name` below
    // `dir`; a failure names the folder or file it concerns. Write puts the
    // bytes at its start and cuts it there; close puts it in the place of
    // `dir` & `name` and does nothing when none is open; discard drops it,
    // leaving that path as it was.
    virtual RunError OpenOutput(const WStr& dir, const WStr& name) = 0;
    virtual RunError WriteOutput(const Bytes& data) = 0;
    virtual RunError CloseOutput() = 0;
    virtual void DiscardOutput() = 0;
    // Offers the file that the last close put in place at `path`, holding
    // `content`, to self-registration, unless those bytes cannot be a
    // library. It is loaded only while it still holds exactly `content`; a
    // file changed since, or one that cannot be read back, is an error. What
    // the registration itself answers is not examined.
    virtual RunError RegisterWrittenFile(const WStr& path, const Bytes& content) = 0;

protected:
    ~RunOutput() = default;
};

// Each valued as the program's exit code after it (a silent run that comes
// back has no path to install to).
enum class RunOutcome : uint8_t {
    BackToWindow = ExitCode::CommandLine,    // empty path: the window keeps waiting
    Completed = ExitCode::Installed,         // "Installation abgeschlossen!" confirmed
    LibraryFailed = ExitCode::LibraryFailed, // decompression library not loadable
    Aborted = ExitCode::StepFailed,          // Abort in the recovery dialog
    Damaged = ExitCode::Damaged,             // the checksum disagrees: "Dieses Setup ist beschädigt!", no run
};

// The exit code of a run that ended as `outcome` (any but BackToWindow);
// `ignored`: the user answered Ignore to a failure on the way.
constexpr unsigned ExitCodeFor(RunOutcome outcome, bool ignored) {
    return outcome == RunOutcome::Completed && ignored ? ExitCode::FailureIgnored : static_cast<unsigned>(outcome);
}

// The person the run answers to: the setup window.
class RunUser {
public:
    // The target path as the user gave it (the window's text box txtPfad).
    virtual WStr PathText() = 0;
    // Lets pending window events run.
    virtual void DoEvents() = 0;
    // How far the run has come through the archive's bytes, in percent:
    // told by the installation as each file is written, block by block.
    virtual void ShowProgress(int percent) = 0;
    virtual void HideWindow() = 0;
    virtual void ShowMessage(const char* text, unsigned style) = 0;  // one of Texts
    // The recovery dialog for `failure`: Msg::Abort, Retry or Ignore, or
    // anything else when it could not be asked.
    virtual int AskRecovery(const RunError& failure) = 0;
    // While held, the program does not end: an end asked for meanwhile
    // ("Beenden", the close box) waits until it is let go. Held by the run
    // around each step that must not be cut halfway; never while it waits
    // for the user.
    virtual void HoldEnd(bool hold) = 0;
    // Ends the program after the run ended as `outcome` (any but
    // BackToWindow). In the stub it never returns; a fake returns, and the
    // engine then stops at once.
    virtual void EndProgram(RunOutcome outcome) = 0;

protected:
    ~RunUser() = default;
};

// Told of every step before it runs, and with Step::None once the run is
// over, before the program ends. A failure that is not the step's own
// (memory running out, say) is reported here and goes through the same
// recovery; the timing build of the benchmark clocks the steps here, tests
// fail steps that have no failure of their own.
class StepObserver {
public:
    virtual RunError BeforeStep(Step step) = 0;

protected:
    ~StepObserver() = default;
};

// A log of the run for administrators (the command line's /LOG=): a line
// of a label (one of Texts) and its text.
class RunLog {
public:
    virtual void Write(const char* label, const WStr& text) = 0;

protected:
    ~RunLog() = default;
};

// What the run works on, but the user: handed to whoever starts a run; the
// log when there is one.
struct RunParts {
    RunArchive& archive;
    RunLibrary& library;
    RunOutput& output;
    RunLog* log = nullptr;
};

// Starts the installation run for a user (the window's "Installieren").
class RunStarter {
public:
    // Returns when the run went back to the user (the path was empty);
    // every other way ends the program. One run at a time: the entries are
    // read once, in order.
    virtual void Run(RunUser& user) = 0;

protected:
    ~RunStarter() = default;
};
