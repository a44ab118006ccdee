// Benchmark helper for bench/zlib2-choice.sh (not a test): compares builds
// of zlib2.dll, each loaded by path, on
//   - agreement: the corpus of zlib2/AgreementCorpus.h through each build's
//     `uncompress` and through zlib's own (MinGW's static libz, linked here);
//   - speed: every entry of a setup made by mksetup, inflated into the
//     installer's buffer, in rounds that take the builds in turn, so that
//     load on the machine falls on all of them alike; the best round counts.
//
//   zlib2_choice.exe SETUP.exe ROUNDS LABEL=DLL [LABEL=DLL...]
//
// Prints tab-separated lines for the script: "cpu", "build", "case" (one per
// corpus case), "speed" (one per build and round) and "payload".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AgreementCorpus.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/Inflate.h"
#include "archive/Windows1252.h"
#include "system/BinaryFile.h"
#include "system/FileSystem.h"

namespace {

using agreement::Case;
using agreement::Outcome;

struct Build {
    std::string label;
    std::wstring path;
    UncompressFn uncompress = nullptr;
};

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

std::string Clean(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n') c = ' ';
    return s;
}

void PrintCpu() {
    int regs[4];
    __asm__ volatile("cpuid" : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3]) : "a"(1), "c"(0));
    bool sse2 = regs[3] & (1 << 26);
    __asm__ volatile("cpuid" : "=a"(regs[0]), "=b"(regs[1]), "=c"(regs[2]), "=d"(regs[3]) : "a"(7), "c"(0));
    bool bmi2 = regs[1] & (1 << 8);
    bool avx2 = regs[1] & (1 << 5);
    std::printf("cpu\tsse2=%d\tavx2=%d\tbmi2=%d\n", sse2, avx2, bmi2);
}

struct Entry {
    std::vector<uint8_t> packed;
    int32_t originalSize;
};

bool Decode(const uint8_t* p, size_t n, WStr& out) { return DecodeWindows1252(p, n, out); }

bool ReadSetup(const wchar_t* path, std::vector<Entry>& entries) {
    BinaryFile file;
    if (file.OpenRead(WStr(path), "bench").failed()) return false;
    ArchiveHeader header;
    ArchiveReader reader(file, Decode, "bench");
    ArchiveCheck check;
    if (reader.Open(ArchiveOffset, header, check).failed() || check != ArchiveCheck::Ok) return false;
    ArchiveEntry e;
    for (int32_t i = 1; i <= header.FileCount; ++i) {
        if (reader.ReadEntry(e).failed()) return false;
        entries.push_back({std::vector<uint8_t>(e.Data.data(), e.Data.data() + e.Data.size()), e.OriginalSize});
    }
    return true;
}

double Now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) * 1000.0 / static_cast<double>(freq.QuadPart);
}

// Inflates every entry once into the installer's buffer; returns the time in
// ms, or a negative value if an entry did not inflate to its stored size.
double InflateAll(UncompressFn fn, const std::vector<Entry>& entries, std::vector<uint8_t>& buffer) {
    double start = Now();
    for (const Entry& e : entries) {
        uint32_t length = agreement::Capacity(static_cast<size_t>(e.originalSize));
        int status = fn(buffer.data(), &length, e.packed.data(), static_cast<uint32_t>(e.packed.size()));
        if (status != 0 || length != static_cast<uint32_t>(e.originalSize)) return -1;
    }
    return Now() - start;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: zlib2_choice SETUP.exe ROUNDS LABEL=DLL [LABEL=DLL...]\n");
        return 2;
    }
    int rounds = _wtoi(argv[2]);
    std::vector<Build> builds;
    for (int i = 3; i < argc; ++i) {
        std::wstring arg = argv[i];
        size_t eq = arg.find(L'=');
        if (eq == std::wstring::npos) return 2;
        Build b;
        b.label = Narrow(arg.substr(0, eq));
        b.path = arg.substr(eq + 1);
        HMODULE module = LoadLibraryW(b.path.c_str());
        if (module)
            b.uncompress = reinterpret_cast<UncompressFn>(reinterpret_cast<void*>(GetProcAddress(module, "uncompress")));
        if (!b.uncompress) {
            std::fprintf(stderr, "cannot load uncompress from %s (error %lu)\n", Narrow(b.path).c_str(), GetLastError());
            return 1;
        }
        std::printf("build\t%s\n", b.label.c_str());
        builds.push_back(b);
    }
    PrintCpu();

    // Agreement with zlib's uncompress, case by case.
    for (const Case& c : agreement::AllCases()) {
        Outcome zlib = agreement::Run(agreement::ZlibUncompress, c);
        std::string reason = zlib.status == 0 ? "" : agreement::ZlibReason(c);
        std::printf("case\t%s\t%s\t%d\t%u\t%s", c.group.c_str(), Clean(c.name).c_str(), zlib.status,
                    static_cast<unsigned>(zlib.length), Clean(reason).c_str());
        for (const Build& b : builds) {
            Outcome ours = agreement::Run(b.uncompress, c);
            bool same = agreement::Agrees(ours, zlib);
            std::string known = same ? "" : agreement::KnownDifference(c, ours, zlib);
            std::printf("\t%d\t%u\t%s\t%s", ours.status, static_cast<unsigned>(ours.length), same ? "=" : "x",
                        Clean(known).c_str());
        }
        std::printf("\n");
    }
    std::fflush(stdout);

    // Speed over the setup's entries.
    std::vector<Entry> entries;
    if (!ReadSetup(argv[1], entries)) {
        std::fprintf(stderr, "cannot read the setup %s\n", Narrow(argv[1]).c_str());
        return 1;
    }
    size_t packed = 0, content = 0, largest = 0;
    for (const Entry& e : entries) {
        packed += e.packed.size();
        content += static_cast<size_t>(e.originalSize);
        if (static_cast<size_t>(e.originalSize) > largest) largest = static_cast<size_t>(e.originalSize);
    }
    std::printf("payload\t%zu\t%zu\t%zu\n", entries.size(), packed, content);
    std::vector<uint8_t> buffer(agreement::Capacity(largest));
    for (int round = 1; round <= rounds; ++round) {
        for (const Build& b : builds) {
            double ms = InflateAll(b.uncompress, entries, buffer);
            if (ms < 0) {
                std::fprintf(stderr, "%s: an entry of the setup did not inflate\n", b.label.c_str());
                return 1;
            }
            std::printf("speed\t%s\t%d\t%.1f\n", b.label.c_str(), round, ms);
            std::fflush(stdout);
        }
    }
    return 0;
}
