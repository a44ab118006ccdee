// The installation: what "Installieren" starts, and what it works on.
#pragma once

#include "archive/SetupArchive.h"
#include "install/RunRoles.h"
#include "library/Decompressor.h"
#include "system/OutputFile.h"

// Owns the parts the run works on, the setup archive, the decompression
// library and the output file, each of which answers the run's calls
// itself, and starts the run (install/RunEngine) for a user: the setup
// window hands itself in.
class Installation final : public RunStarter {
public:
    Installation() = default;
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Opened by the entry point before the window shows, whose texts come
    // from its header.
    SetupArchive& Archive() { return archive_; }

    // Runs the installation for `user`. Returns only when the path was
    // empty, or at once while a run is already in progress; every other way
    // ends the program.
    void Run(RunUser& user) override;
    // The run's log (none: no log).
    void LogTo(RunLog* log) { log_ = log; }

private:
    SetupArchive archive_;
    Decompressor library_;
    OutputFile output_;
    RunLog* log_ = nullptr;
    bool running_ = false;
};
