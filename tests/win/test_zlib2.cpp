// zlib2.dll as the installer uses it: loaded by the system, `uncompress`
// found by name and called through a stdcall pointer on streams that this
// program makes with zlib's compress (its own static libz, cdecl).
//
// Where the DLL comes from: the directory named by the environment variable
// QVA_DIST (a Windows path), else the repository's dist\ found relative to
// this program (build\wintest\tests\win\ -> ..\..\..\..\dist). Build the win32
// preset first: it writes dist\zlib2.dll.
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "WinTestSupport.h"
#include "archive/Inflate.h"

namespace {

using wintest::DistDir;

using UncompressFn = int(__stdcall*)(Bytef* dest, uLongf* destLen, const Bytef* source,
                                     uLong sourceLen);

std::vector<Bytef> Compress(const std::vector<Bytef>& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<Bytef> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// Calls fn with the four arguments pushed by hand and reports how far ESP
// moved across the call. A stdcall callee pops its 16 bytes of arguments, so
// the answer is 0; a cdecl export leaves them and the answer is -16. Written
// in assembly because compiled code may restore ESP from the frame pointer
// and hide the difference.
struct CallArgs {
    void* fn;
    Bytef* dest;
    uLongf* destLen;
    const Bytef* source;
    uLong sourceLen;
};

int CallMeasuringStack(const CallArgs& args, long* espDelta) {
    int result;
    long delta;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "pushl 16(%%edi)\n\t"
        "pushl 12(%%edi)\n\t"
        "pushl 8(%%edi)\n\t"
        "pushl 4(%%edi)\n\t"
        "call *(%%edi)\n\t"
        "movl %%esp, %%ecx\n\t"
        "subl %%esi, %%ecx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result), "=c"(delta)
        : "D"(&args)
        : "edx", "esi", "memory", "cc");
    *espDelta = delta;
    return result;
}

class Zlib2 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path_ = DistDir() + L"zlib2.dll";
        module_ = LoadLibraryW(path_.c_str());
        if (module_) uncompress_ = reinterpret_cast<UncompressFn>(GetProcAddress(module_, "uncompress"));
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        uncompress_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(module_, nullptr) << "cannot load dist\\zlib2.dll, error " << GetLastError()
                                    << " (build the win32 preset, or set QVA_DIST)";
        ASSERT_NE(uncompress_, nullptr) << "no export named \"uncompress\"";
    }

    static const IMAGE_NT_HEADERS32* Headers() {
        auto base = reinterpret_cast<const uint8_t*>(module_);
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    }
    static const uint8_t* Rva(DWORD rva) { return reinterpret_cast<const uint8_t*>(module_) + rva; }

    static std::wstring path_;
    static HMODULE module_;
    static UncompressFn uncompress_;
};
std::wstring Zlib2::path_;
HMODULE Zlib2::module_ = nullptr;
UncompressFn Zlib2::uncompress_ = nullptr;

TEST_F(Zlib2, ExportsOnlyUndecoratedUncompress) {
    const IMAGE_NT_HEADERS32* nt = Headers();
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    const IMAGE_DATA_DIRECTORY& dd = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(dd.VirtualAddress, 0u);
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(Rva(dd.VirtualAddress));
    ASSERT_EQ(exports->NumberOfNames, 1u);
    auto names = reinterpret_cast<const DWORD*>(Rva(exports->AddressOfNames));
    EXPECT_STREQ(reinterpret_cast<const char*>(Rva(names[0])), "uncompress");
    // The decorated spellings a .def or --kill-at mistake would produce.
    for (const char* wrong : {"_uncompress@16", "uncompress@16", "_uncompress"})
        EXPECT_EQ(GetProcAddress(module_, wrong), nullptr) << wrong;
}

TEST_F(Zlib2, ImportsOnlySystemLibraries) {
    // The installer writes this one file into the system directory; a
    // dependency on a MinGW runtime DLL would make the trial load fail on
    // every machine that lacks it.
    const IMAGE_DATA_DIRECTORY& dd =
        Headers()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> dlls;
    if (dd.VirtualAddress) {
        for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(Rva(dd.VirtualAddress)); d->Name;
             ++d) {
            std::string name = reinterpret_cast<const char*>(Rva(d->Name));
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            dlls.push_back(name);
        }
    }
    for (const std::string& dll : dlls)
        EXPECT_TRUE(dll == "kernel32.dll" || dll == "msvcrt.dll") << "imports " << dll;
}

