// The installation run against a scripted fake of the system: which
// operations happen in which order, and where the recovery leads.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <cstdio>

#include "TestBytes.h"
#include "TestSources.h"
#include "archive/Windows1252.h"
#include "install/RunEngine.h"

using testbytes::W;

namespace {

const std::wstring kTarget = L"C:\\Ziel\\";
const std::wstring kSystem = L"C:\\Windows\\System32\\";
const std::wstring kLibrary = kSystem + L"zlib2.dll";

struct FakeEntry {
    std::wstring name;
    uint8_t toSystem;
    std::string packed;  // "Z" + content inflates to content
};

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
std::wstring Wide(const WStr& s) { return W(s); }

class FakePlatform : public RunArchive, public RunLibrary, public RunOutput, public RunUser, public StepObserver {
public:
    // Script.
    std::deque<std::wstring> pathTexts{L"C:\\Ziel"};  // the last one repeats
    std::set<std::wstring> existing;
    bool libraryLoadable = true;
    std::vector<FakeEntry> archive;
    std::map<std::string, int> failures;   // operation -> how many calls fail
    std::map<Step, int> stepFailures;      // step -> how many times it fails from outside
    std::deque<int> answers;               // recovery answers, in order
    std::string resource = "DLLIMAGE";

    // Record.
    std::vector<std::string> log;
    std::vector<std::wstring> dialogs;
    std::map<std::wstring, std::string> files;
    std::vector<std::pair<std::wstring, std::wstring>> opened;  // directory and name of each open
    std::map<std::wstring, std::string> offered;  // the content given with each path to register
    bool ended = false;
    int pathReads = 0;
    std::vector<int> progress;  // what the run told the bar
    // Whether the end is held (HoldEnd), and the operations made while it
    // was: what must not be cut halfway.
    bool holding = false;
    std::vector<std::string> held;

    FakePlatform() {
        for (int i = 1; i <= 3; ++i)
            archive.push_back({L"f" + std::to_wstring(i) + L".txt", 0, "Zcontent" + std::to_string(i)});
    }

    WStr PathText() override {
        ++pathReads;
        std::wstring t = pathTexts.front();
        if (pathTexts.size() > 1) pathTexts.pop_front();
        return WStr(t.c_str());
    }
    WStr SystemDirectory() override { return WStr(L"C:\\Windows\\System32"); }
    bool FileExists(const WStr& path) override { return existing.count(Wide(path)) > 0; }
    RunError ReadLibraryImage(Bytes& out) override {
        if (Failing("resource")) return Err(1813, L"resource");
        out.Assign(resource.data(), resource.size());
        log.push_back("resource");
        return RunError::None();
    }
    // The output file is written aside and takes its path's place at the
    // close, as the real one does.
    RunError OpenOutput(const WStr& dir, const WStr& name) override {
        const std::wstring path = Wide(dir) + Wide(name);
        if (Failing("open")) return Err(32, L"open " + path);
        opened.emplace_back(Wide(dir), Wide(name));
        open_ = path;
        pending_.clear();
        Record("open " + Narrow(open_));
        return RunError::None();
    }
    RunError WriteOutput(const Bytes& data) override {
        if (open_.empty() || Failing("write")) return Err(54, L"write");
        pending_.assign(data.data(), data.data() + data.size());
        log.push_back("write " + Narrow(open_));
        return RunError::None();
    }
    RunError CloseOutput() override {
        if (open_.empty()) return RunError::None();
        if (Failing("close")) return Err(5, L"close");
        files[open_] = pending_;
        existing.insert(open_);
        Record("close " + Narrow(open_));
        open_.clear();
        return RunError::None();
    }
    void DiscardOutput() override {
        if (!open_.empty()) log.push_back("discard " + Narrow(open_));
        open_.clear();
    }
    bool LoadTrialLibrary(const WStr& path) override {
        log.push_back("load " + Narrow(Wide(path)));
        auto it = files.find(Wide(path));
        bool present = existing.count(Wide(path)) && (it == files.end() || !it->second.empty());
        if (libraryLoadable && present) proven_ = Wide(path);
        return libraryLoadable && present;
    }
    void FreeTrialLibrary() override { log.push_back("free"); }
    RunError RemoveFile(const WStr& path) override {
        if (!existing.count(Wide(path)) || Failing("delete")) return Err(2, L"delete");
        existing.erase(Wide(path));
        files.erase(Wide(path));
        log.push_back("delete " + Narrow(Wide(path)));
        return RunError::None();
    }
    void MakeDirectoryPath(const WStr& dir) override { log.push_back("mkdir " + Narrow(Wide(dir))); }
    int32_t FileCount() override { return (int32_t)archive.size(); }
    RunError ReadArchiveEntry(int32_t index, ArchiveEntry& e) override {
        if (index < 1 || index > (int32_t)archive.size()) return Err(9, L"index");
        e.Clear();
        if (Failing("read")) return Err(62, L"read");
        const FakeEntry& f = archive[position_];
        // A record whose name was read and whose rest was not.
        if (Failing("readrest")) {
            e.FileName = WStr(f.name.c_str());
            return Err(62, L"readrest");
        }
        ++position_;
        e.FileName = WStr(f.name.c_str());
        e.ToSystemDir = f.toSystem;
        e.OriginalSize = (int32_t)f.packed.size();
        e.Data.Assign(f.packed.data(), f.packed.size());
        log.push_back("read " + std::to_string(index));
        return RunError::None();
    }
    RunError PassOverArchiveEntry() override {
        if (Failing("passover")) return Err(62, L"passover");
        ++position_;
        log.push_back("passover");
        return RunError::None();
    }
    // Only the library that a trial load proved inflates: any other path
    // fails as a library that does not load.
    RunError DecompressData(const WStr& library, Bytes& data, int32_t) override {
        if (proven_.empty() || Wide(library) != proven_) return Err(48, L"library " + Wide(library));
        std::string s(data.data(), data.data() + data.size());
        if (Failing("inflate") || s.empty() || s[0] != 'Z') return Err(30001, L"inflate");
        data.Assign(s.data() + 1, s.size() - 1);
        return RunError::None();
    }
    RunError RegisterWrittenFile(const WStr& path, const Bytes& content) override {
        if (Failing("register")) return Err(7, L"register " + Wide(path));
        Record("register " + Narrow(Wide(path)));
        offered[Wide(path)] = std::string(content.data(), content.data() + content.size());
        return RunError::None();
    }
    void DoEvents() override { log.push_back("events"); }
    // Told by the installation as files are written; the run itself only
    // fills the bar at its end.
    void ShowProgress(int percent) override { progress.push_back(percent); }
    void HoldEnd(bool hold) override {
        EXPECT_NE(hold, holding) << "the end held twice, or let go when it was not held";
        holding = hold;
    }

