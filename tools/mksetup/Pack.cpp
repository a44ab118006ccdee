#include "Pack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <ostream>

#include "ArchiveWriter.h"
#include "Errors.h"
#include "Messages.h"
#include "NameRules.h"
#include "Platform.h"
#include "Progress.h"
#include "StubImage.h"
#include "TempOutputFile.h"
#include "Text.h"
#include "archive/ArchiveOffset.h"
#include "archive/Crc32.h"
#include "system/PeLibrary.h"
#include "uninstall/UninstallData.h"

namespace mksetup {
namespace {

// One file as it will be stored, after its own checks.
struct PlannedEntry {
    const InputEntry* input;
    StoredName name;
    uint64_t size = 0;
    FileIdentity identity;
    // Where it is read again to be compressed: a path to the file itself,
    // with no link at its end, which must lead to the same file again.
    std::filesystem::path readPath;
    // The uninstall component's bytes, made here: compressed as they are.
    std::shared_ptr<const std::vector<uint8_t>> content;
};

// Everything the setup is made of, before a byte is written.
struct PackPlan {
    std::string title;      // Windows-1252
    std::string targetDir;  // Windows-1252
    std::u32string targetDirText;
    StubImage stub;
    std::vector<PlannedEntry> entries;
    uint64_t totalSize = 0;
    std::unique_ptr<InputEntry> component;  // --uninstall: where the component came from
};

struct PackTotals {
    size_t files = 0, toSystem = 0;
    uint64_t original = 0, compressed = 0, stub = 0, archive = 0, trailer = 0;
    uint32_t crc = 0;
};

std::string Where(const InputEntry& e) {
    const std::string src = PathToUtf8(e.source);
    return e.origin.empty() ? src : src + " (" + e.origin + ")";
}

// --- Plan: each input is checked as it is taken in.

std::u32string CheckedText(const std::string& utf8, const std::string& what, std::string& cp1252,
                           bool (*check)(const std::u32string&, std::string&)) {
    cp1252 = Utf8ToArchiveText(utf8, what);
    std::u32string text;
    size_t bad = 0;
    DecodeUtf8(utf8, text, bad);
    std::string why;
    if (!check(text, why)) throw InputError(what + ": " + why);
    return text;
}

// Without --stub: the stub beside the tool (dist/ of a build), else the one
// an installation keeps in ../share/quarvel/ relative to the tool, so that
// any installation prefix works.
std::filesystem::path StubPath(const PackOptions& options) {
    if (!options.stub.empty()) return options.stub;
    const std::filesystem::path self = SelfExecutableDir();
    const std::filesystem::path candidates[] = {self / "stub.exe", self / ".." / "share" / "quarvel" / "stub.exe"};
    std::error_code ec;
    for (const auto& c : candidates)
        if (std::filesystem::exists(c, ec)) return c;
    throw InputError("no --stub given, and there is no stub.exe beside mksetup (" + PathToUtf8(candidates[0]) +
                     ") nor in " + PathToUtf8(candidates[1].lexically_normal()) +
                     "; build the win32 preset, install mksetup, or pass --stub");
}

// The source first: a name derived from a path that leads nowhere says
// nothing useful, the system's reason does. A file given by the user is
// taken where its path leads; one found below a directory must still be the
// file the walk found, reached through no link.
PlannedEntry PlanEntry(const InputEntry& e) {
    PlannedEntry p;
    p.input = &e;
    {
        std::unique_ptr<InputFile> source =
            e.walked ? std::make_unique<InputFile>(e.source, Where(e), "file", e.walkedIdentity)
                     : std::make_unique<InputFile>(e.source, Where(e), "file");
        p.size = source->Size();
        p.identity = source->Identity();
    }
    std::error_code ec;
    p.readPath = e.walked ? e.source : std::filesystem::canonical(e.source, ec);
    if (ec) throw InputError(Where(e) + ": cannot resolve its path: " + ec.message());
    if (p.size > MaxFileSize)
        throw InputError(Where(e) + ": " + Thousands(p.size) + " bytes is more than the installer can take (" +
                         Thousands(MaxFileSize) + " bytes, " + std::to_string(MaxFileSize >> 20) +
                         " MiB, at most: a 32-bit program, it holds an entry's "
                         "compressed and inflated bytes in memory at once)");
    const bool defaulted = e.name.empty();
    const std::string name = defaulted ? PathToUtf8(e.source.filename()) : e.name;
    std::string why;
    if (defaulted && !CheckFileNameComponent(name, why)) throw InputError(Where(e) + ": cannot store it: " + why);
    if (!CheckStoredName(name, p.name, why))
        throw InputError(Where(e) + ": cannot store it as '" + name + "': " + why +
                         (defaulted ? " (give it another name in a list file)" : ""));
    if (IsInstallersLibrary(e.destination == Destination::System, p.name.text))
        throw InputError(Where(e) + ": cannot store it as '" + name + "': " + DescribeInstallersLibrary(name));
    return p;
}

// --- The uninstall component (--uninstall).

// A component file beside the stub, whole.
std::vector<uint8_t> ReadComponent(const std::filesystem::path& path, FileIdentity& identity) {
    const std::string label = PathToUtf8(path);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw InputError("--uninstall: " + label + " is missing; it comes with the stub (build the win32 preset, or "
                         "install mksetup)");
    InputFile in(path, label, "file");
    if (in.Size() > MaxFileSize) throw InputError(label + ": too large for an uninstall component");
    std::vector<uint8_t> data(static_cast<size_t>(in.Size()));
    if (in.Read(data.data(), data.size()) != data.size()) throw InputError(label + ": read error");
    identity = in.Identity();
    return data;
}

// The CRC-32 of a planned file as it will be packed, read through the file
// that was planned.
uint32_t Crc32Of(const PlannedEntry& p) {
    InputFile in(p.readPath, Where(*p.input), "file", p.identity);
    std::vector<uint8_t> block(1u << 20);
    uint32_t crc = 0;
    uint64_t total = 0;
    for (size_t n; (n = in.Read(block.data(), block.size())) > 0; total += n) crc = ContinueCrc32(crc, block.data(), n);
    if (total != p.size) throw InputError(Where(*p.input) + ": the file changed while it was being read");
    return crc;
}

// A text of the uninstall data: UTF-8 as given, at most MaxUninstallText
// UTF-16 units (these all lie within Windows-1252 or are checked to).
WStr UninstallText(const std::string& utf8, const std::string& what) {
    std::u32string text;
    size_t bad = 0;
    if (!DecodeUtf8(utf8, text, bad)) throw InputError(what + ": not valid UTF-8");
    WStr w;
    for (char32_t c : text) {
        if (c > 0xFFFF) throw InputError(what + ": holds a character beyond the Basic Multilingual Plane");
        const wchar_t ch = static_cast<wchar_t>(c);
        w.Append(&ch, 1);
    }
    if (w.size() > MaxUninstallText) throw InputError(what + ": longer than " + std::to_string(MaxUninstallText) + " characters");
    return w;
}

// The component goes first, so that it is installed and registered before
// anything else: a run that ends early can still be removed. Its bytes are
// the library as built, followed by what its uninstall needs to know.
void PlanUninstall(const PackOptions& options, const std::filesystem::path& stubPath, PackPlan& plan) {
    const std::filesystem::path dir = stubPath.parent_path();
    FileIdentity libraryIdentity, uninstallerIdentity;
    const std::vector<uint8_t> library = ReadComponent(dir / UninstallComponentName, libraryIdentity);
    const std::vector<uint8_t> uninstaller = ReadComponent(dir / UninstallerName, uninstallerIdentity);
    if (!IsLibraryWithExports(library.data(), library.size()))
        throw InputError(PathToUtf8(dir / UninstallComponentName) + ": is no library with exports");
    if (plan.entries.size() > MaxUninstallEntries)
        throw InputError("--uninstall: more than " + std::to_string(MaxUninstallEntries) + " files to keep track of");
    UninstallData data;
    data.Title = UninstallText(options.title, "--title");
    data.Publisher = UninstallText(options.publisher, "--publisher");
    data.ProductVersion = UninstallText(options.productVersion, "--product-version");
    data.Uninstaller.Assign(uninstaller.data(), uninstaller.size());
    for (const PlannedEntry& p : plan.entries) {
        WStr name;
        for (char32_t c : p.name.text) {
            const wchar_t ch = static_cast<wchar_t>(c);
            name.Append(&ch, 1);
        }
        data.AddEntry(p.input->destination == Destination::System, name, static_cast<uint32_t>(p.size), Crc32Of(p));
    }
    Bytes overlay;
    BuildUninstallData(data, overlay, true);
    auto content = std::make_shared<std::vector<uint8_t>>(library);
    content->insert(content->end(), overlay.data(), overlay.data() + overlay.size());

    plan.component = std::make_unique<InputEntry>();
    plan.component->source = dir / UninstallComponentName;
    plan.component->name = UninstallComponentName;
    plan.component->origin = "--uninstall";
    PlannedEntry c;
    c.input = plan.component.get();
    std::string why;
    CheckStoredName(UninstallComponentName, c.name, why);
    c.size = content->size();
    c.identity = libraryIdentity;
    c.readPath = plan.component->source;
    c.content = std::move(content);
    plan.totalSize += c.size;
    plan.entries.insert(plan.entries.begin(), std::move(c));
}

PackPlan MakePlan(const PackOptions& options) {
    PackPlan plan;
    CheckedText(options.title, "--title '" + options.title + "'", plan.title, CheckTitle);
    plan.targetDirText = CheckedText(options.targetDir, "--target-dir '" + options.targetDir + "'", plan.targetDir,
                                     CheckTargetDir);
    const std::filesystem::path stubPath = StubPath(options);
    plan.stub = LoadStub(stubPath);
    if (options.entries.empty()) throw InputError("nothing to pack: no files given");
    plan.entries.reserve(options.entries.size() + 1);
    for (const InputEntry& e : options.entries) {
        plan.entries.push_back(PlanEntry(e));
        plan.totalSize += plan.entries.back().size;
    }
    if (options.uninstall) PlanUninstall(options, stubPath, plan);
    return plan;
}

// --- Checks of the plan as a whole, and of the output.

// The names together, as the installer will create them one after the
// other: no two of one name, no file whose name another needs as a folder.
void CheckNamesTogether(const PackPlan& plan) {
    NameSet names;
    for (const PlannedEntry& p : plan.entries) {
        const bool toSystem = p.input->destination == Destination::System;
        const NameClash clash = names.Add(toSystem, p.name.text);
        if (clash.kind == NameClash::None) continue;
        const PlannedEntry& other = plan.entries[clash.other];
        throw InputError(DescribeClash(clash, {EncodeUtf8(p.name.text), Where(*p.input)},
                                       {EncodeUtf8(other.name.text), Where(*other.input)}, toSystem));
    }
}

// The setup replaces only a regular file, and never one it reads: compared
// by identity, so that a hard link or a symbolic link to an input counts.
void CheckOutput(const PackOptions& options, const PackPlan& plan) {
    if (options.toStdout) return;  // the shell opened it; nothing to replace
    const std::string out = PathToUtf8(options.out);
    const ExistingOutput existing = LookAtOutput(options.out);
    switch (existing.kind) {
        case ExistingOutput::Missing: return;
        case ExistingOutput::RegularFile: break;
        case ExistingOutput::Directory: throw InputError(out + ": is a directory");
        case ExistingOutput::Other:
            throw InputError(out + ": is " + existing.otherKind +
                             "; mksetup replaces only a regular file with the setup");
    }
    if (existing.identity == plan.stub.identity)
        throw InputError(out + ": is the stub itself; write the setup elsewhere");
    for (const ReadInput& list : options.listFiles)
        if (existing.identity == list.identity)
            throw InputError(out + ": is the list file " + list.label + "; write the setup elsewhere");
    for (const PlannedEntry& p : plan.entries)
        if (existing.identity == p.identity) throw InputError(Where(*p.input) + ": is the output file itself");
}

void WarnAboutNames(const PackPlan& plan, std::ostream& err) {
    size_t dirString = plan.targetDirText.size();
    if (plan.targetDirText.back() != U'\\' && plan.targetDirText.back() != U'/') ++dirString;
    for (const PlannedEntry& p : plan.entries) {
        if (p.input->destination == Destination::Target && dirString + p.name.text.size() > MaxPathLength)
            err << Printable("mksetup: warning: " + Where(*p.input) + ": in the default target directory its path "
                             "has " + std::to_string(dirString + p.name.text.size()) + " characters, more than the " +
                             std::to_string(MaxPathLength) + " Windows opens; it installs only into a shorter "
                             "directory")
                << "\n";
    }
}

// --- Writing.

// "--out -": the setup streams to stdout. There is no temporary file to
// fall back on, so the caller's exit code is what tells a failure.
class StdoutSink : public OutputSink {
public:
    StdoutSink() : file_(BinaryStdout()) {}
    void Write(const void* data, size_t n) override {
        if (n && std::fwrite(data, 1, n, file_) != n) throw InputError(std::string("stdout: write error: ") + std::strerror(errno));
    }
    void Finish() {
        if (std::fflush(file_) != 0) throw InputError(std::string("stdout: write error: ") + std::strerror(errno));
    }

private:
    std::FILE* file_;
};

PackTotals WriteSetup(const PackOptions& options, const PackPlan& plan, std::ostream& err) {
    std::unique_ptr<TempOutputFile> tempFile;
    std::unique_ptr<StdoutSink> stdoutSink;
    OutputSink* sink;
    if (options.toStdout) sink = (stdoutSink = std::make_unique<StdoutSink>()).get();
    else sink = (tempFile = std::make_unique<TempOutputFile>(options.out)).get();
    OutputSink& file = *sink;
    // Marked when a trailer follows: the installer then refuses the setup
    // should the trailer be lost, cut off with the end of a download.
    ArchiveWriter writer(file);
    writer.WriteProgram(SetupProgram(plan.stub, options.checksum), plan.stub.signedFields);
    writer.WriteHeader(plan.title, plan.targetDir, static_cast<int32_t>(plan.entries.size()));

    std::vector<CompressJob> jobs;
    for (const PlannedEntry& p : plan.entries)
        jobs.push_back({p.readPath, Where(*p.input), p.size, p.identity, p.content.get()});
    PipelineOptions pipeline;
    pipeline.threads = options.jobs;
    pipeline.maxFileSize = MaxFileSize;
    ProgressLine progress(err, !options.quiet && StderrIsTerminal() && plan.totalSize >= (32u << 20),
                          plan.totalSize, plan.entries.size());
    PackTotals totals;
    CompressInOrder(
        jobs, options.compression, pipeline,
        [&](size_t i, CompressedFile& f) {
            const PlannedEntry& p = plan.entries[i];
            const uint8_t flag = p.input->destination == Destination::System ? 1 : 0;
            writer.WriteEntry(p.name.cp1252, static_cast<int32_t>(f.originalSize), flag, f.data.data(),
                              f.data.size());
            totals.original += f.originalSize;
            totals.compressed += f.data.size();
            totals.toSystem += flag;
            ++totals.files;
        },
        [&](uint64_t done) { progress.Update(done, totals.files); });
    if (!options.checksum && writer.EndsLikeATrailer())
        throw InputError(Where(*plan.entries.back().input) +
                         ": its compressed data ends in the bytes that begin a checksum trailer (FF FF 'QVCRC'), "
                         "where the installer looks for one; it would refuse the setup as damaged. Put another "
                         "file last");
    if (options.checksum) writer.WriteTrailer();
    progress.Clear();
    if (stdoutSink) stdoutSink->Finish();
    else tempFile->Commit();
    totals.stub = plan.stub.image.size();
    totals.archive = writer.ArchiveLength();
    totals.trailer = writer.BytesWritten() - totals.stub - totals.archive;
    totals.crc = writer.SetupCrc32();
    return totals;
}

// --- Summary.

void PrintSummary(const PackOptions& options, const PackTotals& t, std::ostream& out) {
    char ratio[32], crc[16];
    std::snprintf(ratio, sizeof ratio, "%.1f%%",
                  t.original ? 100.0 * static_cast<double>(t.compressed) / static_cast<double>(t.original) : 100.0);
    std::snprintf(crc, sizeof crc, "0x%08X", static_cast<unsigned>(t.crc));
    out << "mksetup: wrote " << (options.toStdout ? std::string("the setup to stdout") : Printable(PathToUtf8(options.out))) << "\n"
        << "  files       " << t.files << " (" << t.files - t.toSystem << " to the target directory, " << t.toSystem
        << " to the system directory)\n"
        << "  original    " << Thousands(t.original) << " bytes\n"
        << "  compressed  " << Thousands(t.compressed) << " bytes, " << ratio << " of the original ("
        << EngineName(options.compression.engine) << " level " << options.compression.level << ")\n"
        << "  setup       " << Thousands(t.stub + t.archive + t.trailer) << " bytes (stub " << Thousands(t.stub)
        << " + archive " << Thousands(t.archive) << (t.trailer ? " + checksum " + Thousands(t.trailer) : "") << ")\n"
        << "  checksum    "
        << (t.trailer ? std::string("CRC-32 ") + crc + " of the whole setup (stub and archive), in a trailer behind it"
                      : std::string("none (--no-checksum)"))
        << "\n";
}

}  // namespace

int RunPack(const PackOptions& options, std::ostream& out, std::ostream& err) {
    const PackPlan plan = MakePlan(options);
    CheckNamesTogether(plan);
    CheckOutput(options, plan);
    WarnAboutNames(plan, err);
    const PackTotals totals = WriteSetup(options, plan, err);
    if (!options.quiet) PrintSummary(options, totals, out);
    return Exit::Ok;
}

}  // namespace mksetup
