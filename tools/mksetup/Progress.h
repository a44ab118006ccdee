// The progress line pack draws on a terminal while it compresses a large
// payload.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace mksetup {

// One line, redrawn in place: the share of the input compressed so far, the
// files written and the seconds elapsed. It is drawn only when its text
// changes, at most twice a second, so that it is never repeated as it
// stands; the elapsed seconds keep it moving while one large file is being
// compressed. Nothing is drawn before the first second or the first
// finished file. The clock is a parameter so that the line's behaviour can
// be followed step by step.
class ProgressLine {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    ProgressLine(std::ostream& err, bool enabled, uint64_t total, size_t files,
                 Clock now = std::chrono::steady_clock::now);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(uint64_t done, size_t filesWritten);
    // Removes the line, so that what follows starts on a clean one.
    void Clear();

private:
    std::ostream& err_;
    bool enabled_;
    uint64_t total_;
    size_t files_;
    Clock now_;
    std::chrono::steady_clock::time_point start_, last_;
    bool drawn_ = false;
    std::string text_;
};

}  // namespace mksetup
