/*
 * Writes a setup through a temporary file in the destination's directory that takes the
 * destination's place only on Commit, and answers two small system questions: where the running
 * executable lives and whether stderr is a terminal. A TempOutputFile is built, fed with Write,
 * then either committed or destroyed uncommitted. Commit flushes, syncs, widens the permissions on
 * POSIX and renames the file into place. Destroying it uncommitted closes and deletes the partial
 * file. On POSIX a signal handler shares a fixed path buffer and a flag with the object, so
 * SIGINT, SIGTERM or SIGHUP also delete the partial file until it is committed or discarded.
 */
#include "Platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Errors.h"
#include "Inputs.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(_WIN32)
// The portable core leaves this to the program on Windows (the stub shows a
// message box); the tool just reports and stops.
void FatalOutOfMemory() {
    std::fputs("mksetup: out of memory\n", stderr);
    std::exit(1);
}
#endif

namespace mksetup {

std::filesystem::path SelfExecutableDir() {
#if defined(_WIN32)
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the name was truncated, so that and a failure of
    // zero both give the empty path.
    if (n == 0 || n >= buf.size()) return {};
    return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
#else
    std::error_code ec;
    // /proc/self/exe links to the running binary; where it cannot be read, the empty path is
    // returned and callers must cope with it.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path();
#endif
}

bool StderrIsTerminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) != 0;
#endif
}

namespace {
#if !defined(_WIN32)
// The temporary file's name for the signal handler, which may only call
// async-signal-safe functions: a fixed buffer and unlink().
char g_tempPath[4096];
// Set only after g_tempPath holds the whole name, so the handler never unlinks a half-copied path.
volatile sig_atomic_t g_tempActive = 0;

extern "C" void RemoveTempAndDie(int sig) {
    if (g_tempActive) unlink(g_tempPath);
    // Restores the default action and raises the signal again, so the process still ends by that
    // signal once the file is gone.
    signal(sig, SIG_DFL);
    raise(sig);
}

void ArmSignalCleanup(const std::string& path) {
    // A path too long for the buffer is not armed at all, and a signal then leaves the file
    // behind.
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
#endif
}  // namespace

TempOutputFile::TempOutputFile(const std::filesystem::path& destination) : destination_(destination) {
    const std::string label = PathToUtf8(destination);
    std::filesystem::path dir = destination.parent_path();
    if (dir.empty()) dir = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw InputError(label + ": the output directory " + PathToUtf8(dir) + " does not exist");
    // For a destination setup.exe this gives .setup.exe.partial- followed by a unique tail, in the
    // same directory, so the final rename never crosses file systems.
    const std::string stem = "." + PathToUtf8(destination.filename()) + ".partial-";
#if defined(_WIN32)
    // Each name ends in the process id and an attempt number; the exclusive create fails with
    // EEXIST instead of opening an existing file, and any other error ends the loop.
    for (unsigned attempt = 0; attempt < 1000 && !file_; ++attempt) {
        std::filesystem::path candidate =
            dir / PathFromUtf8(stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
        int fd = _wopen(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            break;
        }
        file_ = _fdopen(fd, "wb");
        if (!file_) _close(fd);
        else temp_ = candidate;
    }
#else
    std::string pattern = PathToUtf8(dir / (stem + "XXXXXX"));
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp rewrites the XXXXXX in place and creates the file exclusively, which is why the name
    // is a writable, NUL-terminated copy.
    int fd = mkstemp(name.data());
    if (fd >= 0) {
        file_ = fdopen(fd, "wb");
        if (!file_) {
            close(fd);
            // The file exists once mkstemp returns, so it is removed when it cannot be wrapped in
            // a FILE.
            unlink(name.data());
        } else {
            temp_ = name.data();
            ArmSignalCleanup(temp_.string());
        }
    }
#endif
    if (!file_)
        throw InputError(label + ": cannot create a file in " + PathToUtf8(dir) + ": " + std::strerror(errno));
}

TempOutputFile::~TempOutputFile() {
    // This also runs when Write or Commit throws, so an unfinished setup never stays under the
    // temporary name.
    if (!committed_) Discard();
}

void TempOutputFile::Discard() {
    // After a Commit whose fclose failed, file_ is already null and only the temporary file is
    // removed.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
        std::error_code ec;
        std::filesystem::remove(temp_, ec);
    }
#if !defined(_WIN32)
    DisarmSignalCleanup();
#endif
}

void TempOutputFile::Write(const void* data, size_t n) {
    if (n && std::fwrite(data, 1, n, file_) != n)
        throw InputError(PathToUtf8(destination_) + ": write error: " + std::strerror(errno));
}

void TempOutputFile::Commit() {
    const std::string label = PathToUtf8(destination_);
    if (std::fflush(file_) != 0) throw InputError(label + ": write error: " + std::strerror(errno));
#if !defined(_WIN32)
    // EINVAL means the file does not support syncing and is not counted as an error.
    if (fsync(fileno(file_)) != 0 && errno != EINVAL)
        throw InputError(label + ": write error: " + std::strerror(errno));
    // mkstemp makes the file private; a setup is a program like any other.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fileno(file_), 0777 & ~mask);
#endif
    if (std::fclose(file_) != 0) {
        // Cleared even on failure, since the stream is gone either way and Discard must not close
        // it a second time.
        file_ = nullptr;
        throw InputError(label + ": write error: " + std::strerror(errno));
    }
    file_ = nullptr;
    std::error_code ec;
    // Until this succeeds the destination keeps its old contents; a failure leaves committed_
    // false, so the destructor removes the temporary file.
    std::filesystem::rename(temp_, destination_, ec);
    if (ec) throw InputError(label + ": cannot replace it with the new setup: " + ec.message());
    committed_ = true;
#if !defined(_WIN32)
    DisarmSignalCleanup();
#endif
}

}  // namespace mksetup
