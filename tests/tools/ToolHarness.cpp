/*
 * Runs the mksetup tool and other programs for tests, and reads what they make. Run forks, gives
 * the child a file or /dev/null as stdin, sends its stdout and stderr into temporary files, and
 * polls against a deadline; OnATerminal runs a program on a pseudo-terminal instead. Read checks a
 * setup through the installer's ArchiveReader, inflating each entry and judging the mark and the
 * trailer. Walk steps over the same bytes on its own and records where each field lies, and
 * TwoFileSetup packs a setup and expects both to agree. The other helpers build inputs: seeded
 * text or random bytes, a stamped stub, a setup holding given names.
 */
#include "ToolHarness.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "HostInflate.h"
#include <random>
#include <sstream>

#include "StubImage.h"
#include "archive/Windows1252.h"

namespace harness {

fs::path ToolPath() { return MKSETUP_EXE; }

namespace {
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

// argv_ points into strings_, so strings_ is complete before the first pointer is taken, since
// growing it afterwards could move them. The final null ends the list, as execv requires.
Command::Command(const fs::path& exe, const std::vector<std::string>& args) {
    strings_.push_back(exe.string());
    strings_.insert(strings_.end(), args.begin(), args.end());
    for (auto& a : strings_) argv_.push_back(const_cast<char*>(a.c_str()));
    argv_.push_back(nullptr);
}

// Only reached in a forked child. A failed execv ends it with 127 through _exit, which runs none
// of the parent's atexit handlers or stream flushes.
void Command::ExecOrExit() const {
    execv(argv_[0], argv_.data());
    _exit(127);
}

Result Run(const fs::path& exe, const std::vector<std::string>& args, const RunOptions& options) {
    // mkstemp replaces the XXXXXX in place, so the names are writable arrays. The files are read
    // and unlinked by these names once the child has ended.
    char outName[] = "/tmp/mksetup-test-out-XXXXXX";
    char errName[] = "/tmp/mksetup-test-err-XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    Result r;
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return r;
    }
    // Built before the fork, so the child only has to call execv on it.
    const Command command(exe, args);
    const std::string cwd = options.cwd.string();
    const std::string input = options.stdinFile.empty() ? "/dev/null" : options.stdinFile.string();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(input.c_str(), O_RDONLY);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // A failed chdir ends the child with 127, the same code as a failed exec. inChild runs
        // after the redirections and the change of folder, just before the exec.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        if (options.inChild) options.inChild();
        command.ExecOrExit();
    }
    int status = 0;
    // Polls every 5 ms with WNOHANG. Past timeoutSeconds the child is killed and reaped, so the
    // status then reports SIGKILL.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            ADD_FAILURE() << exe << " did not end within " << options.timeoutSeconds << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The parent's copies of the descriptors are closed; the output is read back from the files by
    // name.
    close(outFd);
    close(errFd);
    // exitCode and signal keep Result's defaults unless the status reports an exit or a signal.
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = Slurp(outName);
    r.err = Slurp(errName);
    unlink(outName);
    unlink(errName);
    return r;
}

Result Tool(const std::vector<std::string>& args, const RunOptions& options) { return Run(ToolPath(), args, options); }

Result Tool(const std::vector<std::string>& args, const fs::path& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return Run(ToolPath(), args, options);
}

// Newline is the only control character let through; DEL counts as one.
bool HasRawControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
        // U+0080..U+009F in UTF-8: C1 controls, which some terminals obey.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) return true;
    }
    return false;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void WriteFile(const fs::path& p, const Buf& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    ASSERT_TRUE(out.good()) << p;
}

void WriteText(const fs::path& p, const std::string& text) { WriteFile(p, Buf(text.begin(), text.end())); }

Buf ReadFile(const fs::path& p) {
    std::string s = Slurp(p);
    return Buf(s.begin(), s.end());
}

