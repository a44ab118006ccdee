// zlib2.dll as the installer uses it: loaded by the system, `uncompress`
// found by name and called through a stdcall pointer. What it makes of
// streams, whole, damaged or with too little room, is held against zlib's
// own uncompress on the agreement corpus (test_zlib2_agreement.cpp); the
// stream the calling convention is measured on comes from zlib's compress
// (this program's static libz, cdecl).
//
// Where the DLL comes from: the directory named by the environment variable
// QVA_DIST (a Windows path), else the repository's dist\ found relative to
// this program (build\wintest\tests\win\ -> ..\..\..\..\dist). Build the win32
// preset first: it writes dist\zlib2.dll.
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "WinTestSupport.h"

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

// The installer writes this one file into the system directory and loads it
// from there: a dependency on another library (a MinGW runtime DLL, say)
// would make the trial load fail on every machine that lacks it. And it is
// reentrant by construction: the decode tables live on the caller's stack
// and nothing in the DLL is writable, so calls on several threads cannot
// share state.
TEST_F(Zlib2, HasNoWritableSectionAndNoImports) {
    const IMAGE_NT_HEADERS32* nt = Headers();
    EXPECT_EQ(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress, 0u);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        std::string name(reinterpret_cast<const char*>(section[i].Name),
                         strnlen(reinterpret_cast<const char*>(section[i].Name), 8));
        EXPECT_FALSE(section[i].Characteristics & IMAGE_SCN_MEM_WRITE) << name << " is writable";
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