    RunError CloseArchive() override {
        if (Failing("closearchive")) return Err(6, L"closearchive");
        log.push_back("closearchive");
        return RunError::None();
    }
    void HideWindow() override { log.push_back("hide"); }
    // The run: every role played by this one fake.
    RunOutcome Run(RunLog* log = nullptr) { return RunInstallation(RunParts{*this, *this, *this, log}, *this, this); }
    void ShowMessage(const char* text, unsigned style) override {
        EXPECT_FALSE(holding) << "a message while the end is held: the user could not end the program";
        log.push_back("message " + Narrow(std::wstring(WStr(text).c_str())) + " " + std::to_string(style));
    }
    int AskRecovery(const RunError& failure) override {
        EXPECT_FALSE(holding) << "a question while the end is held: the user could not end the program";
        const WStr message = BuildRecoveryMessage(failure);
        dialogs.push_back(Wide(message));
        log.push_back("dialog");
        if (answers.empty()) ADD_FAILURE() << "unexpected dialog: " << Narrow(Wide(message));
        int a = answers.empty() ? Msg::Abort : answers.front();
        if (!answers.empty()) answers.pop_front();
        return a;
    }
    void EndProgram(RunOutcome) override {
        EXPECT_FALSE(holding) << "the run ends while it holds the end";
        ended = true;
        log.push_back("end");
    }
    RunError BeforeStep(Step step) override {
        if (step == Step::None) return RunError::None();  // the run is over
        auto it = stepFailures.find(step);
        if (it != stepFailures.end() && it->second > 0) {
            --it->second;
            return Err(7, L"step " + std::to_wstring(static_cast<int>(step)));
        }
        return RunError::None();
    }

    bool Logged(const std::string& line) const {
        for (const auto& l : log) if (l == line) return true;
        return false;
    }
    size_t Count(const std::string& prefix) const {
        size_t n = 0;
        for (const auto& l : log) if (l.compare(0, prefix.size(), prefix) == 0) ++n;
        return n;
    }

    // An operation, in the log and, when the end is held, among those held.
    void Record(const std::string& op) {
        log.push_back(op);
        if (holding) held.push_back(op);
    }

private:
    bool Failing(const std::string& op) {
        auto it = failures.find(op);
        if (it == failures.end() || it->second == 0) return false;
        --it->second;
        return true;
    }
    static RunError Err(long n, const std::wstring& what) {
        return RunError::Make(n, WStr(what.c_str()), WStr(L"Fake"));
    }
    std::wstring open_;
    std::string pending_;
    size_t position_ = 0;
    std::wstring proven_;  // the library the last successful trial load named
};

std::string T(const std::wstring& p) { return Narrow(p); }
const std::string kDone = "message " + Narrow(L"Installation abgeschlossen!") + " 64";

TEST(RunEngine, InstallsEveryEntryWhereItsFlagSaysAndEnds) {
    FakePlatform p;
    p.archive = {{L"a.txt", 0, "Zaaa"}, {L"b.dll", 1, "Zbbb"}, {L"c.dll", 255, "Zccc"}};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.files[kTarget + L"a.txt"], "aaa");
    EXPECT_EQ(p.files[kSystem + L"b.dll"], "bbb");
    EXPECT_EQ(p.files[kSystem + L"c.dll"], "ccc");
    EXPECT_EQ(p.files[kLibrary], "DLLIMAGE");
    const std::vector<std::string> want = {
        "resource", "open " + T(kLibrary), "write " + T(kLibrary), "close " + T(kLibrary),
        "load " + T(kLibrary), "free", "mkdir " + T(kTarget),
        "read 1", "open " + T(kTarget) + "a.txt", "write " + T(kTarget) + "a.txt", "close " + T(kTarget) + "a.txt",
        "register " + T(kTarget) + "a.txt", "events",
        "read 2", "open " + T(kSystem) + "b.dll", "write " + T(kSystem) + "b.dll", "close " + T(kSystem) + "b.dll",
        "register " + T(kSystem) + "b.dll", "events",
        "read 3", "open " + T(kSystem) + "c.dll", "write " + T(kSystem) + "c.dll", "close " + T(kSystem) + "c.dll",
        "register " + T(kSystem) + "c.dll", "events",
        "closearchive", "hide", kDone, "end"};
    EXPECT_EQ(p.log, want);
}

TEST(RunEngine, EmptyOrBlankPathGoesBackToTheWindowTouchingNothing) {
    for (const wchar_t* text : {L"", L"   "}) {
        FakePlatform p;
        p.pathTexts = {text};
        EXPECT_EQ(p.Run(), RunOutcome::BackToWindow);
        EXPECT_FALSE(p.ended);
        const std::vector<std::string> want = {"message " + Narrow(L"Bitte geben Sie einen gültigen Pfad ein!") + " 48"};
        EXPECT_EQ(p.log, want);
    }
}