// The same seed always gives the same bytes. The longest word, "Verzeichnis ", has 12 bytes, so
// the loop overshoots `n` by at most 11, within the reserved n + 16. resize then cuts the last
// word.
Buf TextBytes(size_t n, uint32_t seed) {
    static const char* const words[] = {"setup ", "install ", "Datei ", "Verzeichnis ", "library ",
                                        "registry ", "\r\n", "value=", "42 ", "Quarvel "};
    std::mt19937 rng(seed);
    Buf b;
    b.reserve(n + 16);
    while (b.size() < n) {
        const char* w = words[rng() % 10];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    b.resize(n);
    return b;
}

Buf RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Buf b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

Buf StampedStub() {
    Buf stub = FakeStub();
    testbytes::PutU32(stub, testbytes::FakeChecksumAt, 0x0001003D);
    return stub;
}

// Each name gets the one-byte content 'x', compressed at level 9, with the given flag byte. The
// stub is unstamped FakeStub.
Buf SetupWithNames(const std::vector<std::pair<std::string, uint8_t>>& names) {
    MemorySink sink;
    const Buf stub = FakeStub();
    mksetup::ArchiveWriter w(sink);
    w.WriteProgram(stub, mksetup::SignedFields(stub));
    w.WriteHeader("T", "C:\\T", static_cast<int32_t>(names.size()));
    for (auto& [name, flag] : names) {
        const Buf content = {'x'};
        uLongf n = compressBound(1);
        Buf z(n);
        compress2(z.data(), &n, content.data(), 1, 9);
        w.WriteEntry(name, 1, flag, z.data(), n);
    }
    w.WriteTrailer();
    return sink.bytes;
}

// The terminal's output is read to its end before waitpid, so the child never blocks on a full
// pseudo-terminal buffer.
std::string OnATerminal(const fs::path& exe, const std::vector<std::string>& args, int& exitCode) {
    const Command command(exe, args);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        exitCode = -1;
        return "";
    }
    if (pid == 0) command.ExecOrExit();
    std::string shown;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has gone
        shown.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return shown;
}

// mkdtemp rewrites a mutable, null-terminated copy of the pattern, which then becomes the folder's
// path.
TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "mksetup-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = name.data();
}

// The error_code overload of remove_all keeps the destructor from throwing when the folder cannot
// be removed.
TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Workspace::Workspace() { WriteFile(stub, FakeStub()); }

std::vector<std::string> Workspace::PackArgs(const fs::path& out, const std::string& title,
                                             const std::string& targetDir) const {
    return {"pack", "--out", (dir.path() / out).string(), "--title", title, "--target-dir", targetDir, "--stub",
            stub.string()};
}

