// The installation run: a fixed table of steps and an engine that drives it
// under one Abort/Retry/Ignore recovery. Portable; the stub supplies the
// archive, the library, the output file and the window (RunRoles.h), tests
// a scripted fake.
#pragma once

#include <stdint.h>

#include "archive/ArchiveFormat.h"
#include "common/MsgStyle.h"
#include "common/RunError.h"
#include "common/Str.h"
#include "install/RunRoles.h"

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

// The recovery dialog's seven lines, joined by CR LF, none after the last.
WStr BuildRecoveryMessage(const RunError& err);

// Runs the installation from its first step, for `user`, telling
// `observer` (when given) of every step.
RunOutcome RunInstallation(const RunParts& parts, RunUser& user, StepObserver* observer = nullptr);

