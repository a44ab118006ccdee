// The assembler's system layer on Windows (the optional MinGW build).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Errors.h"
#include "Platform.h"

// The portable core leaves this to the program on Windows (the stub shows a
// message box); the tool just reports and stops.
void FatalOutOfMemory() {
    std::fputs("mksetup: out of memory\n", stderr);
    std::exit(1);
}

namespace mksetup {

std::filesystem::path SelfExecutableDir() {
    std::vector<wchar_t> buf(32768);
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // A result equal to the buffer size means the name was cut short, so it is handled like a
    // failure and gives the empty path.
    if (n == 0 || n >= buf.size()) return {};
    return std::filesystem::path(std::wstring(buf.data(), n)).parent_path();
}

// u8path decodes the UTF-8 text into the wide path Windows uses, and u8string encodes it back.
std::filesystem::path PathFromUtf8(const std::string& s) { return std::filesystem::u8path(s); }
std::string PathToUtf8(const std::filesystem::path& p) { return p.u8string(); }

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
bool IsTerminal(int fd) { return _isatty(fd) != 0; }
std::FILE* BinaryStdout() {
    // Binary mode stops the C runtime from turning each newline byte written into a carriage
    // return and newline, which would alter the setup's bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

void LetFileSizeLimitFailWrites() {}  // Windows has no such signal

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool IdentityOf(HANDLE h, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id.volume = info.dwVolumeSerialNumber;
    // The volume serial number and the 64-bit file index, joined from its halves, name one file; a
    // high half of 1 and a low half of 5 give 0x100000005.
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

std::string KindOf(std::filesystem::file_type type) {
    switch (type) {
        case std::filesystem::file_type::directory: return "a directory";
        case std::filesystem::file_type::symlink: return "a symbolic link";
        // Only these two kinds get a name of their own; every other type is called not a regular
        // file.
        default: return "not a regular file";
    }
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path, const std::string& label, const char* what) : label_(label) {
    Open(path, what, true);
}

// Windows opens through a link as a matter of course; the identity is what
// tells another file.
InputFile::InputFile(const std::filesystem::path& path, const std::string& label, const char* what,
                     const FileIdentity& planned)
    : label_(label) {
    Open(path, what, false);
    if (!(identity_ == planned)) {
        _close(fd_);
        fd_ = -1;
        throw NotThePlannedFile(label, what);
    }
}

// The link flag goes unused: the file is opened through any link, and the planned-file constructor
// compares identity afterwards.
void InputFile::Open(const std::filesystem::path& path, const char* what, bool) {
    const std::string& label = label_;
    std::error_code ec;
    // A directory is refused by its status with its own message; a failing status query is ignored
    // and left to the open.
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::is_directory(status))
        throw InputError(label + ": is a directory; the " + what + " must be a regular file");
    fd_ = _wopen(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) throw InputError(label + ": cannot open the " + what + ": " + std::strerror(errno));
    // Consoles, pipes and devices are not disk files.
    if (GetFileType(HandleOf(fd_)) != FILE_TYPE_DISK || !IdentityOf(HandleOf(fd_), identity_)) {
        _close(fd_);
        fd_ = -1;
        throw InputError(label + ": is not a regular file; the " + what + " must be one");
    }
    // _filelengthi64 returns -1 on failure.
    const __int64 size = _filelengthi64(fd_);
    if (size < 0) {
        _close(fd_);
        fd_ = -1;
        throw InputError(label + ": cannot determine the size of the " + what);
    }
    size_ = static_cast<uint64_t>(size);
}

bool IdentityOfPath(const std::filesystem::path& path, bool followLinks, FileIdentity& identity) {
    // Backup semantics let CreateFileW open a directory as well; opening the reparse point takes a
    // link itself instead of its target, and access 0 reads only metadata.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool known = IdentityOf(h, identity);
    CloseHandle(h);
    return known;
}

InputFile::~InputFile() {
    if (fd_ >= 0) _close(fd_);
}

size_t InputFile::Read(void* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        // _read takes an unsigned count and returns an int, so each call asks for at most 1 GiB; a
        // request of 3 GiB takes three calls.
        const unsigned chunk = static_cast<unsigned>(std::min<size_t>(n - done, 1u << 30));
        int got = _read(fd_, static_cast<char*>(dst) + done, chunk);
        if (got < 0) throw InputError(label_ + ": read error: " + std::strerror(errno));
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t InputFile::ReadAt(uint64_t pos, void* dst, size_t n) {
    // Seeks and then reads, so this moves the position that later Read calls continue from.
    if (_lseeki64(fd_, static_cast<__int64>(pos), SEEK_SET) < 0)
        throw InputError(label_ + ": read error: " + std::strerror(errno));
    return Read(dst, n);
}

ExistingOutput LookAtOutput(const std::filesystem::path& out) {
    ExistingOutput r;
    std::error_code ec;
    // symlink_status does not follow a link at the path; an error counts as Missing, the same as
    // not_found.
    const auto status = std::filesystem::symlink_status(out, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found) return r;
    if (status.type() == std::filesystem::file_type::directory) {
        r.kind = ExistingOutput::Directory;
        return r;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        r.kind = ExistingOutput::Other;
        r.otherKind = KindOf(status.type());
        return r;
    }
    // Opened with no access only to read its identity and confirm it is a disk file; failing
    // either makes it Other.
    HANDLE h = CreateFileW(out.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool known = h != INVALID_HANDLE_VALUE && IdentityOf(h, r.identity) && GetFileType(h) == FILE_TYPE_DISK;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!known) {
        r.kind = ExistingOutput::Other;
        r.otherKind = "not a regular file";
        return r;
    }
    r.kind = ExistingOutput::RegularFile;
    return r;
}

std::FILE* CreateUniqueFile(const std::filesystem::path& dir, const std::string& stem,
                            std::filesystem::path& created) {
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            dir / PathFromUtf8(stem + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
        const int fd = _wopen(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return nullptr;
        }
        std::FILE* file = _fdopen(fd, "wb");
        if (!file) {
            _close(fd);
            // The file exists once _wopen succeeds, so it is removed when it cannot be wrapped in
            // a FILE.
            _wremove(candidate.c_str());
            return nullptr;
        }
        created = candidate;
        return file;
    }
    return nullptr;
}

bool FinishOutputFile(std::FILE*) { return true; }  // the rename after the close is enough here

// Nothing is registered here, so nothing removes a partial file when the process is stopped from
// outside.
void RemoveOnSignal(const std::filesystem::path&) {}
void ForgetOnSignal() {}

// extract walks directories with openat and O_NOFOLLOW; this build has no
// such calls and does not extract.
OutputTree::OutputTree(const std::filesystem::path& root) : root_(root) {}
OutputTree::~OutputTree() {}
void OutputTree::OpenRoot() {}
// Look and WriteFile always throw, so an extract in this build stops at its first call.
OutputTree::Found OutputTree::Look(const std::vector<std::string>&, std::string&, size_t&) const {
    throw InputError("extract is not available in the Windows build of mksetup");
}
void OutputTree::WriteFile(const std::vector<std::string>&, const uint8_t*, size_t, bool, const std::string&) {
    throw InputError("extract is not available in the Windows build of mksetup");
}

}  // namespace mksetup