TEST(RunEngine, PathWithBlanksIsUsedAsTyped) {
    FakePlatform p;
    p.pathTexts = {L"  C:\\Ziel  "};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_TRUE(p.Logged("mkdir   C:\\Ziel  \\"));
}

TEST(RunEngine, PresentLibraryIsOnlyTrialLoaded) {
    FakePlatform p;
    p.existing.insert(kLibrary);
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_FALSE(p.Logged("resource"));
    EXPECT_EQ(p.Count("open " + T(kLibrary)), 0u);
    EXPECT_TRUE(p.Logged("load " + T(kLibrary)));
}

TEST(RunEngine, UnloadableLibraryIsDeletedReportedAndEndsBeforeTheTarget) {
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.libraryLoadable = false;
    EXPECT_EQ(p.Run(), RunOutcome::LibraryFailed);
    const std::vector<std::string> want = {
        "load " + T(kLibrary), "delete " + T(kLibrary),
        "message " + Narrow(L"Bei der Initialisierung der Bibliothek trat ein Fehler auf!") + " 48", "end"};
    EXPECT_EQ(p.log, want);
}

TEST(RunEngine, NoEntriesStillCompletes) {
    // Every step of the end runs, in order: the archive closed, the window
    // hidden, the message, the end.
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.archive.clear();
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    const std::vector<std::string> want = {"load " + T(kLibrary), "free", "mkdir " + T(kTarget), "closearchive",
                                           "hide", kDone, "end"};
    EXPECT_EQ(p.log, want);
}

// Abort ends at once; a file written but not yet in place goes first, so
// that nothing unfinished stays.
TEST(RunEngine, AbortAtAnyFailingStepEndsAtOnce) {
    for (const char* op : {"resource", "open", "write", "close", "read", "inflate", "register", "closearchive"}) {
        SCOPED_TRACE(op);
        FakePlatform p;
        p.failures[op] = 1;
        p.answers = {Msg::Abort};
        EXPECT_EQ(p.Run(), RunOutcome::Aborted);
        EXPECT_TRUE(p.ended);
        const auto dialog = std::find(p.log.rbegin(), p.log.rend(), "dialog").base();
        const bool unfinished = std::string(op) == "write" || std::string(op) == "close";
        const std::vector<std::string> tail(dialog, p.log.end());
        const std::vector<std::string> want =
            unfinished ? std::vector<std::string>{"discard " + T(kLibrary), "end"} : std::vector<std::string>{"end"};
        EXPECT_EQ(tail, want);
    }
}

TEST(RunEngine, RetryRunsTheFailedStepAgainAndAgain) {
    for (const char* op : {"resource", "open", "write", "close", "read", "inflate", "register", "closearchive"}) {
        FakePlatform p;
        p.failures[op] = 2;
        p.answers = {Msg::Retry, Msg::Retry};
        EXPECT_EQ(p.Run(), RunOutcome::Completed) << op;
        EXPECT_EQ(p.dialogs.size(), 2u) << op;
        // Nothing is lost or doubled: every file holds its content.
        EXPECT_EQ(p.files[kTarget + L"f1.txt"], "content1") << op;
        EXPECT_EQ(p.files[kTarget + L"f3.txt"], "content3") << op;
        EXPECT_EQ(p.Count("read"), 3u) << op;
        EXPECT_EQ(p.Count("register"), 3u) << op;
    }
}

TEST(RunEngine, IgnoreContinuesWhereTheTableSays) {
    struct Case {
        const char* op;
        std::vector<int> answers;
        RunOutcome outcome;
        std::vector<std::string> lines;  // must appear in this order after the first dialog
        std::vector<std::string> absent;
    };
    const std::string f1 = T(kTarget) + "f1.txt";
    const Case cases[] = {
        // No bytes after an ignored resource read: an empty library fails its
        // trial load, is deleted, and the program ends.
        {"resource", {Msg::Ignore}, RunOutcome::LibraryFailed,
         {"open " + T(kLibrary), "write " + T(kLibrary), "close " + T(kLibrary), "load " + T(kLibrary),
          "delete " + T(kLibrary), "end"}, {"mkdir " + T(kTarget)}},
        // A failed library open: the write fails too, then the trial load and
        // the deletion; after the third Ignore the message and the end.
        {"open", {Msg::Ignore, Msg::Ignore, Msg::Ignore}, RunOutcome::LibraryFailed,
         {"dialog", "load " + T(kLibrary), "dialog",
          "message " + Narrow(L"Bei der Initialisierung der Bibliothek trat ein Fehler auf!") + " 48", "end"}, {}},
        // The record is passed over whole: nothing of it is inflated, written
        // or registered, and the next read finds the next record.
        {"read", {Msg::Ignore}, RunOutcome::Completed, {"passover", "events", "read 2", "open " + T(kTarget) + "f2.txt"},
         {"open " + f1, "register " + f1}},
        {"inflate", {Msg::Ignore}, RunOutcome::Completed, {"events", "read 2"}, {"open " + f1, "register " + f1}},
        {"closearchive", {Msg::Ignore}, RunOutcome::Completed, {"hide", kDone, "end"}, {}},
    };
    for (const Case& c : cases) {
        FakePlatform p;
        p.failures[c.op] = 1;
        p.answers = std::deque<int>(c.answers.begin(), c.answers.end());
        EXPECT_EQ(p.Run(), c.outcome) << c.op;
        EXPECT_EQ(p.dialogs.size(), c.answers.size()) << c.op;
        auto it = std::find(p.log.begin(), p.log.end(), "dialog");
        for (const std::string& line : c.lines) {
            it = std::find(it, p.log.end(), line);
            EXPECT_NE(it, p.log.end()) << c.op << ": missing " << line;
        }
        for (const std::string& line : c.absent) EXPECT_FALSE(p.Logged(line)) << c.op << ": " << line;
    }
}

