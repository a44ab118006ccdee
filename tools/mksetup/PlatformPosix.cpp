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
    // O_NONBLOCK only so that opening a FIFO returns at once; it is refused
    // below, and regular files ignore the flag.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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

void ArmSignalCleanup(const std::string& path) {
    if (path.size() >= sizeof g_tempPath) return;
    std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
    g_tempActive = 1;
    struct sigaction sa {};
    sa.sa_handler = RemoveTempAndDie;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void DisarmSignalCleanup() { g_tempActive = 0; }
}  // namespace

TempOutputFile::TempOutputFile(const std::filesystem::path& destination) : destination_(destination) {
    const std::string label = PathToUtf8(destination);
    std::filesystem::path dir = destination.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw InputError(label + ": the output directory " + PathToUtf8(dir) + " does not exist");
    const std::string stem = "." + PathToUtf8(destination.filename()) + ".partial-";
    std::string pattern = PathToUtf8(dir / (stem + "XXXXXX"));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) {
        file_ = fdopen(fd, "wb");
        if (!file_) {
            close(fd);
            unlink(name.data());
        } else {
            temp_ = name.data();
            ArmSignalCleanup(temp_.string());
        }
    }
    if (!file_)
        throw InputError(label + ": cannot create a file in " + PathToUtf8(dir) + ": " + std::strerror(errno));
}

TempOutputFile::~TempOutputFile() {
    if (!committed_) Discard();
}

void TempOutputFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
    DisarmSignalCleanup();
}

void TempOutputFile::Write(const void* data, size_t n) {
    if (n && std::fwrite(data, 1, n, file_) != n)
        throw InputError(PathToUtf8(destination_) + ": write error: " + std::strerror(errno));
}

void TempOutputFile::Commit() {
    const std::string label = PathToUtf8(destination_);
    if (std::fflush(file_) != 0) throw InputError(label + ": write error: " + std::strerror(errno));
    if (fsync(fileno(file_)) != 0 && errno != EINVAL)
        throw InputError(label + ": write error: " + std::strerror(errno));
    // mkstemp makes the file private; a setup is a program like any other.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file_), 0777 & ~mask);
    if (std::fclose(file_) != 0) {
        file_ = nullptr;
        throw InputError(label + ": write error: " + std::strerror(errno));
    }
    file_ = nullptr;
    std::error_code ec;
    std::filesystem::rename(temp_, destination_, ec);
    if (ec) throw InputError(label + ": cannot replace it with the new setup: " + ec.message());
    committed_ = true;
    DisarmSignalCleanup();
}

}  // namespace mksetup
