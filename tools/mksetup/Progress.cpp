/*
 * Draws and erases the single progress line declared in Progress.h. Update builds the text from
 * the injected clock and the counters, throttles redraws, and writes the text over the previous
 * one with a carriage return and an erase-to-end-of-line escape. Clear, which the destructor also
 * runs, wipes whatever was drawn.
 */
#include "Progress.h"

#include <cstdio>
#include <ostream>
#include <utility>

#include "Text.h"

namespace mksetup {

ProgressLine::ProgressLine(std::ostream& err, bool enabled, uint64_t total, size_t files, Clock now)
    : err_(err), enabled_(enabled), total_(total), files_(files), now_(std::move(now)), start_(now_()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Update(uint64_t done, size_t filesWritten) {
    if (!enabled_) return;
    const auto now = now_();
    // The half-second throttle applies only once something has been drawn, so the first line that
    // passes the checks below appears at once.
    if (drawn_ && now - last_ < std::chrono::milliseconds(500)) return;
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count());
    const int percent = total_ ? static_cast<int>(done * 100 / total_) : 100;
    // Nothing to tell before the first second or the first finished file.
    if (done == 0 && seconds == 0) return;
    char buf[160];
    std::snprintf(buf, sizeof buf, "mksetup: packing %3d%%  %s of %s MiB, %zu of %zu files written, %lds", percent,
                  Thousands(done >> 20).c_str(), Thousands(total_ >> 20).c_str(), filesWritten, files_, seconds);
    if (text_ == buf) return;
    last_ = now;
    drawn_ = true;
    text_ = buf;
    err_ << "\r" << text_ << "\033[K" << std::flush;
}

void ProgressLine::Clear() {
    if (!text_.empty()) err_ << "\r\033[K" << std::flush;
    text_.clear();
}

}  // namespace mksetup
