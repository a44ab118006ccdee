// The PE-header reader and the check that passes over written files that
// cannot be registered, on PE headers built byte by byte.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/PeHeader.h"
#include "system/PeLibrary.h"

namespace {

using Image = std::vector<uint8_t>;

void Put16(Image& b, size_t at, uint16_t v) {
    b.at(at) = v & 0xFF;
    b.at(at + 1) = v >> 8;
}
void Put32(Image& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = (v >> (8 * i)) & 0xFF;
}

// The headers of a library with an export directory: DOS header, PE header
// at `pe`, an optional header of the given magic with 16 data directories.
// `end` gives where the export directory's entry ends.
struct Headers {
    Image bytes;
    size_t pe, countAt, exportAt, end;
    explicit Headers(uint16_t magic = 0x10B, uint32_t pe_ = 0x80) : pe(pe_) {
        const size_t optional = pe + 24;
        countAt = optional + (magic == 0x20B ? 108 : 92);
        exportAt = countAt + 4;
        end = exportAt + 8;
        bytes.assign(optional + (magic == 0x20B ? 240 : 224), 0);
        bytes[0] = 'M';
        bytes[1] = 'Z';
        Put32(bytes, 0x3C, pe);
        std::memcpy(&bytes[pe], "PE\0\0", 4);
        Put16(bytes, pe + 4, magic == 0x20B ? 0x8664 : 0x14C);  // machine
        Put16(bytes, pe + 20, magic == 0x20B ? 240 : 224);      // optional header size
        Put16(bytes, pe + 22, 0x2102);                          // executable, 32-bit, DLL
        Put16(bytes, optional, magic);
        Put32(bytes, countAt, 16);
        Put32(bytes, exportAt, 0x2000);     // export directory address
        Put32(bytes, exportAt + 4, 0x60);   // and size
    }
    bool Check() const { return IsLibraryWithExports(bytes.data(), bytes.size()); }
    const uint8_t* Pe() const { return bytes.data() + pe; }
    size_t FromPe() const { return bytes.size() - pe; }
};

TEST(PeLibrary, LibrariesWithAnExportDirectoryPass) {
    EXPECT_TRUE(Headers(0x10B).Check()) << "PE32";
    EXPECT_TRUE(Headers(0x20B).Check()) << "PE32+ (cannot load here, but it is a library)";
    EXPECT_TRUE(Headers(0x10B, 0x40).Check()) << "PE header right behind the DOS header";
    Headers exe;
    Put16(exe.bytes, exe.pe + 22, 0x0102);  // no DLL flag: an executable with exports loads too
    EXPECT_TRUE(exe.Check());
    Headers sizeless;
    Put32(sizeless.bytes, sizeless.exportAt + 4, 0);  // the loader looks at the address only
    EXPECT_TRUE(sizeless.Check());
}

TEST(PeLibrary, FilesThatCannotBeRegisteredFail) {
    struct Case {
        const char* what;
        Image bytes;
    };
    std::vector<Case> cases;
    auto text = [](const std::string& s) { return Image(s.begin(), s.end()); };
    cases.push_back({"empty", Image()});
    cases.push_back({"text", text("Lies mich.\r\nDiese Datei ist keine Bibliothek.\r\n")});
    cases.push_back({"MZ and nothing behind it", text("MZ but nothing behind it")});
    {
        Headers h;
        h.bytes[1] = 'X';
        cases.push_back({"no MZ", h.bytes});
    }
    {
        Headers h;
        h.bytes[h.pe + 3] = 1;
        cases.push_back({"no PE signature", h.bytes});
    }
    for (uint32_t pe : {0xFFFFFFFFu, 0xFFFFFFF0u, 0x80000000u, 0x10000u}) {
        Headers h;
        Put32(h.bytes, 0x3C, pe);
        cases.push_back({"PE header beyond the bytes", h.bytes});
    }
    {
        Headers h;
        Put16(h.bytes, h.pe + 24, 0x107);
        cases.push_back({"ROM image magic", h.bytes});
    }
    {
        Headers h;
        Put32(h.bytes, h.countAt, 0);
        cases.push_back({"no data directories", h.bytes});
    }
    {
        Headers h;
        Put32(h.bytes, h.exportAt, 0);
        cases.push_back({"no export directory", h.bytes});
    }
    {
        Headers h(0x20B);
        Put32(h.bytes, h.exportAt, 0);
        cases.push_back({"PE32+ without export directory", h.bytes});
    }
    for (const Case& c : cases) EXPECT_FALSE(IsLibraryWithExports(c.bytes.data(), c.bytes.size())) << c.what;
}

// Where the reader finds the directories the program reads (the exports for
// the library check, the certificate table for the setup's checksum), in
// both forms of the optional header.
TEST(PeHeader, FindsTheDataDirectories) {
    for (uint16_t magic : {Pe32Magic, Pe32PlusMagic}) {
        SCOPED_TRACE(magic);
        Headers h(magic);
        const size_t exports = h.exportAt - h.pe;
        EXPECT_TRUE(IsPeHeader(h.Pe(), h.FromPe()));
        EXPECT_EQ(PeOptionalMagic(h.Pe(), h.FromPe()), magic);
        EXPECT_EQ(PeDirectoryAt(h.Pe(), h.FromPe(), PeExportDirectory), exports);
        EXPECT_EQ(PeDirectoryAt(h.Pe(), h.FromPe(), PeCertificateDirectory), exports + 4 * 8);
        EXPECT_EQ(PeDirectoryAt(h.Pe(), h.FromPe(), 15), exports + 15 * 8);
        EXPECT_EQ(PeDirectoryAt(h.Pe(), h.FromPe(), 16), 0u) << "only 16 directories";
        Put32(h.bytes, h.countAt, 5);
        EXPECT_EQ(PeDirectoryAt(h.Pe(), h.FromPe(), PeCertificateDirectory), exports + 4 * 8);
        Put32(h.bytes, h.countAt, 4);
        EXPECT_EQ(PeDirectoryAt(h.Pe(), h.FromPe(), PeCertificateDirectory), 0u);
        EXPECT_EQ(PeDirectoryAt(h.Pe(), h.FromPe(), PeExportDirectory), exports);
    }
    Headers rom;
    Put16(rom.bytes, rom.pe + 24, 0x107);
    EXPECT_EQ(PeOptionalMagic(rom.Pe(), rom.FromPe()), 0x107);
    EXPECT_EQ(PeDirectoryAt(rom.Pe(), rom.FromPe(), PeExportDirectory), 0u) << "no directories known";
    Headers noSignature;
    noSignature.bytes[noSignature.pe + 1] = 'X';
    EXPECT_FALSE(IsPeHeader(noSignature.Pe(), noSignature.FromPe()));
    EXPECT_EQ(PeOptionalMagic(noSignature.Pe(), noSignature.FromPe()), 0);
    EXPECT_EQ(PeDirectoryAt(noSignature.Pe(), noSignature.FromPe(), PeExportDirectory), 0u);
}

// Bytes placed right in front of a page that cannot be read: a read past
// their end ends the test program.
class GuardedBytes {
public:
    GuardedBytes() {
        page_ = (size_t)sysconf(_SC_PAGESIZE);
        void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_ && mprotect(base_ + page_, page_, PROT_NONE) != 0) base_ = nullptr;
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, 2 * page_);
    }
    bool ok() const { return base_ != nullptr; }
    const uint8_t* Place(const uint8_t* p, size_t n) {
        uint8_t* at = base_ + page_ - n;
        if (n) std::memcpy(at, p, n);
        return at;
    }