TEST_F(Zlib2, InflatesStreamsMadeByCompress) {
    std::vector<Bytef> text;
    const char line[] = "Installationsassistent: Dateien werden kopiert. ";
    while (text.size() < 70000) text.insert(text.end(), line, line + sizeof line - 1);
    std::vector<Bytef> noise(20000);
    uint32_t x = 12345;
    for (Bytef& b : noise) b = static_cast<Bytef>((x = x * 1103515245u + 12345u) >> 24);
    std::vector<Bytef> zeros(100000, 0);

    struct Case {
        const char* what;
        const std::vector<Bytef>* data;
        int level;
    };
    const std::vector<Bytef> empty;
    const std::vector<Bytef> one{0x5A};
    const Case cases[] = {
        {"empty", &empty, Z_DEFAULT_COMPRESSION},
        {"one byte", &one, 9},
        {"repetitive text", &text, 9},
        {"text stored", &text, 0},
        {"incompressible", &noise, 6},
        {"long run of zeros", &zeros, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytef> packed = Compress(*c.data, c.level);
        // The installer's buffer for the stored size.
        int32_t room = 0;
        ASSERT_TRUE(ComputeCapacity(static_cast<int32_t>(c.data->size()), room, WStr()).ok());
        std::vector<Bytef> out(static_cast<size_t>(room), 0xCC);
        uLongf outLen = static_cast<uLongf>(out.size());
        ASSERT_EQ(uncompress_(out.data(), &outLen, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
        ASSERT_EQ(outLen, c.data->size());
        EXPECT_TRUE(std::equal(c.data->begin(), c.data->end(), out.begin()));
    }
}

TEST_F(Zlib2, ReportsBadInputLikeZlib) {
    std::vector<Bytef> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Bytef>(i * 7 % 251);
    std::vector<Bytef> packed = Compress(data, 9);
    std::vector<Bytef> corrupt = packed;
    corrupt[0] ^= 0xFF;  // header check fails
    std::vector<Bytef> truncated(packed.begin(), packed.begin() + packed.size() / 2);
    // The same data in a gzip wrapper: uncompress accepts only the zlib
    // wrapper, and zlib2.dll leaves out zlib's CRC-32 code on that basis.
    std::vector<Bytef> gzip(compressBound(static_cast<uLong>(data.size())) + 32);
    z_stream zs{};
    ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    zs.next_in = data.data();
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = gzip.data();
    zs.avail_out = static_cast<uInt>(gzip.size());
    ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    gzip.resize(zs.total_out);
    deflateEnd(&zs);

    struct Case {
        const char* what;
        const std::vector<Bytef>* source;
        size_t room;
        int expect;
    };
    const Case cases[] = {
        {"buffer too small", &packed, data.size() - 1, Z_BUF_ERROR},
        {"corrupt header", &corrupt, data.size(), Z_DATA_ERROR},
        {"truncated stream", &truncated, data.size(), Z_DATA_ERROR},
        {"gzip wrapper", &gzip, data.size(), Z_DATA_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytef> out(c.room);
        uLongf outLen = static_cast<uLongf>(out.size());
        EXPECT_EQ(uncompress_(out.data(), &outLen, c.source->data(), static_cast<uLong>(c.source->size())),
                  c.expect);
    }
}

TEST_F(Zlib2, CalleePopsItsArguments) {
    std::vector<Bytef> data(3000, 'q');
    std::vector<Bytef> packed = Compress(data, 9);
    std::vector<Bytef> out(data.size());
    // Successful and failing calls both leave through the same epilogue, but
    // check both: a hand-written wrapper could return early on one path.
    for (size_t room : {data.size(), size_t(10)}) {
        SCOPED_TRACE(room);
        uLongf outLen = static_cast<uLongf>(room);
        CallArgs args{reinterpret_cast<void*>(uncompress_), out.data(), &outLen, packed.data(),
                      static_cast<uLong>(packed.size())};
        long delta = -1;
        int rc = CallMeasuringStack(args, &delta);
        EXPECT_EQ(delta, 0) << "ESP moved by " << delta << " bytes: uncompress is not stdcall";
        EXPECT_EQ(rc, room == data.size() ? Z_OK : Z_BUF_ERROR);
    }
}

}  // namespace
