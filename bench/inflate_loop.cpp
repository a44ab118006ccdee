// Baseline for the installation benchmark: the plainest possible install of
// a setup's entries, with the same reader and the same zlib2.dll, and no
// window, recovery or registration. Prints the elapsed milliseconds and the
// peak memory of the process.
//
//   inflate_loop.exe SETUP.exe ZLIB2.dll TARGETDIR
#include <windows.h>
#include <psapi.h>

#include <cstdio>

#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/Inflate.h"
#include "archive/Windows1252.h"
#include "system/BinaryFile.h"
#include "system/modFunctions.h"
#include "system/PathRules.h"

namespace {
bool Decode(const uint8_t* p, size_t n, WStr& out) { return DecodeWindows1252(p, n, out); }
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) {
        fwprintf(stderr, L"usage: inflate_loop SETUP.exe ZLIB2.dll TARGETDIR\n");
        return 2;
    }
    LARGE_INTEGER freq, start, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);

    HMODULE lib = LoadLibraryW(argv[2]);
    auto fn = lib ? reinterpret_cast<UncompressFn>(reinterpret_cast<void*>(GetProcAddress(lib, "uncompress"))) : nullptr;
    if (!fn) { fwprintf(stderr, L"cannot load uncompress from %ls\n", argv[2]); return 1; }

    BinaryFile archiveFile;
    if (archiveFile.OpenRead(WStr(argv[1]), L"bench").failed()) { fwprintf(stderr, L"cannot open %ls\n", argv[1]); return 1; }
    ArchiveHeader header;
    ArchiveReader reader(archiveFile, Decode, WStr(L"bench"));
    ArchiveCheck check;
    if (reader.Open(ArchiveOffset, header, check).failed() || check != ArchiveCheck::Ok) { fwprintf(stderr, L"damaged\n"); return 1; }
    WStr dir = AddBackslash(WStr(argv[3]));
    MakeSureDirectoryPathExists(dir);
    ArchiveEntry e;
    for (int32_t i = 1; i <= header.FileCount; ++i) {
        if (reader.ReadEntry(e).failed()) { fwprintf(stderr, L"read %d failed\n", i); return 1; }
        if (InflateEntryData(fn, e.Data, e.OriginalSize, WStr(L"bench")).failed()) { fwprintf(stderr, L"inflate %d failed\n", i); return 1; }
        BinaryFile out;
        if (out.OpenWrite(dir + e.FileName, L"bench").failed() ||
            out.WriteWhole(e.Data.data(), e.Data.size(), L"bench").failed() || out.Close(L"bench").failed()) {
            fwprintf(stderr, L"write %d failed\n", i);
            return 1;
        }
        e.Data.Clear();
    }
    QueryPerformanceCounter(&end);
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    wprintf(L"ms=%.1f files=%d peak_working_set=%lu peak_pagefile=%lu\n",
            (double)(end.QuadPart - start.QuadPart) * 1000.0 / (double)freq.QuadPart, header.FileCount,
            (unsigned long)pmc.PeakWorkingSetSize, (unsigned long)pmc.PeakPagefileUsage);
    fflush(stdout);
    // Stay a moment, so the benchmark can read the process's peak memory
    // from outside the same way as for the installer.
    Sleep(1500);
    return 0;
}