// Fills `r` step by step and returns it early after the first failure it reports, so later fields
// may stay at their defaults.
ReadSetup Read(const fs::path& setup) {
    ReadSetup r;
    Buf bytes = ReadFile(setup);
    if (bytes.size() < ArchiveOffset) {
        ADD_FAILURE() << setup << " is shorter than ArchiveOffset";
        return r;
    }
    r.program.assign(bytes.begin(), bytes.begin() + ArchiveOffset);
    MemoryByteSource src(bytes.data(), bytes.size());
    ArchiveReader reader(src, DecodeWindows1252, "test");
    ArchiveHeader header;
    ArchiveCheck check;
    RunError err = reader.Open(ArchiveOffset, header, check);
    if (err.failed() || check != ArchiveCheck::Ok) {
        ADD_FAILURE() << setup << ": ArchiveReader refuses it (check " << static_cast<int>(check) << ")";
        return r;
    }
    r.title.assign(header.Title.c_str(), header.Title.size());
    r.targetPath.assign(header.TargetPath.c_str(), header.TargetPath.size());
    r.fileCount = header.FileCount;
    for (int32_t i = 0; i < header.FileCount; ++i) {
        ArchiveEntry e;
        err = reader.ReadEntry(e);
        if (err.failed()) {
            ADD_FAILURE() << setup << ": entry " << i + 1 << " unreadable";
            return r;
        }
        ReadEntry out;
        out.name.assign(e.FileName.c_str(), e.FileName.size());
        out.originalSize = e.OriginalSize;
        out.toSystemDir = e.ToSystemDir;
        out.compressedSize = e.Data.size();
        err = InflateEntryData(mksetup::HostUncompress, e.Data, e.OriginalSize, L"test");
        if (err.failed()) {
            ADD_FAILURE() << setup << ": entry " << i + 1 << " does not inflate";
            return r;
        }
        out.content.assign(e.Data.data(), e.Data.data() + e.Data.size());
        r.entries.push_back(std::move(out));
    }
    r.end = reader.Position();
    // The stub's bytes at MarkAt must be either the mark or eight zeros.
    r.marked = std::equal(Mark().begin(), Mark().end(), bytes.begin() + MarkAt);
    if (!r.marked && !std::all_of(bytes.begin() + MarkAt, bytes.begin() + MarkAt + 8, [](uint8_t b) { return !b; }))
        ADD_FAILURE() << setup << ": the stub's bytes at 0x28 are neither the mark nor zeros";
    // No bytes lie behind the last entry: only a marked setup fails here.
    if (r.end == bytes.size()) {
        if (r.marked) ADD_FAILURE() << setup << ": marked for a trailer, but there is none";
        return r;
    }
    const Buf behind(bytes.begin() + static_cast<std::ptrdiff_t>(r.end), bytes.end());
    r.crc = WholeSetupCrc(bytes, r.end);
    // Behind the entries there must be exactly one version-'2' trailer. It records the archive's
    // length, end - ArchiveOffset, and the CRC of the whole setup.
    r.hasTrailer = behind == TrailerBytes(r.end - ArchiveOffset, r.crc, '2');
    if (!r.hasTrailer) ADD_FAILURE() << setup << ": behind the last entry is not exactly its checksum trailer";
    if (!r.marked) ADD_FAILURE() << setup << ": a trailer, but the stub is not marked for it";
    return r;
}