TEST(RunEngine, IgnoredEntryOpenFailsTheWriteThenRegistersNothingAndGoesOn) {
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.failures["open"] = 1;  // the first open is the first entry's
    p.answers = {Msg::Ignore, Msg::Ignore};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    ASSERT_EQ(p.dialogs.size(), 2u);  // open, then write with no file open
    EXPECT_NE(p.dialogs[1].find(L"write"), std::wstring::npos);
    EXPECT_FALSE(p.Logged("register " + T(kTarget) + "f1.txt"));
    EXPECT_EQ(p.files[kTarget + L"f2.txt"], "content2");
}

TEST(RunEngine, IgnoredWriteOrCloseDropsTheFileAndTheOlderOneStays) {
    for (const char* op : {"write", "close"}) {
        SCOPED_TRACE(op);
        FakePlatform p;
        p.existing.insert(kLibrary);
        p.files[kTarget + L"f1.txt"] = "alt";
        p.failures[op] = 1;
        p.answers = {Msg::Ignore};
        EXPECT_EQ(p.Run(), RunOutcome::Completed);
        EXPECT_EQ(p.dialogs.size(), 1u);
        EXPECT_TRUE(p.Logged("discard " + T(kTarget) + "f1.txt"));
        EXPECT_EQ(p.files[kTarget + L"f1.txt"], "alt");
        // The older file is not this run's: it is not offered to registration.
        EXPECT_FALSE(p.Logged("register " + T(kTarget) + "f1.txt"));
        EXPECT_EQ(p.files[kTarget + L"f2.txt"], "content2") << "the run goes on";
    }
    // The library's own file likewise: nothing half-written is put in place
    // (and what is not there cannot be loaded).
    for (const char* op : {"write", "close"}) {
        SCOPED_TRACE(std::string("library ") + op);
        FakePlatform p;
        p.failures[op] = 1;
        p.answers = {Msg::Ignore, Msg::Ignore};  // the step, then the deletion of nothing
        EXPECT_EQ(p.Run(), RunOutcome::LibraryFailed);
        EXPECT_TRUE(p.Logged("discard " + T(kLibrary)));
        EXPECT_EQ(p.files.count(kLibrary), 0u);
    }
}

TEST(RunEngine, RetriedCloseKeepsTheWrittenFile) {
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.files[kTarget + L"f1.txt"] = "alt";
    p.failures["close"] = 1;  // the destination is in use, say
    p.answers = {Msg::Retry};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_EQ(p.files[kTarget + L"f1.txt"], "content1");
    EXPECT_EQ(p.Count("discard"), 0u);
}

TEST(RunEngine, OnlyAFileThisPassWroteIsOfferedToRegistrationWithItsBytes) {
    // After an ignored open, write or close, the file at the path is an
    // older one, or one someone else put there: never loaded with the
    // installer's rights.
    for (const char* op : {"", "open", "write", "close"}) {
        SCOPED_TRACE(op);
        FakePlatform p;
        p.existing.insert(kLibrary);
        p.files[kTarget + L"f1.txt"] = "alt";
        p.existing.insert(kTarget + L"f1.txt");
        if (*op) p.failures[op] = 1;
        p.answers = {Msg::Ignore, Msg::Ignore};
        EXPECT_EQ(p.Run(), RunOutcome::Completed);
        EXPECT_EQ(p.offered.count(kTarget + L"f1.txt"), *op ? 0u : 1u);
        if (!*op) EXPECT_EQ(p.offered[kTarget + L"f1.txt"], "content1");
        EXPECT_EQ(p.offered[kTarget + L"f2.txt"], "content2");
    }
    // A retried close wrote it after all.
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.failures["close"] = 1;
    p.answers = {Msg::Retry};
    p.Run();
    EXPECT_EQ(p.offered[kTarget + L"f1.txt"], "content1");
}

TEST(RunEngine, AFailedRegistrationHoldIsReportedAndIgnoreGoesOn) {
    // The written file could not be held and read back (memory, a read
    // failure, a file changed since): the recovery says so; Ignore goes on
    // with the next entry without registering this one.
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.failures["register"] = 1;
    p.answers = {Msg::Ignore};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    ASSERT_EQ(p.dialogs.size(), 1u);
    EXPECT_NE(p.dialogs[0].find(L" Nummer: 7\r\n"), std::wstring::npos) << Narrow(p.dialogs[0]);
    EXPECT_NE(p.dialogs[0].find(L"register " + kTarget + L"f1.txt"), std::wstring::npos);
    EXPECT_EQ(p.offered.count(kTarget + L"f1.txt"), 0u);
    EXPECT_EQ(p.offered[kTarget + L"f2.txt"], "content2");
    EXPECT_TRUE(p.Logged(kDone));
}

TEST(RunEngine, ARecoveryDialogThatCannotBeShownEndsTheRunAsAbort) {
    // MessageBox answers 0 when it cannot show the dialog; nothing was asked,
    // so nothing may be ignored.
    for (const char* op : {"open", "read", "register"}) {
        SCOPED_TRACE(op);
        FakePlatform p;
        p.existing.insert(kLibrary);
        p.failures[op] = 1;
        p.answers = {0};
        EXPECT_EQ(p.Run(), RunOutcome::Aborted);
        EXPECT_EQ(p.log.back(), "end");
        EXPECT_EQ(p.Count("open " + T(kTarget) + "f2.txt"), 0u);
    }
}

