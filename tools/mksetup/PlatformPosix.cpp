// The assembler's system layer on Linux and other POSIX systems.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Errors.h"
#include "Platform.h"

namespace mksetup {

std::filesystem::path SelfExecutableDir() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path();
}

// Paths are bytes here; the tool's texts are UTF-8 and pass through as they are.
std::filesystem::path PathFromUtf8(const std::string& s) { return std::filesystem::path(s); }
// p.string() hands back the stored bytes without any conversion.
std::string PathToUtf8(const std::filesystem::path& p) { return p.string(); }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }
bool IsTerminal(int fd) { return isatty(fd) != 0; }
// POSIX has no text mode, so stdout is returned unchanged.
std::FILE* BinaryStdout() { return stdout; }

// Ignoring SIGXFSZ makes a write past ulimit -f fail with EFBIG instead of killing the process.
void LetFileSizeLimitFailWrites() { signal(SIGXFSZ, SIG_IGN); }

namespace {

// Device and inode together name one file: the same inode number can occur again on another
// device.
FileIdentity IdentityOf(const struct stat& st) {
    FileIdentity id;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.index = static_cast<uint64_t>(st.st_ino);
    return id;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path, const std::string& label, const char* what) : label_(label) {
    Open(path, what, true);
}

InputFile::InputFile(const std::filesystem::path& path, const std::string& label, const char* what,
                     const FileIdentity& planned)
    : label_(label) {
    // O_NOFOLLOW makes a link at the last component fail with ELOOP; a link earlier in the path is
    // still followed, and the identity comparison below refuses it when it leads to another file.
    Open(path, what, false);
    if (!(identity_ == planned)) {
        close(fd_);
        fd_ = -1;
        throw NotThePlannedFile(label, what);
    }
}

void InputFile::Open(const std::filesystem::path& path, const char* what, bool followLinks) {
    // O_NONBLOCK only so that opening a FIFO returns at once, O_NOCTTY so
    // that a terminal given by mistake does not become ours; both are
    // refused below, and regular files ignore the flags.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    fd_ = open(path.c_str(), flags);
    // ELOOP under O_NOFOLLOW means the last component is a link, so this case gets its own
    // message.
    if (fd_ < 0 && !followLinks && errno == ELOOP)
        throw InputError(label_ + ": is now a symbolic link; pack reads only the files it planned and follows no "
                         "link to them");
    if (fd_ < 0) throw InputError(label_ + ": cannot open the " + what + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        // errno is saved first because close may change it.
        const int err = errno;
        close(fd_);
        fd_ = -1;
        throw InputError(label_ + ": cannot examine the " + what + ": " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd_);
        fd_ = -1;
        throw InputError(label_ + ": is " + KindOf(st.st_mode) + "; the " + what + " must be a regular file");
    }
    // Size and identity come from the open descriptor, so they describe the file actually read
    // even if the path changes afterwards.
    size_ = static_cast<uint64_t>(st.st_size);
    identity_ = IdentityOf(st);
}

bool IdentityOfPath(const std::filesystem::path& path, bool followLinks, FileIdentity& identity) {
    struct stat st {};
    // lstat reports a link's own device and inode, stat those of its target; any failure, a
    // missing file included, returns false and leaves identity untouched.
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
    identity = IdentityOf(st);
    return true;
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

size_t InputFile::Read(void* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd_, static_cast<char*>(dst) + done, n - done);
        // An interrupted read is retried; 0 means end of file, so fewer than n bytes come back
        // only there.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError(label_ + ": read error: " + std::strerror(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t InputFile::ReadAt(uint64_t pos, void* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        // pread leaves the file position alone, so ReadAt does not disturb Read; with pos 100 and
        // a first read of 20 bytes, the next call asks at offset 120.
        ssize_t got = pread(fd_, static_cast<char*>(dst) + done, n - done, static_cast<off_t>(pos + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw InputError(label_ + ": read error: " + std::strerror(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

ExistingOutput LookAtOutput(const std::filesystem::path& out) {
    ExistingOutput r;
    struct stat st {};
    if (lstat(out.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return r;  // the directory check reports a bad directory
        throw InputError(PathToUtf8(out) + ": cannot examine the output path: " + std::strerror(errno));
    }
    // lstat means a symbolic link at the output path comes out as Other and is never followed to
    // its target.
    if (S_ISREG(st.st_mode)) {
        r.kind = ExistingOutput::RegularFile;
        r.identity = IdentityOf(st);
    } else if (S_ISDIR(st.st_mode)) {
        r.kind = ExistingOutput::Directory;
    } else {
        r.kind = ExistingOutput::Other;
        r.otherKind = KindOf(st.st_mode);
    }
    return r;
}

namespace {
// The temporary file's name for the signal handler, which may only call
// async-signal-safe functions: a fixed buffer and unlink().
char g_tempPath[4096];
volatile sig_atomic_t g_tempActive = 0;

extern "C" void RemoveTempAndDie(int sig) {
    // Only unlink, signal and raise are called here, all allowed in a signal handler; the flag
    // keeps a forgotten path from being removed.
    if (g_tempActive) unlink(g_tempPath);
    signal(sig, SIG_DFL);
    raise(sig);
}
}  // namespace

std::FILE* CreateUniqueFile(const std::filesystem::path& dir, const std::string& stem,
                            std::filesystem::path& created) {
    const std::string pattern = PathToUtf8(dir / (stem + "XXXXXX"));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp fills in the XXXXXX and creates the file exclusively with owner-only permissions,
    // which FinishOutputFile widens later.
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        // errno is kept across close and unlink so that the caller sees why fdopen failed.
        const int err = errno;
        close(fd);
        unlink(name.data());
        errno = err;
        return nullptr;
    }
    created = name.data();
    return file;
}

bool FinishOutputFile(std::FILE* file) {
    // The data reaches the disk before the caller's rename; EINVAL, from a file that cannot be
    // synced, is let through.
    if (fsync(fileno(file)) != 0 && errno != EINVAL) return false;
    // The umask is read by setting and restoring it; the file then gets 0777 less the mask, 0755
    // under 022.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file), 0777 & ~mask);
    return true;
}

void RemoveOnSignal(const std::filesystem::path& path) {
    const std::string s = path.string();
    // A path that does not fit the fixed buffer is not registered, and a signal then leaves the
    // file behind.
    if (s.size() >= sizeof g_tempPath) return;
    std::memcpy(g_tempPath, s.c_str(), s.size() + 1);
    // The flag is set after the copy, so the handler never reads a half-written name.
    g_tempActive = 1;
    struct sigaction sa {};
    sa.sa_handler = RemoveTempAndDie;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

// The handlers stay installed; with the flag cleared they only restore the default action and
// raise the signal again.
void ForgetOnSignal() { g_tempActive = 0; }

OutputTree::OutputTree(const std::filesystem::path& root) : root_(root) {}

OutputTree::~OutputTree() {
    if (rootFd_ >= 0) close(rootFd_);
}

void OutputTree::OpenRoot() {
    // The root is made and opened once, on the first write, and kept open for the rest.
    if (rootFd_ >= 0) return;
    std::error_code ec;
    std::filesystem::create_directories(root_, ec);
    rootFd_ = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When making the root failed, that reason is reported rather than open's errno, which would
    // only say it is missing.
    if (rootFd_ < 0)
        throw InputError(PathToUtf8(root_) + ": cannot open the directory: " +
                         std::strerror(ec ? ec.value() : errno));
}

namespace {
// A directory descriptor that closes itself.
struct Dir {
    int fd = -1;
    explicit Dir(int f) : fd(f) {}
    ~Dir() {
        if (fd >= 0) close(fd);
    }
    void Reset(int f) {
        if (fd >= 0) close(fd);
        fd = f;
    }
};
}  // namespace

OutputTree::Found OutputTree::Look(const std::vector<std::string>& components, std::string& kind,
                                   size_t& depth) const {
    // Look opens the root afresh and creates nothing, so a root that does not exist yet reads as
    // Nothing.
    Dir dir(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0) return Found::Nothing;  // made when the first file is written
    for (size_t i = 0; i < components.size(); ++i) {
        struct stat st {};
        // A link is examined as itself; any failure, such as a missing component, ends the walk as
        // Nothing, with depth left at the components found before it.
        if (fstatat(dir.fd, components[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Found::Nothing;
        depth = i + 1;
        const bool last = i + 1 == components.size();
        if (S_ISDIR(st.st_mode)) {
            if (last) return Found::Directory;
            // O_NOFOLLOW refuses a link put in the directory's place between fstatat and openat.
            dir.Reset(openat(dir.fd, components[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (dir.fd < 0) {
                kind = std::string("a directory that cannot be opened (") + std::strerror(errno) + ")";
                return Found::Other;
            }
            continue;
        }
        if (S_ISREG(st.st_mode) && last) return Found::RegularFile;
        kind = KindOf(st.st_mode);
        // A regular file before the last component stands where a directory is needed; for
        // components a and b.txt with a a file, this gives depth 1 and kind "a file".
        if (S_ISREG(st.st_mode)) kind = "a file";
        return Found::Other;
    }
    return Found::Directory;  // no components: the root
}

void OutputTree::WriteFile(const std::vector<std::string>& components, const uint8_t* data, size_t n, bool replace,
                           const std::string& label) {
    OpenRoot();
    // The walk gets its own copy of the root descriptor to replace and close, so rootFd_ stays
    // open for later writes.
    Dir dir(dup(rootFd_));
    if (dir.fd < 0) throw InputError(label + ": " + std::strerror(errno));
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const char* c = components[i].c_str();
        // EEXIST is accepted here; whether that name is really a directory is settled by the
        // openat below.
        if (mkdirat(dir.fd, c, 0777) != 0 && errno != EEXIST)
            throw InputError(label + ": cannot make the directory '" + components[i] + "': " + std::strerror(errno));
        // O_NOFOLLOW: a symbolic link put here is refused (ELOOP), not entered.
        const int next = openat(dir.fd, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            throw InputError(label + ": '" + components[i] + "' is not a directory of ours: " + std::strerror(errno));
        dir.Reset(next);
    }
    const char* name = components.back().c_str();
    // Only a regular file is unlinked; anything else stays, and the exclusive create below then
    // fails with EEXIST.
    if (replace) {
        struct stat st {};
        if (fstatat(dir.fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            unlinkat(dir.fd, name, 0) != 0)
            throw InputError(label + ": cannot replace the existing file: " + std::strerror(errno));
    }
    // O_EXCL with O_NOFOLLOW never opens an existing file or follows a link at the name; the umask
    // narrows 0666.
    const int fd = openat(dir.fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        throw InputError(label + ": cannot create the file: " +
                         (err == EEXIST ? std::string("something exists there already") : std::strerror(err)));
    }
    size_t done = 0;
    int err = 0;
    // write may take fewer bytes than asked, so it loops until all n are written, retrying on
    // EINTR.
    while (done < n) {
        const ssize_t w = write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            err = errno;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // close can report a delayed write error, which counts as well unless an earlier error is
    // already recorded.
    if (close(fd) != 0 && !err) err = errno;
    if (err) {
        unlinkat(dir.fd, name, 0);  // no half-written file under the entry's name
        throw InputError(label + ": write error: " + std::strerror(err));
    }
}

}  // namespace mksetup