private:
    size_t page_ = 0;
    uint8_t* base_ = nullptr;
};

TEST(PeLibrary, ReadsOnlyTheBytesThatAreThere) {
    // Cut anywhere before the export directory's entry ends: refused, and
    // nothing behind the cut is read.
    GuardedBytes guarded;
    ASSERT_TRUE(guarded.ok());
    for (uint16_t magic : {uint16_t(0x10B), uint16_t(0x20B)}) {
        Headers h(magic);
        for (size_t cut = 0; cut < h.end; ++cut)
            EXPECT_FALSE(IsLibraryWithExports(guarded.Place(h.bytes.data(), cut), cut)) << magic << " cut at " << cut;
        EXPECT_TRUE(IsLibraryWithExports(guarded.Place(h.bytes.data(), h.end), h.end)) << magic;
    }
    // The reader itself, cut anywhere before the certificate table's entry
    // ends: the fields behind the cut are unknown, and not read.
    for (uint16_t magic : {Pe32Magic, Pe32PlusMagic}) {
        Headers h(magic);
        const size_t entry = h.exportAt - h.pe + 4 * 8;
        for (size_t cut = 0; cut < entry + 8; ++cut) {
            SCOPED_TRACE(testing::Message() << magic << " cut at " << cut);
            const uint8_t* pe = guarded.Place(h.Pe(), cut);
            EXPECT_EQ(IsPeHeader(pe, cut), cut >= 24);
            EXPECT_EQ(PeOptionalMagic(pe, cut), cut >= 26 ? magic : 0);
            EXPECT_EQ(PeDirectoryAt(pe, cut, PeCertificateDirectory), 0u);
        }
        EXPECT_EQ(PeDirectoryAt(guarded.Place(h.Pe(), entry + 8), entry + 8, PeCertificateDirectory), entry);
    }
    // A PE header offset that points at the last bytes.
    Headers h;
    for (size_t back = 1; back <= 30; ++back) {
        Put32(h.bytes, 0x3C, (uint32_t)(h.bytes.size() - back));
        EXPECT_FALSE(IsLibraryWithExports(guarded.Place(h.bytes.data(), h.bytes.size()), h.bytes.size())) << back;
    }
}


