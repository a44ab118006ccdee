// Inflation through the real zlib2.dll and the stdcall `uncompress`, the
// library's binding by full path, and the library's image that the stub
// carries compressed, unpacked through the system's RtlDecompressBuffer.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "WinTestSupport.h"
#include "library/LibraryImage.h"
#include "library/Decompressor.h"
#include "system/LoadLibraryQuietly.h"

using namespace wintest;

namespace {
// Copies the WStr's characters, using its size, into a std::wstring so that gtest can compare and
// print them.
std::wstring W(const WStr& s) { return std::wstring(s.c_str(), s.size()); }

// Deterministic data from a xorshift step with a fixed seed, so every run compresses the same
// bytes. Compressible data draws from only eight letters; random data keeps the low byte of each
// state.
std::vector<unsigned char> Pattern(size_t n, bool compressible) {
    std::vector<unsigned char> b(n);
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        b[i] = compressible ? (unsigned char)("abcdefgh"[x % 8]) : (unsigned char)x;
    }
    return b;
}

std::vector<unsigned char> Compress(const std::vector<unsigned char>& in) {
    // compressBound gives a buffer large enough for any input. compress2 at level 9 then sets `n`
    // to the real compressed length, and the vector is trimmed to it.
    uLongf n = compressBound((uLong)in.size());
    std::vector<unsigned char> out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), (uLong)in.size(), 9), Z_OK);
    out.resize(n);
    return out;
}

Bytes ToBytes(const std::vector<unsigned char>& v) { Bytes b; b.Assign(v.data(), v.size()); return b; }
std::vector<unsigned char> FromBytes(const Bytes& b) { return std::vector<unsigned char>(b.data(), b.data() + b.size()); }

