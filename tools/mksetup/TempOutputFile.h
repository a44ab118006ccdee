// The setup being written: a temporary file in the destination's directory
// that becomes the destination only on Commit, by rename. Until then the
// destination is untouched; if anything fails (or the process is interrupted
// with SIGINT/SIGTERM) the temporary file is removed, so a half-written setup
// never exists under the destination's name.
#pragma once

#include <cstdio>
#include <filesystem>

#include "ArchiveWriter.h"

namespace mksetup {

class TempOutputFile : public OutputSink {
public:
    explicit TempOutputFile(const std::filesystem::path& destination);
    ~TempOutputFile() override;
    TempOutputFile(const TempOutputFile&) = delete;
    TempOutputFile& operator=(const TempOutputFile&) = delete;

    void Write(const void* data, size_t n) override;
    // Flushes to disk, gives the file an executable's permissions and
    // renames it to the destination.
    void Commit();

private:
    void Discard();

    std::filesystem::path destination_;
    std::filesystem::path temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace mksetup