// A library with a section whose bytes hold an import table naming two
// libraries and a delay-import table naming a third, as a linker lays them
// out: the tables, then the names.
struct WithImports : Headers {
    static constexpr uint32_t kSection = 0x1000, kRaw = 0x400;
    WithImports() : Headers(0x10B) {
        const size_t table = pe + 24 + 224;
        bytes.resize(kRaw + 0x200, 0);
        Put16(bytes, pe + 6, 1);                 // one section
        Put32(bytes, table + 12, kSection);      // its relative address
        Put32(bytes, table + 16, 0x200);         // its bytes in the file
        Put32(bytes, table + 20, kRaw);          // and where they begin
        Put32(bytes, exportAt + 8, kSection);    // import table
        Put32(bytes, exportAt + 8 * 13, kSection + 0x80);  // delay-import table
        Put32(bytes, kRaw + 12, Name(0x100, "helper.dll"));
        Put32(bytes, kRaw + 20 + 12, Name(0x110, "KERNEL32.dll"));
        Put32(bytes, kRaw + 0x80 + 4, Name(0x120, "spaet.dll"));
    }
    uint32_t Name(uint32_t at, const char* name) {
        std::memcpy(&bytes[kRaw + at], name, std::strlen(name) + 1);
        return kSection + at;
    }
    // The names, each followed by '|' here.
    std::string Names(size_t n = 0) const { return Listed(bytes.data(), n ? n : bytes.size()); }
    static std::string Listed(const uint8_t* image, size_t n) {
        Bytes names;
        AppendImportNames(image, n, names);
        std::string listed(names.data(), names.data() + names.size());
        std::replace(listed.begin(), listed.end(), '\0', '|');
        return listed;
    }
};

TEST(PeLibrary, ImportNamesComeFromTheImportAndTheDelayImportTable) {
    WithImports lib;
    EXPECT_EQ(lib.Names(), "helper.dll|KERNEL32.dll|spaet.dll|");
    // What the tables name outside every section is passed over, the rest read.
    WithImports outside;
    Put32(outside.bytes, WithImports::kRaw + 12, 0x9000);
    EXPECT_EQ(outside.Names(), "KERNEL32.dll|spaet.dll|");
    // A delay-import entry of the old kind (attributes 0) names its library
    // by an address with the image base, which lies outside: passed over.
    WithImports old;
    Put32(old.bytes, WithImports::kRaw + 0x80 + 4, 0x10000000 + WithImports::kSection + 0x120);
    EXPECT_EQ(old.Names(), "helper.dll|KERNEL32.dll|");
    // A file that cannot be a library has no imports to tell.
    WithImports noExports;
    Put32(noExports.bytes, noExports.exportAt, 0);
    EXPECT_EQ(noExports.Names(), "");
}

TEST(PeLibrary, ImportNamesAreNeverReadBeyondTheBytes) {
    GuardedBytes guarded;
    ASSERT_TRUE(guarded.ok());
    WithImports lib;
    // Cut anywhere: what is read lies before the cut, and a name that runs
    // into it ends there.
    for (size_t cut = 0; cut <= lib.bytes.size(); ++cut) {
        const std::string names = WithImports::Listed(guarded.Place(lib.bytes.data(), cut), cut);
        if (cut <= WithImports::kRaw + 0x100) EXPECT_EQ(names, "") << cut;
    }
    // A name without an end stops at the file's end; a section that claims
    // more bytes than the file has is read only as far as the file goes.
    WithImports endless = lib;
    std::memset(&endless.bytes[WithImports::kRaw + 0x120], 'x', endless.bytes.size() - WithImports::kRaw - 0x120);
    Put32(endless.bytes, endless.pe + 24 + 224 + 16, 0x7FFFFFFF);
    const std::string got =
        WithImports::Listed(guarded.Place(endless.bytes.data(), endless.bytes.size()), endless.bytes.size());
    EXPECT_EQ(got.substr(0, 27), "helper.dll|KERNEL32.dll|xxx");
    EXPECT_EQ(got.back(), '|');
}

}  // namespace