// The CRC of everything before `end`, with the fields signing rewrites read as zeros. These are
// the PE32 checksum (4 bytes at the optional header's offset 64) and the certificate table's
// directory entry (8 bytes at offset 128). They are zeroed only in a PE32 file with at least five
// data directories: NumberOfRvaAndSizes lies at offset 92, so any nonzero upper byte also means
// five or more.
uint32_t WholeSetupCrc(const Buf& bytes, size_t end) {
    Buf seen(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    const size_t pe = seen[0x3C] | seen[0x3D] << 8 | seen[0x3E] << 16 | static_cast<size_t>(seen[0x3F]) << 24;
    // The PE header's offset is read at 0x3C; the optional header follows the 4-byte signature and
    // the 20-byte COFF header.
    const size_t optional = pe + 24;
    const bool pe32 = optional + 136 <= seen.size() && seen[pe] == 'P' && seen[pe + 1] == 'E' && !seen[pe + 2] &&
                      !seen[pe + 3] && seen[optional] == 0x0B && seen[optional + 1] == 0x01;
    if (pe32 && (seen[optional + 92] >= 5 || seen[optional + 93] || seen[optional + 94] || seen[optional + 95])) {
        std::fill_n(seen.begin() + static_cast<std::ptrdiff_t>(optional + 64), 4, 0);
        std::fill_n(seen.begin() + static_cast<std::ptrdiff_t>(optional + 128), 8, 0);
    }
    return ZlibCrc(seen, 0, seen.size());
}

uint32_t ZlibCrc(const Buf& bytes, size_t from, size_t n) {
    return static_cast<uint32_t>(crc32_z(0, bytes.data() + from, n));
}

namespace {

// Steps over the archive's fields one by one; false once a field would
// reach past the end.
struct Walker {
    const Buf& bytes;
    size_t pos;
    // `pos <= size` is checked first, so the subtraction cannot wrap.
    bool Has(size_t n) const { return pos <= bytes.size() && n <= bytes.size() - pos; }
    uint32_t Le(size_t n) const {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(bytes[pos + i]) << (8 * i);
        return v;
    }
    // A counted field: where its bytes begin and how many there are.
    bool Field(size_t& at, size_t& size) {
        if (!Has(2)) return false;
        size = Le(2);
        pos += 2;
        // A 16-bit count of 0xFFFF means a 32-bit count follows: FF FF 00 00 01 00 gives 65536
        // bytes.
        if (size == 0xFFFF) {
            if (!Has(4)) return false;
            size = Le(4);
            pos += 4;
        }
        at = pos;
        if (!Has(size)) return false;
        pos += size;
        return true;
    }
};

}  // namespace

// Records offsets, not values: fileCount, originalSize and toSystemDir are where those fields
// begin. The e_lfanew value is taken from 0x3C. After a failure the entries walked so far stay,
// and `end` is where the walk stopped.
Layout Walk(const Buf& setup) {
    Layout at;
    if (setup.size() < ArchiveOffset + 3) {
        ADD_FAILURE() << "no archive behind the stub to walk";
        return at;
    }
    Walker w{setup, 0x3C};
    at.pe = w.Le(4);
    w.pos = ArchiveOffset + 3;
    size_t size = 0;
    bool ok = w.Field(at.title, size) && w.Field(at.targetPath, size) && w.Has(4);
    at.fileCount = w.pos;
    // The count is read only when the fields before it fit. Otherwise it is 0 and the loop does
    // not run.
    const uint32_t count = ok ? w.Le(4) : 0;
    w.pos += 4;
    for (uint32_t i = 0; ok && i < count; ++i) {
        Layout::Entry e;
        ok = w.Field(e.name, size) && w.Has(5);
        if (!ok) break;
        e.originalSize = w.pos;
        // originalSize is 4 bytes, and the toSystemDir byte follows it; the data's counted field
        // comes behind both.
        e.toSystemDir = w.pos + 4;
        w.pos += 5;
        e.dataCount = w.pos;
        ok = w.Field(e.data, e.dataSize);
        if (ok) at.entries.push_back(e);
    }
    if (!ok) ADD_FAILURE() << "the walk over the archive leaves the file";
    at.end = w.pos;
    return at;
}

// Packs first.txt and then last.bin with --system, behind a stamped stub, with `packOptions`
// placed before the files.
TwoFileSetup::TwoFileSetup(const std::vector<std::string>& packOptions) {
    WriteFile(dir / "stub.exe", StampedStub());
    WriteFile(dir / "first.txt", first);
    WriteFile(dir / "last.bin", last);
    pack = Tool(std::vector<std::string>{"pack", "--out", setup.string(), "--title", "Demo", "--target-dir", "C:\\D",
                                         "--stub", (dir / "stub.exe").string()} +
                packOptions +
                std::vector<std::string>{(dir / "first.txt").string(), "--system", (dir / "last.bin").string()});
    EXPECT_EQ(pack.exitCode, 0) << pack.err;
    read = Read(setup);
    bytes = ReadFile(setup);
    at = Walk(bytes);
    // The walk and the installer's reader agree on where everything is.
    EXPECT_EQ(at.end, read.end);
    EXPECT_EQ(at.entries.size(), read.entries.size());
    for (size_t i = 0; i < std::min(at.entries.size(), read.entries.size()); ++i)
        EXPECT_EQ(at.entries[i].dataSize, read.entries[i].compressedSize) << "entry " << i + 1;
}

// Writes `content` into the test folder and returns its path, for use as a tool argument.
std::string TwoFileSetup::Write(const std::string& name, const Buf& content) const {
    WriteFile(dir / name, content);
    return (dir / name).string();
}

}  // namespace harness