TEST(RunEngine, IgnoredChoiceOfDirectoryKeepsThePreviousEntryDir) {
    // The second entry's choice of the target directory fails from outside
    // (memory, say): with Ignore it lands in the first entry's directory,
    // the system directory.
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.archive = {{L"a.dll", 1, "Za"}, {L"b.txt", 0, "Zb"}};
    p.stepFailures[Step::ChooseTargetDir] = 1;
    p.answers = {Msg::Ignore};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_EQ(p.files[kSystem + L"a.dll"], "a");
    EXPECT_EQ(p.files[kSystem + L"b.txt"], "b");
    EXPECT_EQ(p.files.count(kTarget + L"b.txt"), 0u);
}

TEST(RunEngine, ThePathIsReadOnceAndARetryOfTheEmptyPathTestKeepsIt) {
    FakePlatform p;
    // The first step reads a path; by the time the failed test is retried the
    // user has emptied the box. What the run checks and where it installs
    // are the path it read: one target, never "\\" from a second read.
    p.pathTexts = {L"C:\\Ziel", L""};
    p.stepFailures[Step::TestEmptyPath] = 1;
    p.answers = {Msg::Retry};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_EQ(p.pathReads, 1);
    EXPECT_EQ(p.files[kTarget + L"f1.txt"], "content1");
}

TEST(RunEngine, IgnoreAfterAFailedEmptyPathTestShowsTheMessage) {
    FakePlatform p;
    p.stepFailures[Step::TestEmptyPath] = 1;
    p.answers = {Msg::Ignore};
    EXPECT_EQ(p.Run(), RunOutcome::BackToWindow);
    EXPECT_TRUE(p.Logged("message " + Narrow(L"Bitte geben Sie einen gültigen Pfad ein!") + " 48"));
}

TEST(RunEngine, AFailedReadNamesTheEntryByNumberAndByNameWhenItWasRead) {
    for (const char* op : {"read", "readrest"}) {
        FakePlatform p;
        p.existing.insert(kLibrary);
        p.failures[op] = 1;
        p.answers = {Msg::Retry};
        EXPECT_EQ(p.Run(), RunOutcome::Completed) << op;
        ASSERT_EQ(p.dialogs.size(), 1u);
        const std::wstring expected = std::string(op) == "read" ? L"(Eintrag 1 von 3)" : L"(Eintrag 1 von 3: f1.txt)";
        EXPECT_NE(p.dialogs[0].find(expected), std::wstring::npos) << Narrow(p.dialogs[0]);
        EXPECT_EQ(p.files[kTarget + L"f1.txt"], "content1") << "the retry read the record whole";
    }
}

// A refused name says which rule it breaks, all with the same number, and
// nothing is made, written, loaded or registered for it, no folder of it
// either; the run goes on with the next entry.
TEST(RunEngine, ARefusedNameSaysWhichRuleItBreaksAndNothingIsMadeForIt) {
    const struct { const wchar_t* name; const wchar_t* rule; } cases[] = {
        {L"..\\escape.txt", L"verlässt das Zielverzeichnis"},
        {L"..\\aussen\\x.txt", L"verlässt das Zielverzeichnis"},
        {L"a\\..\\..\\x.txt", L"verlässt das Zielverzeichnis"},
        {L"C:\\evil.dll", L"verlässt das Zielverzeichnis"},
        {L"C:\\Ordner\\x.txt", L"verlässt das Zielverzeichnis"},
        {L"\\evil.dll", L"verlässt das Zielverzeichnis"},
        {L"\\\\srv\\x\\y", L"verlässt das Zielverzeichnis"},
        {L"x:y", L"verlässt das Zielverzeichnis"},  // drive X:, its current directory
        {L"CON.txt", L"ist ein Gerätename"},
        {L"Ordner\\CON\\x.txt", L"ist ein Gerätename"},
        {L"ab.txt:s", L"benennt einen Datenstrom"},
        {L"Ordner\\ads:strom\\x.txt", L"benennt einen Datenstrom"},
        {L"a?b", L"enthält ein ungültiges Zeichen"},
        {L"a\x01b", L"enthält ein ungültiges Zeichen"},
        {L"a.", L"endet mit einem Punkt oder Leerzeichen"},
        {L"", L"ist leer oder enthält einen leeren Ordnernamen"},
        {L"a\\\\b", L"ist leer oder enthält einen leeren Ordnernamen"},
        {nullptr, L"ist zu lang"},
    };
    for (const auto& c : cases) {
        const std::wstring name = c.name ? c.name : std::wstring(257, L'n');
        SCOPED_TRACE(Narrow(name));
        FakePlatform p;
        p.existing.insert(kLibrary);
        p.archive = {{name, 0, "Zbad"}, {L"ok.txt", 0, "Zok"}};
        p.answers = {Msg::Ignore, Msg::Ignore};  // the refusal, then the write with no file open
        EXPECT_EQ(p.Run(), RunOutcome::Completed);
        ASSERT_EQ(p.dialogs.size(), 2u);
        EXPECT_NE(p.dialogs[0].find(L"Nummer: 30003"), std::wstring::npos);
        EXPECT_NE(p.dialogs[0].find(L"Der Dateiname " + std::wstring(c.rule) + L" und wird nicht geschrieben (Datei: " +
                                    name + L")"),
                  std::wstring::npos)
            << Narrow(p.dialogs[0]);
        // Only the next entry was opened, written and registered.
        EXPECT_EQ(p.opened, (std::vector<std::pair<std::wstring, std::wstring>>{{kTarget, L"ok.txt"}}));
        const std::map<std::wstring, std::string> only = {{kTarget + L"ok.txt", "ok"}};
        EXPECT_EQ(p.files, only);
        EXPECT_EQ(p.Count("register"), 1u);
    }
}

