// The few things the assembler needs from the operating system. One
// implementation per system: PlatformPosix.cpp, PlatformWindows.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace mksetup {

// A path given in UTF-8 (argument, list file) as a filesystem path, and back.
std::filesystem::path PathFromUtf8(const std::string& s);
std::string PathToUtf8(const std::filesystem::path& p);

// The directory of the running executable (/proc/self/exe on Linux).
std::filesystem::path SelfExecutableDir();

bool StderrIsTerminal();
bool IsTerminal(int fd);
// Puts stdout into binary mode where the system knows a text mode; returns it.
std::FILE* BinaryStdout();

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
    // A file opened again after it was looked at: without following a
    // symbolic link at `path` itself, and only when it is the file `planned`
    // (by identity, so that a link to a folder on the way to it, or another
    // file put in its place, is refused as well).
    InputFile(const std::filesystem::path& path, const std::string& label, const char* what,
              const FileIdentity& planned);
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
    void Open(const std::filesystem::path& path, const char* what, bool followLinks);
    std::string label_;
    int fd_ = -1;
    uint64_t size_ = 0;
    FileIdentity identity_;
};

// The identity of the file at `path`, the link itself for a symbolic link
// unless `followLinks`; false when there is none.
bool IdentityOfPath(const std::filesystem::path& path, bool followLinks, FileIdentity& identity);

// What the output path names before anything is written. Only a missing
// file or a regular file may become the setup; a symbolic link at the path
// is not followed.
struct ExistingOutput {
    enum Kind { Missing, RegularFile, Directory, Other } kind = Missing;
    FileIdentity identity;  // for a regular file
    std::string otherKind;  // for Other: "a symbolic link", "a FIFO", ...
};
ExistingOutput LookAtOutput(const std::filesystem::path& out);

// For the setup's temporary file (TempOutputFile.h): creates a new file
// `dir`/`stem`<something unique>, never opening an existing one, and sets
// `created` to its path; nullptr with errno set when it cannot.
std::FILE* CreateUniqueFile(const std::filesystem::path& dir, const std::string& stem,
                            std::filesystem::path& created);
// Before the file is renamed into place: on the disk, and with the
// permissions of a program (mkstemp makes a file private). Returns false
// with errno set when the disk reports an error.
bool FinishOutputFile(std::FILE* file);
// The directory `extract` writes below. Every path below the root is walked
// one component at a time from an open directory, and no symbolic link is
// ever followed there: one in the way is refused, whoever made it. Files
// are created exclusively, so an existing one is replaced only on request,
// and only when it is a regular file. The root itself is the user's choice
// and is taken as given (and made when missing). Failures throw InputError
// naming `label`.
class OutputTree {
public:
    explicit OutputTree(const std::filesystem::path& root);
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    enum class Found { Nothing, Directory, RegularFile, Other };
    // What `components` leads to now, without following links or creating
    // anything. For Other, `kind` says what ("a symbolic link", ...) and
    // `depth` how many components lead to it.
    Found Look(const std::vector<std::string>& components, std::string& kind, size_t& depth) const;
    // Makes the missing directories and writes the file; an existing
    // regular file is replaced only when `replace` is set.
    void WriteFile(const std::vector<std::string>& components, const uint8_t* data, size_t n, bool replace,
                   const std::string& label);

private:
    void OpenRoot();
    std::filesystem::path root_;
    int rootFd_ = -1;
};

// Removes `path` should SIGINT, SIGTERM or SIGHUP end the process, until
// ForgetOnSignal; a no-op where no such signals exist.
void RemoveOnSignal(const std::filesystem::path& path);
void ForgetOnSignal();

}  // namespace mksetup
