#include "RunEngine.h"

#include "common/Texts.h"
#include "system/PathRules.h"

namespace {

// The state of one run. Values that a failed step was to set keep what they
// held before, since every step writes them only after it has succeeded.
struct RunState {
    RunState(const RunParts& parts, RunUser& user)
        : archive(parts.archive), library(parts.library), output(parts.output), user(user), log(parts.log) {}
    RunArchive& archive;
    RunLibrary& library;
    RunOutput& output;
    RunUser& user;
    RunLog* log;

    void Log(const char* label, const WStr& text) {
        if (log) log->Write(label, text);
    }
    WStr PathText;  // as the user gave it, read once
    WStr TargetDir;
    WStr SystemDir;
    Bytes LibraryBytes;
    bool LibraryLoaded = false;
    int32_t EntryIndex = 0;
    int32_t LastEntry = 0;
    ArchiveEntry Entry;  // the one being installed; each starts empty
    WStr EntryDir;
    // The data went into the output file opened last, the library's or an
    // entry's (DataWritten), and the entry's file took its place
    // (EntryWritten): the file at EntryPath() then holds exactly Entry.Data.
    bool DataWritten = false;
    bool EntryWritten = false;

    RunError Error;  // the failure of the step that answered Failed
    RunOutcome Ending = RunOutcome::Completed;  // with Ended

