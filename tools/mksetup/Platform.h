// The few things the assembler needs from the operating system. One
// implementation per system: PlatformPosix.cpp, PlatformWindows.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ArchiveWriter.h"

namespace mksetup {

// A path given in UTF-8 (argument, list file) as a filesystem path, and back.
std::filesystem::path PathFromUtf8(const std::string& s);
std::string PathToUtf8(const std::filesystem::path& p);

// The directory of the running executable (/proc/self/exe on Linux).
std::filesystem::path SelfExecutableDir();

bool StderrIsTerminal();

// A write beyond a file-size limit (ulimit -f) fails with an error instead
// of ending the process, so that the tool reports it and cleans up.
void LetFileSizeLimitFailWrites();

// Which file a path leads to, whatever the path's spelling: device and
// inode, or volume and file index.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    bool operator==(const FileIdentity& o) const { return volume == o.volume && index == o.index; }
};

// A file the tool reads: a source, the stub, a list file or a setup. Only
// regular files are opened; a directory, device, FIFO or socket is refused
// without waiting on it (opening a FIFO would wait for a writer). Failures
// throw InputError "<label>: ..." with the system's reason; `what` names the
// file's role in messages ("file", "list file", "stub", "setup").
class InputFile {
public:
    InputFile(const std::filesystem::path& path, const std::string& label, const char* what);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    uint64_t Size() const { return size_; }
    const FileIdentity& Identity() const { return identity_; }
    // Reads up to n bytes at the current position; fewer only at the end.
    size_t Read(void* dst, size_t n);
    // Reads up to n bytes at `pos`; fewer only at the end.
    size_t ReadAt(uint64_t pos, void* dst, size_t n);

private:
    std::string label_;
    int fd_ = -1;
    uint64_t size_ = 0;
    FileIdentity identity_;
};

// What the output path names before anything is written. Only a missing
// file or a regular file may become the setup; a symbolic link at the path
// is not followed.
struct ExistingOutput {
    enum Kind { Missing, RegularFile, Directory, Other } kind = Missing;
    FileIdentity identity;  // for a regular file
    std::string otherKind;  // for Other: "a symbolic link", "a FIFO", ...
};
ExistingOutput LookAtOutput(const std::filesystem::path& out);

// The setup being written: a temporary file in the destination's directory
// that becomes the destination only on Commit, by rename. Until then the
// destination is untouched; if anything fails (or the process is interrupted
// with SIGINT/SIGTERM) the temporary file is removed, so a half-written setup
// never exists under the destination's name.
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
