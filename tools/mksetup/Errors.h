// How the assembler fails: every refusal carries the exit code the tool ends
// with and a message that names the offending input.
#pragma once

#include <stdexcept>
#include <string>

#include "Text.h"

namespace mksetup {

namespace Exit {
constexpr int Ok = 0;
constexpr int BadInput = 1;  // an input was refused, or the work itself failed
constexpr int Usage = 2;     // the command line cannot be understood
}  // namespace Exit

class ToolError : public std::runtime_error {
public:
    // Messages quote names, titles and paths as given; they are made safe
    // for a terminal here, once for every message.
    ToolError(int exitCode, const std::string& message)
        : std::runtime_error(Printable(message)), exitCode_(exitCode) {}
    int ExitCode() const { return exitCode_; }

private:
    int exitCode_;
};

inline ToolError InputError(const std::string& message) { return ToolError(Exit::BadInput, message); }
inline ToolError UsageError(const std::string& message) { return ToolError(Exit::Usage, message); }

// A file opened again to be read that is no longer the one pack planned
// (`what`: its role, "file" and the like). Both platforms refuse it alike.
inline ToolError NotThePlannedFile(const std::string& label, const char* what) {
    return InputError(label + ": is no longer the " + what +
                      " that was planned: another file, or a link to one, has taken its place since pack looked at "
                      "it; pack reads only the files it planned");
}

}  // namespace mksetup