    WStr LibraryPath() const { return SystemDir + WStr(LibraryFileName); }
    WStr EntryPath() const { return EntryDir + Entry.FileName; }
};

// What a step answers: the number of the step to run next, or one of these.
// A number in an int rather than a result with its error: the 33 steps
// return it in a register, and the failure waits in the run's state.
enum : int {
    Next = 0,     // the step after this one
    Left = -1,    // back to the window
    Ended = -2,   // the program ends, as RunState::Ending says
    Failed = -3,  // RunState::Error, to the recovery
};

int Goto(Step step) { return static_cast<int>(step); }
int End(RunState& s, RunOutcome ending = RunOutcome::Completed) {
    s.Ending = ending;
    return Ended;
}
// The step's failure, if it failed, is in the run's state already.
int Checked(const RunState& s) { return s.Error.failed() ? Failed : Next; }

// The failure in the run's state, naming the entry it concerns.
int FailNaming(RunState& s, const WStr& name) {
    AppendFileName(s.Error.Description, name);
    return Failed;
}

// The rule a refused entry name breaks, in words.
const char* NameFaultText(NameFault fault) {
    switch (fault) {
        case NameFault::Rooted:
        case NameFault::DriveLetter:
        case NameFault::ClimbsUp: return Texts::NameLeavesDirectory;
        case NameFault::DeviceName: return Texts::NameIsDevice;
        case NameFault::ControlCharacter: return Texts::NameHasInvalidCharacter;
        case NameFault::TrailingDotOrBlank: return Texts::NameEndsBadly;
        case NameFault::TooLong:
        case NameFault::ComponentTooLong: return Texts::NameTooLong;
        default: return Texts::NameHasEmptyPart;  // Empty, EmptyComponent
    }
}

// Why the name is refused, and the name: error 30003 for every rule.
int RefusedName(RunState& s, const WStr& name) {
    const NameCheck check = CheckEntryName(name.c_str(), name.size());
    const char* rule = NameFaultText(check.fault);
    // A ":" names an alternate data stream of the file before it.
    if (check.fault == NameFault::ReservedCharacter)
        rule = name[check.at] == L':' ? Texts::NameIsStream : Texts::NameHasInvalidCharacter;
    s.Error = RunError::Make(ErrNo::UnsafeFileName, Texts::NameRefusedHead, Texts::SourceInstallation);
    s.Error.Description += rule;
    s.Error.Description += Texts::NameRefusedTail;
    return FailNaming(s, name);
}

// --- the steps -------------------------------------------------------------

// The path is asked for once: what the user types later changes nothing.
int FixTargetDir(RunState& s) {
    s.PathText = s.user.PathText();
    s.TargetDir = AddBackslash(s.PathText);
    return Next;
}
int FixSystemDir(RunState& s) { s.SystemDir = AddBackslash(s.output.SystemDirectory()); return Next; }
int TestEmptyPath(RunState& s) {
    if (IsBlank(s.PathText)) return Goto(Step::ShowInvalidPath);
    s.Log(Texts::LogTarget, s.TargetDir);
    return Goto(Step::TestLibraryMissing);
}
int ShowInvalidPath(RunState& s) { s.user.ShowMessage(Texts::InvalidPath, Msg::Warning); return Next; }
int LeaveRun(RunState&) { return Left; }

int TestLibraryMissing(RunState& s) {
    return s.library.FileExists(s.LibraryPath()) ? Goto(Step::TrialLoadLibrary) : Goto(Step::ReadLibraryResource);
}
int ReadLibraryResource(RunState& s) {
    Bytes b;
    s.Error = s.library.ReadLibraryImage(b);
    if (s.Error.failed()) return Failed;
    s.LibraryBytes.Swap(b);
    return Next;
}
// A new output file, which has no data yet.
int Opened(RunState& s, const WStr& dir, const WStr& name) {
    s.DataWritten = s.EntryWritten = false;
    s.Error = s.output.OpenOutput(dir, name);
    return Checked(s);
}
int Written(RunState& s, const Bytes& data) {
    s.Error = s.output.WriteOutput(data);
    const int r = Checked(s);
    s.DataWritten = r == Next;
    return r;
}
// A file put in place, in the log; after an ignored failure of its open or
// its write nothing was, though the close has nothing to fail on.
int Closed(RunState& s, const WStr& path) {
    s.Error = s.output.CloseOutput();
    const int r = Checked(s);
    if (r == Next && s.DataWritten) s.Log(Texts::LogWritten, path);
    return r;
}
int OpenLibraryFile(RunState& s) { return Opened(s, s.SystemDir, WStr(LibraryFileName)); }
int WriteLibraryFile(RunState& s) { return Written(s, s.LibraryBytes); }
int CloseLibraryFile(RunState& s) { return Closed(s, s.LibraryPath()); }
// Loaded by its full path in the system directory: a library of that name
// beside the setup (a downloads folder) must never be the one that runs.
int TrialLoadLibrary(RunState& s) { s.LibraryLoaded = s.library.LoadTrialLibrary(s.LibraryPath()); return Next; }
int TestLibraryLoaded(RunState& s) {
    return s.LibraryLoaded ? Goto(Step::ReleaseLibrary) : Goto(Step::DeleteLibraryFile);
}
int DeleteLibraryFile(RunState& s) {
    s.Error = s.library.RemoveFile(s.LibraryPath());
    return Checked(s);
}
int ShowLibraryFailure(RunState& s) { s.user.ShowMessage(Texts::LibraryInitFailed, Msg::Warning); return Next; }
int EndAfterLibraryFailure(RunState& s) { return End(s, RunOutcome::LibraryFailed); }
int ReleaseLibrary(RunState& s) { s.library.FreeTrialLibrary(); s.LibraryLoaded = false; return Next; }

int CreateTargetDir(RunState& s) { s.output.MakeDirectoryPath(s.TargetDir); return Next; }
int SetUpLoop(RunState& s) {
    s.EntryIndex = 1;
    s.LastEntry = s.archive.FileCount();
    return s.EntryIndex > s.LastEntry ? Goto(Step::CloseArchive) : Goto(Step::ReadEntry);
}
// A record that cannot be read is named by its number and, when that much
// was read, its name: " (Eintrag 3 von 10: name)".
int ReadEntry(RunState& s) {
    s.Error = s.archive.ReadArchiveEntry(s.EntryIndex, s.Entry);
    if (s.Error.ok()) return Next;
    WStr which = WStr::FromInt(s.EntryIndex);
    which += Texts::EntryOf;
    which += WStr::FromInt(s.LastEntry);
    if (!s.Entry.FileName.empty()) {
        which += L": ";
        which += s.Entry.FileName;
    }
    AppendFileName(s.Error.Description, which, Texts::EntryLabel);
    return Failed;
}
int TestEntryDir(RunState& s) {
    return s.Entry.ToSystemDir == 0 ? Goto(Step::ChooseTargetDir) : Goto(Step::ChooseSystemDir);
}
int ChooseTargetDir(RunState& s) { s.EntryDir = s.TargetDir; return Goto(Step::InflateEntry); }
int ChooseSystemDir(RunState& s) { s.EntryDir = s.SystemDir; return Next; }
int InflateEntry(RunState& s) {
    ArchiveEntry& e = s.Entry;
    s.Error = s.library.DecompressData(s.LibraryPath(), e.Data, e.OriginalSize);
    return s.Error.ok() ? Next : FailNaming(s, e.FileName);
}
// The folders of the name are made below the entry's directory by the
// output file, only once the name has passed the name rules.
int OpenEntryFile(RunState& s) {
    const WStr& name = s.Entry.FileName;
    if (!IsContainedRelativeName(name)) {
        s.DataWritten = s.EntryWritten = false;
        return RefusedName(s, name);
    }
    return Opened(s, s.EntryDir, name);
}
int WriteEntryFile(RunState& s) { return Written(s, s.Entry.Data); }
int CloseEntryFile(RunState& s) {
    const int r = Closed(s, s.EntryPath());
    if (r == Next) s.EntryWritten = s.DataWritten;
    return r;
}
// Only a file this pass wrote is offered: after an ignored failure the file
// at the path (an older one, or one someone else put there) is not ours to
// load with the installer's rights.
int RegisterEntryFile(RunState& s) {
    if (!s.EntryWritten) return Next;
    s.Error = s.output.RegisterWrittenFile(s.EntryPath(), s.Entry.Data);
    return Checked(s);
}
int LetEventsRun(RunState& s) {
    // An entry's content is not needed after its file is written.
    s.Entry.Data.Clear();
    s.user.DoEvents();
    return Next;
}
int AdvanceLoop(RunState& s) {
    s.EntryIndex = s.EntryIndex + 1;
    s.Entry.Clear();
    return s.EntryIndex <= s.LastEntry ? Goto(Step::ReadEntry) : Goto(Step::CloseArchive);
}
// Every entry is through: the bar is full, whatever the last one added.
int CloseArchive(RunState& s) {
    s.user.ShowProgress(100);
    s.Error = s.archive.CloseArchive();
    return Checked(s);
}
int HideWindow(RunState& s) { s.user.HideWindow(); return Next; }
int ShowCompleted(RunState& s) { s.user.ShowMessage(Texts::InstallDone, Msg::Information); return Next; }
int EndAfterCompletion(RunState& s) { return End(s); }

// What Ignore does before the run continues.
enum IgnoreFirst : uint8_t {
    JustContinue,
    // After a failed read the record is passed over whole, so that the next
    // entry is read from where it begins and nothing of this one is
    // inflated, written or registered. When that fails too, the recovery
    // asks again with its failure.
    PassOverRecord,
    // After a failed write or a failed close the unfinished file is dropped,
    // never put in place: the older file of that name stays as it was.
    DropOutput,
};

// How a step may be ended from outside ("Beenden", the close box): at any
// moment, or only once it is through. A file is made and marked for
// deletion, and put in place and logged, in several calls each, and a
// registration writes to the registry while it runs: cut between them, a
// file would stay empty or half-made under its own name, a temporary one
// beside it, a registration half-written, or a file in place missing from
// the log.
enum EndsWhen : uint8_t { AnyMoment, Through };

// Eight bytes a row: the action first, the four small fields together.
struct StepDef {
    int (*action)(RunState&);
    Step step;
    Step ignore;  // where Ignore continues after a failure of this step
    IgnoreFirst ignoreFirst = JustContinue;
    EndsWhen ends = AnyMoment;
};

// A row for each step, in the order of Step: its action, named as the step,
// the step, and where Ignore continues after it. A step without a failure of its own
// continues with the next one should it fail all the same (memory
// exhausted, say). After a failed inflation Ignore goes to the events step:
// writing the still-compressed bytes would install a corrupt file. After a
// failed read it passes over the record and goes there as well.
constexpr StepDef kSteps[StepCount] = {
    {FixTargetDir, Step::FixTargetDir, Step::FixSystemDir},
    {FixSystemDir, Step::FixSystemDir, Step::TestEmptyPath},
    {TestEmptyPath, Step::TestEmptyPath, Step::ShowInvalidPath},
    {ShowInvalidPath, Step::ShowInvalidPath, Step::LeaveRun},
    {LeaveRun, Step::LeaveRun, Step::TestLibraryMissing},
    {TestLibraryMissing, Step::TestLibraryMissing, Step::ReadLibraryResource},
    {ReadLibraryResource, Step::ReadLibraryResource, Step::OpenLibraryFile},
    {OpenLibraryFile, Step::OpenLibraryFile, Step::WriteLibraryFile, JustContinue, Through},
    {WriteLibraryFile, Step::WriteLibraryFile, Step::CloseLibraryFile, DropOutput},
    {CloseLibraryFile, Step::CloseLibraryFile, Step::TrialLoadLibrary, DropOutput, Through},
    {TrialLoadLibrary, Step::TrialLoadLibrary, Step::TestLibraryLoaded},
    {TestLibraryLoaded, Step::TestLibraryLoaded, Step::DeleteLibraryFile},
    {DeleteLibraryFile, Step::DeleteLibraryFile, Step::ShowLibraryFailure},
    {ShowLibraryFailure, Step::ShowLibraryFailure, Step::EndAfterLibraryFailure},
    {EndAfterLibraryFailure, Step::EndAfterLibraryFailure, Step::ReleaseLibrary},
    {ReleaseLibrary, Step::ReleaseLibrary, Step::CreateTargetDir},
    {CreateTargetDir, Step::CreateTargetDir, Step::SetUpLoop},
    {SetUpLoop, Step::SetUpLoop, Step::ReadEntry},
    {ReadEntry, Step::ReadEntry, Step::LetEventsRun, PassOverRecord},
    {TestEntryDir, Step::TestEntryDir, Step::ChooseTargetDir},
    {ChooseTargetDir, Step::ChooseTargetDir, Step::InflateEntry},
    {ChooseSystemDir, Step::ChooseSystemDir, Step::InflateEntry},
    {InflateEntry, Step::InflateEntry, Step::LetEventsRun},
    {OpenEntryFile, Step::OpenEntryFile, Step::WriteEntryFile, JustContinue, Through},
    {WriteEntryFile, Step::WriteEntryFile, Step::CloseEntryFile, DropOutput},
    {CloseEntryFile, Step::CloseEntryFile, Step::RegisterEntryFile, DropOutput, Through},
    {RegisterEntryFile, Step::RegisterEntryFile, Step::LetEventsRun, JustContinue, Through},
    {LetEventsRun, Step::LetEventsRun, Step::AdvanceLoop},
    {AdvanceLoop, Step::AdvanceLoop, Step::CloseArchive},
    {CloseArchive, Step::CloseArchive, Step::HideWindow},
    {HideWindow, Step::HideWindow, Step::ShowCompleted},
    {ShowCompleted, Step::ShowCompleted, Step::EndAfterCompletion},
    {EndAfterCompletion, Step::EndAfterCompletion, Step::EndAfterCompletion},
};

// Row N is step N + 1: a row left out, or put elsewhere, fails the build
// rather than shifting every step behind it.
constexpr bool RowsInStepOrder() {
    for (int i = 0; i < StepCount; ++i)
        if (static_cast<int>(kSteps[i].step) != i + 1) return false;
    return true;
}
static_assert(RowsInStepOrder(), "the step table: one row for each step, in the order of Step");

const StepDef& Def(int step) { return kSteps[step - 1]; }

// The failure of `step` in the log: the step's number, the entry it
// concerns while one is installed, then the dialog's message, with its
// number, description and source.
void LogFailure(RunState& s, int step, const RunError& err) {
    if (!s.log) return;
    WStr line = WStr::FromInt(step);
    if (step >= static_cast<int>(Step::ReadEntry) && step <= static_cast<int>(Step::AdvanceLoop))
        AppendFileName(line, s.EntryPath(), Texts::EntryLabel);
    line += L":\r\n";
    line += BuildRecoveryMessage(err);
    s.log->Write(Texts::LogFailure, line);
}

// The recovery of a failed step: the number of the step to run next (the
// same one for Retry), or 0 after Abort.
int Recover(RunState& s, int step, RunError& err) {
    const StepDef& def = Def(step);
    for (;;) {
        LogFailure(s, step, err);
        const int answer = s.user.AskRecovery(err);
        if (answer == Msg::Retry) return step;
        // A dialog that could not be shown answers nothing: the run ends as
        // after Abort rather than going on unasked.
        if (answer != Msg::Ignore) return 0;
        if (def.ignoreFirst == DropOutput) s.output.DiscardOutput();
        if (def.ignoreFirst != PassOverRecord) break;
        err = s.archive.PassOverArchiveEntry();
        if (err.ok()) break;
    }
    return static_cast<int>(def.ignore);
}

}  // namespace

