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
std::string PathToUtf8(const std::filesystem::path& p) { return p.string(); }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void LetFileSizeLimitFailWrites() { signal(SIGXFSZ, SIG_IGN); }

namespace {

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
    // O_NONBLOCK only so that opening a FIFO returns at once, O_NOCTTY so
    // that a terminal given by mistake does not become ours; both are
    // refused below, and regular files ignore the flags.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw InputError(label + ": cannot open the " + what + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_, &st) != 0) {
        const int err = errno;
        close(fd_);
        throw InputError(label + ": cannot examine the " + what + ": " + std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd_);
        throw InputError(label + ": is " + KindOf(st.st_mode) + "; the " + what + " must be a regular file");
    }
    size_ = static_cast<uint64_t>(st.st_size);
    identity_ = IdentityOf(st);
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

size_t InputFile::Read(void* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd_, static_cast<char*>(dst) + done, n - done);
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
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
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
    if (fsync(fileno(file)) != 0 && errno != EINVAL) return false;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file), 0777 & ~mask);
    return true;
}

void RemoveOnSignal(const std::filesystem::path& path) {
    const std::string s = path.string();
    if (s.size() >= sizeof g_tempPath) return;
    std::memcpy(g_tempPath, s.c_str(), s.size() + 1);
    g_tempActive = 1;
    struct sigaction sa {};
    sa.sa_handler = RemoveTempAndDie;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void ForgetOnSignal() { g_tempActive = 0; }

}  // namespace mksetup
