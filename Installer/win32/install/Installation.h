// The installation: what "Installieren" starts, and what it works on.
#pragma once

#include "archive/SetupArchive.h"
#include "install/RunRoles.h"
#include "library/Decompressor.h"
#include "system/OutputFile.h"

// Owns the parts the run works on, the setup archive, the decompression
// library and the output file, each of which answers the run's calls
// itself, and starts the run (install/RunEngine) for a user: the setup
// window hands itself in. Tells the user how far the run has come.
class Installation final : public RunStarter, private WriteProgress {
public:
    Installation() = default;
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Opened by the entry point before the window shows, whose texts come
    // from its header.
    SetupArchive& Archive() { return archive_; }

    // Runs the installation for `user` once the whole setup's checksum has
    // passed; a setup that disagrees with it is reported to `user` as damaged
    // instead. Returns only when the path was empty; every other way ends
    // the program.
    void Run(RunUser& user) override;
    // The run's log (none: no log), and the program's end, which waits for
    // a registration that outlives its wait.
    void LogTo(RunLog* log, ProgramEnd* end) {
        log_ = log;
        end_ = end;
    }

private:
    void Written(size_t done, size_t size) override;

    SetupArchive archive_;
    Decompressor library_;
    OutputFile output_;
    RunLog* log_ = nullptr;
    ProgramEnd* end_ = nullptr;
    RunUser* user_ = nullptr;
    int reached_ = 0;  // where the last file written whole took the progress
    int shown_ = 0;    // the percentage the user was told last
};
