// What the setup's exit code says, for deployment tools and scripts: 0 only
// when every entry was installed. README has the table.
#pragma once

namespace ExitCode {
constexpr unsigned Installed = 0;
constexpr unsigned EndedByUser = 1;         // "Beenden", Esc or the close box
constexpr unsigned CommandLine = 2;         // not understood, or no target path at all
constexpr unsigned Damaged = 3;             // "Dieses Setup ist beschädigt!", or unreadable
constexpr unsigned LibraryFailed = 4;       // zlib2.dll could not be provided
constexpr unsigned StepFailed = 5;          // a step failed and the run ended there (Abort)
constexpr unsigned FailureIgnored = 6;      // completed, but a failure was ignored
// Completed, but a library's registration was still running when the
// program ended, after its own wait in the run and the end's wait for it.
constexpr unsigned RegistrationUnfinished = 7;
}  // namespace ExitCode