// Equal bytes, or where they part: both sizes and the first byte that
// differs. Megabytes compared as containers would show only their heads.
::testing::AssertionResult SameBytes(const std::vector<unsigned char>& got, const std::vector<unsigned char>& want) {
    const size_t common = std::min(got.size(), want.size());
    // `at` is the first differing index within the shared length, or `common` when the shared part
    // is equal.
    const size_t at = std::mismatch(got.begin(), got.begin() + common, want.begin()).first - got.begin();
    if (at == common && got.size() == want.size()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure()
                                         << got.size() << " bytes, " << want.size() << " expected";
    // The byte detail is added only when the bytes differ inside the shared length. For example,
    // got = 5 bytes and want = 7 bytes with equal first five give at == common == 5, so the
    // message is just "5 bytes, 7 expected".
    if (at < common)
        failure << "; first difference at byte " << at << ": " << int(got[at]) << ", expected " << int(want[at]);
    return failure;
}

// Each test binds its own decompressor to its own copy of zlib2.dll.
class DecompressData_ : public ::testing::Test {
protected:
    std::wstring LibraryPath() const { return dir / L"zlib2.dll"; }
    void CopyLibrary() {
        ASSERT_TRUE(CopyFileW((DistDir() + L"zlib2.dll").c_str(), LibraryPath().c_str(), FALSE))
            << "dist/zlib2.dll not found; set QVA_DIST";
    }
    // Binds the decompressor to a path that holds a library only after CopyLibrary. Tests that
    // never copy it run against a missing file.
    void SetUp() override { decompressor.UseLibrary(WStr(LibraryPath().c_str())); }

    TempDir dir;               // outlives the decompressor, which holds the library
    Decompressor decompressor;
};

TEST_F(DecompressData_, AMissingLibraryFailsAndKeepsTheCompressedBytes) {
    // As when zlib2.dll was removed after the run's trial load.
    std::vector<unsigned char> packed = Compress(Pattern(1000, true));
    Bytes data = ToBytes(packed);
    // No CopyLibrary here, so the load fails. The error must name the full library path and leave
    // `data` exactly as compressed.
    RunError err = decompressor.DecompressData(data, 1000);
    EXPECT_EQ(err.Number, 48);
    EXPECT_NE(W(err.Description).find(LibraryPath()), std::wstring::npos);
    EXPECT_TRUE(SameBytes(FromBytes(data), packed));
}

TEST_F(DecompressData_, SizeChecksComeBeforeTheLibrary) {
    // No library at all: the stored size fails first, with its own error.
    std::vector<unsigned char> packed = Compress(Pattern(100, true));
    struct Case { int32_t size; long number; };
    // A very large and a negative stored size each fail with their own number. Neither needs the
    // library, which is absent here, and neither touches `data`.
    for (const Case& c : {Case{2126221422, 6}, Case{-13, 5}}) {
        Bytes data = ToBytes(packed);
        EXPECT_EQ(decompressor.DecompressData(data, c.size).Number, c.number) << c.size;
        EXPECT_TRUE(SameBytes(FromBytes(data), packed)) << c.size;
    }
}

TEST_F(DecompressData_, RoundTripsThroughTheStdcallExport) {
    CopyLibrary();
    // 3 << 20 is 3 MiB, so multi-megabyte output is checked too. Each size is tried with both
    // compressible and random content.
    for (size_t size : {size_t(0), size_t(1), size_t(65536), size_t(3 << 20)}) {
        for (bool compressible : {true, false}) {
            std::vector<unsigned char> content = Pattern(size, compressible);
            Bytes data = ToBytes(Compress(content));
            RunError err = decompressor.DecompressData(data, (int32_t)size);
            ASSERT_TRUE(err.ok()) << size << ": " << std::string(W(err.Description).begin(), W(err.Description).end());
            EXPECT_TRUE(SameBytes(FromBytes(data), content))
                << size << (compressible ? " bytes, compressible" : " bytes, random");
        }
    }
}

TEST_F(DecompressData_, DamagedDataIsAnErrorAndStaysForARetry) {
    CopyLibrary();
    std::vector<unsigned char> packed = Compress(Pattern(4000, false));
    // Flips one bit in the middle of the compressed stream. Random content keeps the stream long
    // enough for the flip to land inside the deflate data.
    packed[packed.size() / 2] ^= 0x40;
    Bytes data = ToBytes(packed);
    RunError err = decompressor.DecompressData(data, 4000);
    EXPECT_EQ(err.Number, 30001);
    EXPECT_TRUE(SameBytes(FromBytes(data), packed));
}

TEST_F(DecompressData_, TheLibraryStaysLoadedAfterUse) {
    CopyLibrary();
    Bytes data = ToBytes(Compress(Pattern(10, true)));
    ASSERT_TRUE(decompressor.DecompressData(data, 10).ok());
    // A module handle found by full path after the call means the decompressor did not free the
    // library once it finished.
    EXPECT_NE(GetModuleHandleW(LibraryPath().c_str()), nullptr);
}

TEST(LoadLibraryQuietly, LoadsByFullPathOrGivesNull) {
    TempDir dir;
    ASSERT_TRUE(CopyFileW((DistDir() + L"zlib2.dll").c_str(), (dir / L"zlib2.dll").c_str(), FALSE));
    HMODULE h = LoadLibraryQuietly(WStr((dir / L"zlib2.dll").c_str()));
    ASSERT_NE(h, nullptr);
    wchar_t loaded[MAX_PATH];
    GetModuleFileNameW(h, loaded, MAX_PATH);
    // Compares case-insensitively, since Windows paths are case-insensitive, and the loaded module
    // must be the copy in the temp directory.
    EXPECT_EQ(_wcsicmp(loaded, (dir / L"zlib2.dll").c_str()), 0);
    FreeLibrary(h);
    // A damaged file and a missing one: null, and no error box.
    ASSERT_TRUE(WriteAll(dir / L"damaged.dll", std::vector<unsigned char>(4096, 'M')));
    EXPECT_EQ(LoadLibraryQuietly(WStr((dir / L"damaged.dll").c_str())), nullptr);
    EXPECT_EQ(LoadLibraryQuietly(WStr((dir / L"missing.dll").c_str())), nullptr);
}

// The library image as the stub's resource holds it (dist\stub.exe).
std::vector<unsigned char> StubLibraryImage() {
    std::vector<unsigned char> image;
    // Loading as a data file maps the resources without running the stub.
    HMODULE stub = LoadLibraryExW((DistDir() + L"stub.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!stub) return image;
    HRSRC res = FindResourceExW(stub, L"EXE", L"PROG", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    const unsigned char* p = res ? static_cast<const unsigned char*>(LockResource(LoadResource(stub, res))) : nullptr;
    // The bytes are copied before FreeLibrary, because the resource pointer is only valid while
    // the module stays loaded.
    if (p) image.assign(p, p + SizeofResource(stub, res));
    FreeLibrary(stub);
    return image;
}

TEST(UnpackLibraryImage, TheStubsImageUnpacksToTheBuiltLibrary) {
    const std::vector<unsigned char> image = StubLibraryImage();
    const std::vector<unsigned char> dll = ReadAll(DistDir() + L"zlib2.dll");
    ASSERT_FALSE(image.empty()) << "no library image in dist\\stub.exe; set QVA_DIST";
    ASSERT_FALSE(dll.empty()) << "dist\\zlib2.dll missing";
    Bytes out;
    RunError err = UnpackLibraryImage(image.data(), image.size(), out);
    ASSERT_TRUE(err.ok()) << err.Number;
    EXPECT_TRUE(SameBytes(FromBytes(out), dll));
}

// Whatever the damage, the read fails as the resource's read of the
// installation run fails (its recovery offers Abort, Retry and Ignore), and
// gives no bytes to write as zlib2.dll.
TEST(UnpackLibraryImage, ADamagedImageIsRefusedWithNothingToWrite) {
    const std::vector<unsigned char> image = StubLibraryImage();
    ASSERT_GT(image.size(), 64u) << "no library image in dist\\stub.exe; set QVA_DIST";
    using Image = std::vector<unsigned char>;
    // `stream` is where the compressed data begins, just past the image header.
    const size_t stream = LibraryImageHeaderSize;
    // Treats the first four bytes as a length in host byte order, then shifts it by `delta` (one
    // more or one less) and writes it back.
    const auto addToLength = [](Image& b, int delta) {
        uint32_t length;
        std::memcpy(&length, b.data(), 4);
        length += delta;
        std::memcpy(b.data(), &length, 4);
    };
    const struct {
        const char* name;
        std::function<void(Image&)> damage;
    } cases[] = {
        {"cut inside the header", [](Image& b) { b.resize(7); }},
        {"nothing behind the header", [&](Image& b) { b.resize(stream); }},
        {"the stream cut in half", [&](Image& b) { b.resize(stream + (b.size() - stream) / 2); }},
        {"the last chunk cut short", [](Image& b) { b.resize(b.size() - 3); }},
        {"a length one more", [&](Image& b) { addToLength(b, 1); }},
        {"a length one less", [&](Image& b) { addToLength(b, -1); }},
        {"the CRC", [](Image& b) { b[5] ^= 0x10; }},
        {"a byte in the stream", [](Image& b) { b[b.size() / 2] ^= 0x08; }},
        {"the first chunk marked as stored", [&](Image& b) { b[stream + 1] &= 0x7F; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image damaged = image;
        c.damage(damaged);
        // `out` starts as {1, 2, 3}, so the last check proves a failed unpack leaves the caller's
        // buffer untouched.
        Bytes out = ToBytes({1, 2, 3});
        RunError err = UnpackLibraryImage(damaged.data(), damaged.size(), out);
        // Every damage case must give the same error: the data-damaged number with the library
        // text and source.
        EXPECT_TRUE(err.Is(ErrNo::DataDamaged)) << err.Number;
        EXPECT_EQ(W(err.Description), W(WStr(Texts::ErrDataDamaged)));
        EXPECT_EQ(W(err.Source), W(WStr(Texts::SourceLibrary)));
        EXPECT_EQ(FromBytes(out), (std::vector<unsigned char>{1, 2, 3}));
    }
}

TEST(UnpackLibraryImage, ALengthBeyondMemoryIsOutOfMemory) {
    std::vector<unsigned char> image = StubLibraryImage();
    ASSERT_GT(image.size(), 8u) << "no library image in dist\\stub.exe; set QVA_DIST";
    // A length of 0xFFFFFFFF cannot be allocated, so the unpack must report out of memory rather
    // than damage, and leave `out` empty.
    std::fill(image.begin(), image.begin() + 4, 0xFF);  // 4 GB less a byte
    Bytes out;
    RunError err = UnpackLibraryImage(image.data(), image.size(), out);
    EXPECT_TRUE(err.Is(ErrNo::OutOfMemory)) << err.Number;
    EXPECT_EQ(W(err.Source), W(WStr(Texts::SourceLibrary)));
    EXPECT_TRUE(out.empty());
}

TEST(ReadLibraryImage, TheTestProgramHasNoLibraryImage) {
    // The image lives only in the setup stub's resources; elsewhere the read
    // fails with a run-time error rather than crashing.
    Bytes out;
    RunError err = ReadLibraryImage(out);
    // Only failure is required here, not a particular error number.
    EXPECT_TRUE(err.failed());
    EXPECT_TRUE(out.empty());
}
}  // namespace
