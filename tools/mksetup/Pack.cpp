#include "Pack.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>

#include "ArchiveWriter.h"
#include "Errors.h"
#include "NameRules.h"
#include "Platform.h"
#include "StubImage.h"
#include "Text.h"
#include "archive/ArchiveOffset.h"

namespace mksetup {
namespace {

// One file as it will be stored, after all checks.
struct PlannedEntry {
    const InputEntry* input;
    StoredName name;
    uint64_t size = 0;
};

std::string Where(const InputEntry& e) {
    const std::string src = PathToUtf8(e.source);
    return e.origin.empty() ? src : src + " (" + e.origin + ")";
}

std::string DestinationText(Destination d) {
    return d == Destination::System ? "the system directory" : "the target directory";
}

void CheckSource(const InputEntry& e, uint64_t& size) {
    std::error_code ec;
    auto status = std::filesystem::status(e.source, ec);
    if (ec || !std::filesystem::exists(status)) throw InputError(Where(e) + ": no such file");
    if (std::filesystem::is_directory(status)) throw InputError(Where(e) + ": is a directory, not a file");
    if (!std::filesystem::is_regular_file(status)) throw InputError(Where(e) + ": is not a regular file");
    std::ifstream probe(e.source, std::ios::binary);
    if (!probe) throw InputError(Where(e) + ": cannot be read (permission denied?)");
    size = std::filesystem::file_size(e.source, ec);
    if (ec) throw InputError(Where(e) + ": cannot determine its size: " + ec.message());
    if (size > MaxFileSize)
        throw InputError(Where(e) + ": " + Thousands(size) + " bytes is more than the installer can take (" +
                         Thousands(MaxFileSize) + " bytes at most)");
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// A progress line on a terminal, redrawn at most a few times a second.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool enabled, uint64_t total, size_t files)
        : err_(err), enabled_(enabled), total_(total), files_(files) {}

    void Update(uint64_t done, size_t filesWritten) {
        if (!enabled_) return;
        auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        shown_ = true;
        char buf[160];
        std::snprintf(buf, sizeof buf, "\rmksetup: packing %3d%%  %s of %s MiB, %zu of %zu files written ",
                      total_ ? static_cast<int>(done * 100 / total_) : 100, Thousands(done >> 20).c_str(),
                      Thousands(total_ >> 20).c_str(), filesWritten, files_);
        err_ << buf << std::flush;
    }

    void Clear() {
        if (shown_) err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }

    ~ProgressLine() { Clear(); }

private:
    std::ostream& err_;
    bool enabled_;
    uint64_t total_;
    size_t files_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace

int RunPack(const PackOptions& options, std::ostream& out, std::ostream& err) {
    // Everything is checked before the first byte is written.
    const std::string title = Utf8ToArchiveText(options.title, "--title '" + options.title + "'");
    const std::string targetDir = Utf8ToArchiveText(options.targetDir, "--target-dir '" + options.targetDir + "'");
    for (unsigned char c : targetDir)
        if (c < 0x20)
            throw InputError("--target-dir '" + options.targetDir + "': contains a control character");

    std::filesystem::path stubPath = options.stub;
    if (stubPath.empty()) {
        stubPath = SelfExecutableDir() / "stub.exe";
        std::error_code ec;
        if (!std::filesystem::exists(stubPath, ec))
            throw InputError("no --stub given, and there is no stub.exe beside mksetup (" + PathToUtf8(stubPath) +
                             "); build the win32 preset or pass --stub");
    }
    const std::vector<uint8_t> stub = LoadStub(stubPath);

    if (options.entries.empty()) throw InputError("nothing to pack: no files given");

    std::vector<PlannedEntry> plan;
    plan.reserve(options.entries.size());
    std::map<std::pair<Destination, std::u32string>, const PlannedEntry*> seen;
    uint64_t totalSize = 0;
    for (const InputEntry& e : options.entries) {
        PlannedEntry p;
        p.input = &e;
        const bool defaulted = e.name.empty();
        const std::string name = defaulted ? PathToUtf8(e.source.filename()) : e.name;
        std::string why;
        if (!CheckStoredName(name, p.name, why))
            throw InputError(Where(e) + ": cannot store it as '" + name + "': " + why +
                             (defaulted ? " (give it another name in a list file)" : ""));
        CheckSource(e, p.size);
        if (SameFile(e.source, options.out))
            throw InputError(Where(e) + ": is the output file itself");
        totalSize += p.size;
        plan.push_back(std::move(p));
    }
    for (const PlannedEntry& p : plan) {
        auto key = std::make_pair(p.input->destination, NameKey(p.name.text));
        auto it = seen.find(key);
        if (it != seen.end())
            throw InputError("name '" + EncodeUtf8(p.name.text) + "' is stored twice for " +
                             DestinationText(p.input->destination) + ": " + Where(*it->second->input) + " and " +
                             Where(*p.input) + " (Windows compares names case-insensitively)");
        seen.emplace(key, &p);
    }
    if (SameFile(stubPath, options.out))
        throw InputError(PathToUtf8(options.out) + ": is the stub itself; write the setup elsewhere");
    {
        std::error_code ec;
        if (std::filesystem::is_directory(options.out, ec))
            throw InputError(PathToUtf8(options.out) + ": is a directory");
    }
    for (const PlannedEntry& p : plan)
        if (p.name.hasSubdirectory)
            err << "mksetup: warning: " << Where(*p.input) << ": stored as '" << EncodeUtf8(p.name.text)
                << "', a name with a directory part; the installer creates only the target directory itself, "
                   "so the file installs only where that subdirectory already exists\n";

    TempOutputFile file(options.out);
    file.Write(stub.data(), stub.size());
    ArchiveWriter writer(file);
    writer.WriteHeader(title, targetDir, static_cast<int32_t>(plan.size()));

    std::vector<CompressJob> jobs;
    for (const PlannedEntry& p : plan) jobs.push_back({p.input->source, p.size});
    PipelineOptions pipeline;
    pipeline.threads = options.jobs;
    pipeline.maxFileSize = MaxFileSize;
    ProgressLine progress(err, !options.quiet && StderrIsTerminal() && totalSize >= (32u << 20), totalSize,
                          plan.size());
    uint64_t originalTotal = 0, compressedTotal = 0;
    size_t written = 0, toSystem = 0;
    CompressInOrder(
        jobs, options.compression, pipeline,
        [&](size_t i, CompressedFile& f) {
            const PlannedEntry& p = plan[i];
            const uint8_t flag = p.input->destination == Destination::System ? 1 : 0;
            writer.WriteEntry(p.name.cp1252, static_cast<int32_t>(f.originalSize), flag, f.data.data(),
                              f.data.size());
            originalTotal += f.originalSize;
            compressedTotal += f.data.size();
            toSystem += flag;
            ++written;
        },
        [&](uint64_t done) { progress.Update(done, written); });
    file.Commit();
    progress.Clear();

    if (!options.quiet) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      originalTotal ? 100.0 * static_cast<double>(compressedTotal) / static_cast<double>(originalTotal)
                                    : 100.0);
        const uint64_t setupSize = stub.size() + writer.BytesWritten();
        out << "mksetup: wrote " << PathToUtf8(options.out) << "\n"
            << "  files       " << plan.size() << " (" << plan.size() - toSystem << " to the target directory, "
            << toSystem << " to the system directory)\n"
            << "  original    " << Thousands(originalTotal) << " bytes\n"
            << "  compressed  " << Thousands(compressedTotal) << " bytes, " << ratio << " of the original ("
            << EngineName(options.compression.engine) << " level " << options.compression.level << ")\n"
            << "  setup       " << Thousands(setupSize) << " bytes (stub " << Thousands(stub.size())
            << " + archive " << Thousands(writer.BytesWritten()) << ")\n";
    }
    return Exit::Ok;
}

}  // namespace mksetup
