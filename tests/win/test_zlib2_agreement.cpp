// The built zlib2.dll (dist\) against zlib's own uncompress (MinGW's static
// zlib, linked here) on the agreement corpus of zlib2/AgreementCorpus.h: the
// same status on every stream, the same bytes on every stream that inflates,
// apart from the known differences the corpus documents. The native unit
// test runs the same corpus through the same source built for the host; this
// one covers what only the DLL has: its compiler options, the missing C
// run-time, its own memory functions and the calling convention.
#include <gtest/gtest.h>

#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "AgreementCorpus.h"
#include "WinTestSupport.h"

using namespace agreement;

namespace {

using DllUncompress = int(__stdcall*)(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen);

DllUncompress g_dll = nullptr;

int StaticZlib(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen) {
    uLongf length = *destLen;
    int status = uncompress(dest, &length, source, sourceLen);
    *destLen = static_cast<uint32_t>(length);
    return status;
}

// The corpus calls plain functions; the DLL's export is stdcall.
int Zlib2(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen) {
    return g_dll(dest, destLen, source, sourceLen);
}

class Zlib2Agreement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = LoadLibraryW((wintest::DistDir() + L"zlib2.dll").c_str());
        if (module_) g_dll = reinterpret_cast<DllUncompress>(reinterpret_cast<void*>(GetProcAddress(module_, "uncompress")));
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
        g_dll = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(g_dll, nullptr) << "cannot load uncompress from dist\\zlib2.dll (build the win32 preset, or set QVA_DIST)";
    }

    // Reports each case where the DLL answers otherwise than zlib, beyond the
    // known differences. Returns zlib's statuses.
    static std::vector<int> ExpectAgreement(const std::vector<Case>& cases) {
        std::vector<int> zlibStatuses;
        for (const Case& c : cases) {
            Outcome zlib = agreement::Run(StaticZlib, c);
            EXPECT_EQ(Fault(c, agreement::Run(Zlib2, c), zlib), "") << c.group << ": " << c.name;
            zlibStatuses.push_back(zlib.status);
        }
        return zlibStatuses;
    }

    static HMODULE module_;
};
HMODULE Zlib2Agreement::module_ = nullptr;

TEST_F(Zlib2Agreement, ValidStreamsInflateToTheSameBytes) {
    std::vector<Case> cases = ValidStreams();
    std::vector<int> statuses = ExpectAgreement(cases);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(statuses[i], Z_OK) << "the corpus is wrong: " << cases[i].name;
}

TEST_F(Zlib2Agreement, TheRoomDecidesLikeZlib) { ExpectAgreement(Rooms()); }

TEST_F(Zlib2Agreement, DamagedStreamsFailLikeZlib) { ExpectAgreement(Damaged()); }

TEST_F(Zlib2Agreement, EveryTruncationFailsLikeZlib) {
    for (int status : ExpectAgreement(Truncations())) EXPECT_EQ(status, Z_DATA_ERROR);
}

TEST_F(Zlib2Agreement, BitFlipsFailLikeZlib) { ExpectAgreement(BitFlips()); }

// Reentrant by construction: the decode tables live on the caller's stack
// and nothing in the DLL is writable, so calls on several threads cannot
// share state. And it needs no other library to load.
TEST_F(Zlib2Agreement, HasNoWritableSectionAndNoImports) {
    auto base = reinterpret_cast<const uint8_t*>(module_);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
        std::string name(reinterpret_cast<const char*>(section[i].Name), strnlen(reinterpret_cast<const char*>(section[i].Name), 8));
        EXPECT_FALSE(section[i].Characteristics & IMAGE_SCN_MEM_WRITE) << name << " is writable";
    }
    EXPECT_EQ(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress, 0u);
}

// The DLL must work wherever the loader puts it: when its preferred base is
// taken, the base relocations must fix every absolute address in it.
TEST_F(Zlib2Agreement, InflatesWhenLoadedAwayFromItsPreferredBase) {
    auto base = reinterpret_cast<const uint8_t*>(module_);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const DWORD preferred = nt->OptionalHeader.ImageBase;
    const DWORD imageSize = nt->OptionalHeader.SizeOfImage;

    // A second copy under another name, so the loader maps it anew, with its
    // preferred address range already taken.
    wintest::TempDir dir;
    const std::wstring copy = dir / L"zlib2-moved.dll";
    ASSERT_TRUE(CopyFileW((wintest::DistDir() + L"zlib2.dll").c_str(), copy.c_str(), FALSE));
    void* blocker = VirtualAlloc(reinterpret_cast<void*>(static_cast<uintptr_t>(preferred)), imageSize, MEM_RESERVE,
                                 PAGE_NOACCESS);
    HMODULE moved = LoadLibraryW(copy.c_str());
    ASSERT_NE(moved, nullptr) << "cannot load the DLL away from its preferred base, error " << GetLastError();
    EXPECT_NE(reinterpret_cast<uintptr_t>(moved), static_cast<uintptr_t>(preferred)) << "the test did not move it";
    DllUncompress original = g_dll;
    g_dll = reinterpret_cast<DllUncompress>(reinterpret_cast<void*>(GetProcAddress(moved, "uncompress")));
    ASSERT_NE(g_dll, nullptr);
    // Streams that reach every decoder path: stored, fixed and dynamic codes.
    std::vector<Case> cases = ValidStreams();
    std::vector<Case> damaged = Damaged();
    cases.insert(cases.end(), damaged.begin(), damaged.end());
    ExpectAgreement(cases);
    g_dll = original;
    FreeLibrary(moved);
    if (blocker) VirtualFree(blocker, 0, MEM_RELEASE);
}

}  // namespace
