// Baseline for the installation benchmark: the plainest install of a setup's
// entries one could write, with the C library's buffered reads, plain Win32
// calls and the same zlib2.dll, and nothing of the installer's code: each
// record read field by field (a 64 KB buffer, as the installer reads ahead),
// its data inflated with `uncompress` into a buffer of its stored size, the
// file created (or truncated) and written in one call, and closed. No window,
// no recovery, no temporary file, no registration.
//
//   inflate_loop.exe SETUP.exe ZLIB2.dll TARGETDIR [--output-file]
//
// --output-file writes each file through the installer's own OutputFile
// instead (marked for deletion until it is complete; an older file of the
// name would be replaced by a rename): the loop then shows what that way of
// writing costs by itself.
//
// The time runs from loading zlib2.dll to the last file closed; the archive
// header is read before it (the installer reads it at start-up, before its
// window). Prints the milliseconds in all and per step class (read, inflate,
// write), the number of files and the peak working set of the process as
// the system reports it.
#include <windows.h>
#include <psapi.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "archive/ArchiveOffset.h"
#include "system/OutputFile.h"

namespace {
typedef int(__stdcall* UncompressFn)(unsigned char* dest, unsigned long* destLen, const unsigned char* source,
                                     unsigned long sourceLen);

FILE* archive = nullptr;

bool ReadExactly(void* p, DWORD n) { return n == 0 || fread(p, 1, n, archive) == n; }

// A field's count: 16 bits, or 0xFFFF and 32 bits.
bool ReadCount(DWORD& n) {
    unsigned short shortCount = 0;
    if (!ReadExactly(&shortCount, 2)) return false;
    n = shortCount;
    return shortCount != 0xFFFF || ReadExactly(&n, 4);
}

bool ReadText(wchar_t* out, int capacity) {
    DWORD n = 0;
    char raw[1024];
    if (!ReadCount(n) || n >= sizeof raw || !ReadExactly(raw, n)) return false;
    int w = MultiByteToWideChar(1252, 0, raw, (int)n, out, capacity - 1);
    if (n && !w) return false;
    out[w] = 0;
    return true;
}

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart * 1000.0 / (double)f.QuadPart;
}

int Fail(const wchar_t* what, int entry) {
    fwprintf(stderr, L"%ls failed at entry %d (error %lu)\n", what, entry, GetLastError());
    return 1;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool throughOutputFile = argc == 5 && lstrcmpW(argv[4], L"--output-file") == 0;
    if (argc != 4 && !throughOutputFile) {
        fwprintf(stderr, L"usage: inflate_loop SETUP.exe ZLIB2.dll TARGETDIR [--output-file]\n");
        return 2;
    }
    archive = _wfopen(argv[1], L"rb");
    char magic[3];
    wchar_t text[1024];
    int32_t count = 0;
    if (!archive || setvbuf(archive, nullptr, _IOFBF, 0x10000) != 0 || fseek(archive, ArchiveOffset, SEEK_SET) != 0 ||
        !ReadExactly(magic, 3) || !ReadText(text, 1024) || !ReadText(text, 1024) || !ReadExactly(&count, 4))
        return Fail(L"reading the header", 0);

    const double start = Now();
    double readMs = 0, inflateMs = 0, writeMs = 0;
    HMODULE lib = LoadLibraryW(argv[2]);
    UncompressFn uncompress =
        lib ? reinterpret_cast<UncompressFn>(reinterpret_cast<void*>(GetProcAddress(lib, "uncompress"))) : nullptr;
    if (!uncompress) return Fail(L"loading uncompress", 0);
    wchar_t path[MAX_PATH + 1024];
    const int dirLength = swprintf(path, MAX_PATH, L"%ls\\", argv[3]);
    for (int i = 3; i < dirLength; ++i) {  // every level of the directory, behind "C:\"
        if (path[i] != L'\\') continue;
        path[i] = 0;
        CreateDirectoryW(path, nullptr);
        path[i] = L'\\';
    }

    for (int32_t i = 1; i <= count; ++i) {
        double t = Now();
        DWORD compressed = 0;
        int32_t originalSize = 0;
        unsigned char toSystemDir = 0;
        if (!ReadText(path + dirLength, 1024) || !ReadExactly(&originalSize, 4) || !ReadExactly(&toSystemDir, 1) ||
            !ReadCount(compressed))
            return Fail(L"read", i);
        unsigned char* data = static_cast<unsigned char*>(malloc(compressed ? compressed : 1));
        if (!data || !ReadExactly(data, compressed)) return Fail(L"read", i);
        double u = Now();
        readMs += u - t;
        t = u;

        unsigned long produced = (unsigned long)originalSize;
        Bytes content;  // the installer's own buffer, as its output file takes it
        if (!content.Resize(produced) || uncompress(content.data(), &produced, data, compressed) != 0)
            return Fail(L"inflate", i);
        free(data);
        u = Now();
        inflateMs += u - t;
        t = u;

        if (throughOutputFile) {
            OutputFile out;
            if (out.OpenOutput(WStr(path, (size_t)dirLength), WStr(path + dirLength)).failed() ||
                out.WriteOutput(content).failed() || out.CloseOutput().failed())
                return Fail(L"write", i);
        } else {
            HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            if (out == INVALID_HANDLE_VALUE || !WriteFile(out, content.data(), produced, &written, nullptr) ||
                written != produced || !CloseHandle(out))
                return Fail(L"write", i);
        }
        content.Clear();
        writeMs += Now() - t;
    }
    const double ms = Now() - start;
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc));
    wprintf(L"ms=%.1f read_ms=%.1f inflate_ms=%.1f write_ms=%.1f files=%d peak_working_set=%lu\n", ms, readMs,
            inflateMs, writeMs, count, (unsigned long)pmc.PeakWorkingSetSize);
    return 0;
}