// The output file gets the entry's directory and its whole name; it makes
// the name's folders itself (tests/win, OutputFile).
TEST(RunEngine, AnEntryIsOpenedInItsDirectoryUnderItsWholeName) {
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.archive = {{L"Dokumente\\Handbuch/kapitel.txt", 0, "Zk"}, {L"Treiber\\x.dll", 1, "Zx"}};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_TRUE(p.dialogs.empty());
    EXPECT_EQ(p.opened, (std::vector<std::pair<std::wstring, std::wstring>>{
                            {kTarget, L"Dokumente\\Handbuch/kapitel.txt"}, {kSystem, L"Treiber\\x.dll"}}));
}

// A step fails from outside (memory running out, say) and the user answers
// Ignore: what the run does next, seen in the platform's calls right after
// the dialog, and what it must not do for that entry.
TEST(RunEngine, IgnoreAfterAFailedStepContinuesAtItsNextStep) {
    struct Case {
        const char* what;
        Step step;
        RunOutcome outcome;
        std::string next;                 // the platform's first call after the dialog
        std::vector<std::string> absent;  // calls that must not happen
        uint8_t firstToSystem = 0;        // the first entry's flag
    };
    const std::string f1 = T(kTarget) + "f1.txt";
    const Case cases[] = {
        // A decision continues at its yes-branch: the library is written from
        // the resource although one is there, and a library that loaded is
        // deleted and reported all the same.
        {"the test for a missing library", Step::TestLibraryMissing, RunOutcome::Completed, "resource", {}},
        {"the test whether the library loaded", Step::TestLibraryLoaded, RunOutcome::LibraryFailed,
         "delete " + T(kLibrary), {"mkdir " + T(kTarget)}},
        // The target directory is not made; the entries are installed all
        // the same.
        {"making the target directory", Step::CreateTargetDir, RunOutcome::Completed, "read 1",
         {"mkdir " + T(kTarget)}},
        // A failed read passes over the record: nothing of the first entry
        // is inflated, written or registered.
        {"reading an entry", Step::ReadEntry, RunOutcome::Completed, "passover",
         {"read 1", "open " + f1, "register " + f1}},
        // The choice of directory continues with the target directory, so
        // that an entry for the system directory lands in the target.
        {"the test for the entry's directory", Step::TestEntryDir, RunOutcome::Completed, "open " + f1,
         {"open " + T(kSystem) + "f1.txt"}, 1},
        // The compressed bytes are never written as the file.
        {"inflating", Step::InflateEntry, RunOutcome::Completed, "events", {"open " + f1, "register " + f1}},
        {"registering", Step::RegisterEntryFile, RunOutcome::Completed, "events", {"register " + f1}},
        {"letting events run", Step::LetEventsRun, RunOutcome::Completed, "read 2", {}},
        // Without the loop's advance the run leaves the loop: the entries
        // behind are not installed, and the run completes.
        {"advancing to the next entry", Step::AdvanceLoop, RunOutcome::Completed, "closearchive",
         {"read 2"}},
        {"the last step", Step::EndAfterCompletion, RunOutcome::Completed, "end", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform p;
        p.existing.insert(kLibrary);
        p.archive[0].toSystem = c.firstToSystem;
        p.stepFailures[c.step] = 1;
        p.answers = {Msg::Ignore};
        EXPECT_EQ(p.Run(), c.outcome);
        ASSERT_EQ(p.dialogs.size(), 1u);
        const std::wstring failure = L"step " + std::to_wstring(static_cast<int>(c.step));
        EXPECT_NE(p.dialogs[0].find(failure), std::wstring::npos) << Narrow(p.dialogs[0]);
        auto dialog = std::find(p.log.begin(), p.log.end(), "dialog");
        ASSERT_NE(dialog + 1, p.log.end()) << "nothing after the dialog";
        EXPECT_EQ(*(dialog + 1), c.next);
        for (const std::string& line : c.absent) EXPECT_FALSE(p.Logged(line)) << line;
        EXPECT_EQ(p.Count("end"), 1u);
    }
}

TEST(RunEngine, FailedPassOverAsksAgain) {
    // Ignore, but the record cannot be passed over either: the dialog comes
    // again with that failure; Retry there reads the record afresh.
    FakePlatform p;
    p.existing.insert(kLibrary);
    p.failures["read"] = 1;
    p.failures["passover"] = 1;
    p.answers = {Msg::Ignore, Msg::Retry};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    ASSERT_EQ(p.dialogs.size(), 2u);
    EXPECT_NE(p.dialogs[1].find(L"passover"), std::wstring::npos);
    EXPECT_EQ(p.files[kTarget + L"f1.txt"], "content1");
    EXPECT_EQ(p.files[kTarget + L"f3.txt"], "content3");
}

// --- the run over the real archive reader --------------------------------

// Caps this process's address space a little above what it uses now, so that
// allocating a gigabyte fails as it does on a machine without the memory.
class AddressSpaceCap {
public:
    AddressSpaceCap() {
        if (getrlimit(RLIMIT_AS, &old_) != 0) return;
        unsigned long pages = 0;
        if (FILE* f = fopen("/proc/self/statm", "r")) {
            if (fscanf(f, "%lu", &pages) != 1) pages = 0;
            fclose(f);
        }
        if (pages == 0) return;
        rlimit cap = old_;
        cap.rlim_cur = (rlim_t)pages * 4096u + (rlim_t(256) << 20);
        if (old_.rlim_max != RLIM_INFINITY && cap.rlim_cur > old_.rlim_max) return;
        set_ = setrlimit(RLIMIT_AS, &cap) == 0;
    }
    ~AddressSpaceCap() {
        if (set_) setrlimit(RLIMIT_AS, &old_);
    }
    bool set() const { return set_; }

private:
    rlimit old_{};
    bool set_ = false;
};

// Three records, the second of which can be made to fail: its reads fail
// in the source, or it is a gigabyte that does not fit into memory.
struct ThreeRecords {
    static constexpr uint64_t kOffset = 64;
    testbytes::Buf bytes = testbytes::Buf(kOffset, 0xCC);
    uint64_t secondStart = 0, secondEnd = 0, gapAt = 0, gapSize = 0;

    explicit ThreeRecords(bool secondIsAGigabyte) {
        using namespace testbytes;
        Buf h = Header("T", "C:\\Ziel", 3);
        bytes.insert(bytes.end(), h.begin(), h.end());
        Entry(bytes, "f1.txt", 9, 0, Of("Zcontent1"));
        secondStart = bytes.size();
        if (secondIsAGigabyte) {
            Field(bytes, Of("f2.txt"));
            U32(bytes, 1u << 30);
            U8(bytes, 0);
            U16(bytes, 0xFFFF);
            U32(bytes, 1u << 30);
            gapAt = bytes.size();
            gapSize = 1u << 30;
        } else {
            Entry(bytes, "f2.txt", 9, 0, Of("Zcontent2"));
        }
        secondEnd = bytes.size() + gapSize;
        Entry(bytes, "f3.txt", 9, 0, Of("Zcontent3"));
    }
};

class ReaderPlatform : public FakePlatform {
public:
    explicit ReaderPlatform(testbytes::SparseSource& src)
        : reader_(src, DecodeWindows1252, "Reader") {
        existing.insert(kLibrary);
        ArchiveCheck check = ArchiveCheck::Truncated;
        EXPECT_TRUE(reader_.Open(ThreeRecords::kOffset, header_, check).ok());
        EXPECT_EQ(check, ArchiveCheck::Ok);
    }
    int32_t FileCount() override { return header_.FileCount; }
    RunError ReadArchiveEntry(int32_t index, ArchiveEntry& e) override {
        e.Clear();
        RunError err = reader_.ReadEntry(e);
        if (err.ok()) log.push_back("read " + std::to_string(index) + " " + Narrow(Wide(e.FileName)));
        return err;
    }
    RunError PassOverArchiveEntry() override {
        log.push_back("passover");
        return reader_.SkipEntry();
    }

private:
    ArchiveReader reader_;
    ArchiveHeader header_;
};

// What every run below must end with: the first and third files installed
// and registered as entries 1 and 3, nothing at all of the second, and no
// dialog about anything but the read.
void ExpectSecondRecordPassedOver(const ReaderPlatform& p, long number) {
    EXPECT_TRUE(p.ended);
    EXPECT_TRUE(p.Logged("read 1 f1.txt"));
    EXPECT_TRUE(p.Logged("read 3 f3.txt"));
    std::map<std::wstring, std::string> want = {{kTarget + L"f1.txt", "content1"},
                                                {kTarget + L"f3.txt", "content3"}};
    EXPECT_EQ(p.files, want);
    EXPECT_EQ(p.Count("register"), 2u);
    EXPECT_FALSE(p.Logged("register " + T(kTarget) + "f2.txt"));
    for (const std::wstring& d : p.dialogs) {
        EXPECT_NE(d.find(L" Nummer: " + std::to_wstring(number) + L"\r\n"), std::wstring::npos) << Narrow(d);
        EXPECT_EQ(d.find(L"(Datei: )"), std::wstring::npos) << Narrow(d);
    }
    EXPECT_TRUE(p.Logged(kDone));
}

TEST(RunEngineWithReader, PassingReadFailureRetriedInstallsEveryFile) {
    ThreeRecords a(false);
    testbytes::SparseSource src(a.bytes);
    ReaderPlatform p(src);
    src.FailReadsIn(a.secondStart, a.secondEnd, 1, 23);  // a CRC error, once
    p.answers = {Msg::Retry};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_EQ(p.dialogs.size(), 1u);
    EXPECT_EQ(p.files[kTarget + L"f2.txt"], "content2");
    EXPECT_EQ(p.files[kTarget + L"f3.txt"], "content3");
}

TEST(RunEngineWithReader, PassingReadFailureIgnoredPassesOverThatRecordOnly) {
    ThreeRecords a(false);
    testbytes::SparseSource src(a.bytes);
    ReaderPlatform p(src);
    src.FailReadsIn(a.secondStart, a.secondEnd, 1, 23);
    p.answers = {Msg::Ignore};
    EXPECT_EQ(p.Run(), RunOutcome::Completed);
    EXPECT_EQ(p.dialogs.size(), 1u);
    EXPECT_EQ(p.Count("passover"), 1u);
    ExpectSecondRecordPassedOver(p, 23);
}

TEST(RunEngineWithReader, RecordTooBigForMemoryFailsEachRetryAndIgnorePassesOverIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any cap allows";
#endif
    ThreeRecords a(true);
    testbytes::SparseSource src(a.bytes, a.gapAt, a.gapSize);
    ReaderPlatform p(src);
    p.answers = {Msg::Retry, Msg::Retry, Msg::Ignore};
    RunOutcome outcome = RunOutcome::BackToWindow;
    {
        AddressSpaceCap cap;
        ASSERT_TRUE(cap.set()) << "cannot cap the address space";
        outcome = p.Run();
    }
    EXPECT_EQ(outcome, RunOutcome::Completed);
    EXPECT_EQ(p.dialogs.size(), 3u);
    ExpectSecondRecordPassedOver(p, 7);  // out of memory, every time
}

struct FakeLog : RunLog {
    std::vector<std::wstring> lines;
    void Write(const char* label, const WStr& text) override { lines.push_back(W(WStr(label)) + W(text)); }
};

// What the administrator's log holds of a run: the target, every file put
// in place, and a failure with its step, its entry and the dialog's number,
// description and source.
TEST(RunEngine, TheLogNamesTheTargetEachFileWrittenAndAFailureWithItsStepAndEntry) {
    FakePlatform p;
    p.archive[0].name = L"Daten\\eins.txt";
    p.stepFailures[Step::RegisterEntryFile] = 1;  // the first entry's, from outside
    p.answers = {Msg::Abort};
    FakeLog log;
    EXPECT_EQ(p.Run(&log), RunOutcome::Aborted);
    const int step = static_cast<int>(Step::RegisterEntryFile);
    const std::vector<std::wstring> want = {
        L"Ziel: " + kTarget,
        L"Geschrieben: " + kLibrary,
        L"Geschrieben: " + kTarget + L"Daten\\eins.txt",
        L"Fehler in Schritt " + std::to_wstring(step) + L" (Eintrag " + kTarget + L"Daten\\eins.txt):\r\n" +
            L"Bei der Installation trat folgender Fehler auf:\r\n\r\n Nummer: 7\r\n Beschreibung: step " +
            std::to_wstring(step) + L"\r\n Quelle: Fake\r\n\r\nWie wollen Sie fortfahren?",
    };
    EXPECT_EQ(log.lines, want);
}

// "Beenden" may come at any moment of a run; what it must never cut in two
// is held against it: each file's making (created, then marked for
// deletion), each file's putting in place together with its line in the log,
// and each registration. Nothing that waits for the user is held.
TEST(RunEngine, WhatMustNotBeCutHalfwayIsHeldAgainstTheEnd) {
    struct HoldingLog : RunLog {
        FakePlatform* p = nullptr;
        std::vector<std::wstring> writtenUnheld;
        void Write(const char* label, const WStr& text) override {
            const std::wstring line = W(WStr(label)) + W(text);
            if (line.rfind(L"Geschrieben: ", 0) == 0 && !p->holding) writtenUnheld.push_back(line);
        }
    };
    FakePlatform p;
    p.archive = {{L"a.txt", 0, "Zaaa"}, {L"b.dll", 0, "Zbbb"}, {L"c.txt", 0, "Zccc"}};
    p.failures["close"] = 1;  // a's close fails once and is retried: asked unheld
    p.answers = {Msg::Retry};
    HoldingLog log;
    log.p = &p;
    EXPECT_EQ(p.Run(&log), RunOutcome::Completed);
    EXPECT_TRUE(log.writtenUnheld.empty()) << T(log.writtenUnheld[0]);
    size_t opens = 0, closes = 0, registrations = 0;
    for (const std::string& op : p.held) {
        opens += op.rfind("open ", 0) == 0;
        closes += op.rfind("close ", 0) == 0;
        registrations += op.rfind("register ", 0) == 0;
    }
    EXPECT_EQ(opens, p.Count("open "));
    EXPECT_EQ(closes, p.Count("close "));
    EXPECT_EQ(registrations, p.Count("register "));
    EXPECT_EQ(closes, 4u);  // the library and three entries
    EXPECT_FALSE(p.holding);
    // Writing and reading large files stay cuttable: marked for deletion,
    // an unfinished file goes with the process.
    for (const std::string& op : p.held) EXPECT_NE(op.rfind("write ", 0), 0u) << op;
}

// After an ignored failure of the open and of the write, the close has
// nothing to put in place: the log must not say the file was written.
TEST(RunEngine, TheLogNamesNoFileWhoseOpenAndWriteWereIgnored) {
    FakePlatform p;
    p.failures["open"] = 2;  // the library's open goes through; see below
    p.existing.insert(kLibrary);  // the library is there: its open is not needed
    p.answers = {Msg::Ignore, Msg::Ignore, Msg::Ignore, Msg::Ignore};
    FakeLog log;
    EXPECT_EQ(p.Run(&log), RunOutcome::Completed);
    std::vector<std::wstring> written;
    for (const auto& line : log.lines)
        if (line.rfind(L"Geschrieben: ", 0) == 0) written.push_back(line);
    EXPECT_EQ(written, (std::vector<std::wstring>{L"Geschrieben: " + kTarget + L"f3.txt"}));
    EXPECT_EQ(p.files.count(kTarget + L"f1.txt"), 0u);
    EXPECT_EQ(p.files.count(kTarget + L"f2.txt"), 0u);
}

// The bar is full at the end of every completed run, whatever the last
// entry added to it: none at all, an empty one, one passed over.
TEST(RunEngine, TheBarIsFullAtTheEndOfACompletedRunOnly) {
    {
        FakePlatform p;
        p.archive.clear();
        EXPECT_EQ(p.Run(), RunOutcome::Completed);
        EXPECT_EQ(p.progress, std::vector<int>{100});
    }
    {
        FakePlatform p;
        p.archive.back().packed = "Z";  // the last entry is empty
        EXPECT_EQ(p.Run(), RunOutcome::Completed);
        EXPECT_EQ(p.progress, std::vector<int>{100});
    }
    {
        FakePlatform p;
        p.failures["read"] = 1;
        p.answers = {Msg::Abort};
        EXPECT_EQ(p.Run(), RunOutcome::Aborted);
        EXPECT_TRUE(p.progress.empty());
    }
}

TEST(RecoveryMessage, SevenLinesJoinedByCrLf) {
    RunError e = RunError::Make(-2147024891, L"Zugriff verweigert", L"Quarvel.Installation");
    EXPECT_EQ(W(BuildRecoveryMessage(e)),
              L"Bei der Installation trat folgender Fehler auf:\r\n"
              L"\r\n"
              L" Nummer: -2147024891\r\n"
              L" Beschreibung: Zugriff verweigert\r\n"
              L" Quelle: Quarvel.Installation\r\n"
              L"\r\n"
              L"Wie wollen Sie fortfahren?");
}

}  // namespace