WStr BuildRecoveryMessage(const RunError& err) {
    const wchar_t* crlf = L"\r\n";
    WStr m(Texts::RecoveryHead);
    m += crlf;
    m += crlf;
    m += Texts::RecoveryNumber;
    m += WStr::FromInt(err.Number);
    m += crlf;
    m += Texts::RecoveryDescription;
    m += err.Description;
    m += crlf;
    m += Texts::RecoverySource;
    m += err.Source;
    m += crlf;
    m += crlf;
    m += Texts::RecoveryQuestion;
    return m;
}

RunOutcome RunInstallation(const RunParts& parts, RunUser& user, StepObserver* observer) {
    RunState s(parts, user);
    // The number of the step, which is one more than its row's index.
    int step = static_cast<int>(Step::FixTargetDir);
    RunOutcome outcome;
    for (;;) {
        const StepDef& def = Def(step);
        int next = Failed;
        if (!observer || (s.Error = observer->BeforeStep(static_cast<Step>(step))).ok()) {
            if (def.ends == Through) user.HoldEnd(true);
            next = def.action(s);
            if (def.ends == Through) user.HoldEnd(false);
        }
        if (next == Failed) {
            step = Recover(s, step, s.Error);
            if (step == 0) {
                outcome = RunOutcome::Aborted;
                break;
            }
        } else if (next == Left) {
            return RunOutcome::BackToWindow;
        } else if (next == Ended) {
            outcome = s.Ending;
            break;
        } else {
            step = next ? next : step + 1;
        }
    }
    if (observer) observer->BeforeStep(Step::None);  // the run is over
    // Nothing unfinished stays: a file not yet in place goes.
    parts.output.DiscardOutput();
    user.EndProgram(outcome);
    return outcome;
}
