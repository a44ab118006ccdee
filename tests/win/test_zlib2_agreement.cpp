// The built zlib2.dll (dist\) against zlib's own uncompress (MinGW's static
// zlib, linked here) on the agreement corpus of zlib2/AgreementCorpus.h: the
// same status on every stream, the same bytes on every stream that inflates,
// apart from the known differences the corpus documents. The native unit
// test runs the same tests on the same source built for the host; these
// cover what only the DLL has: its compiler options, the missing C run-time,
// its own memory functions, the calling convention and its relocations.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "WinTestSupport.h"
#include "Zlib2AgreementTests.h"

using namespace agreement;

using DllUncompress = int(__stdcall*)(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen);

// Loaded once, for the whole program.
struct BuiltDll {
    static constexpr const char* kWhat = "uncompress from dist\\zlib2.dll (build the win32 preset, or set QVA_DIST)";
    static HMODULE Module() {
        static HMODULE module = LoadLibraryW((wintest::DistDir() + L"zlib2.dll").c_str());
        return module;
    }
    static DllUncompress Uncompress() {
        if (!Module()) return nullptr;
        return reinterpret_cast<DllUncompress>(reinterpret_cast<void*>(GetProcAddress(Module(), "uncompress")));
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Zlib2Agreement, Corpus, BuiltDll);

namespace {

// The DLL must work wherever the loader puts it: when its preferred base is
// taken, the base relocations must fix every absolute address in it.
TEST(Zlib2Agreement, InflatesWhenLoadedAwayFromItsPreferredBase) {
    ASSERT_NE(BuiltDll::Uncompress(), nullptr) << "cannot load " << BuiltDll::kWhat;
    auto base = reinterpret_cast<const uint8_t*>(BuiltDll::Module());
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
    auto movedUncompress = reinterpret_cast<DllUncompress>(reinterpret_cast<void*>(GetProcAddress(moved, "uncompress")));
    ASSERT_NE(movedUncompress, nullptr);
    // Streams that reach every decoder path: stored, fixed and dynamic codes.
    std::vector<Case> cases = ValidStreams();
    std::vector<Case> damaged = Damaged();
    cases.insert(cases.end(), damaged.begin(), damaged.end());
    ExpectAgreement(movedUncompress, cases);
    FreeLibrary(moved);
    if (blocker) VirtualFree(blocker, 0, MEM_RELEASE);
}

}  // namespace
