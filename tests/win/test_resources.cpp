// The resources of the built setup stub, read back through the Win32 API the
// way Windows, the shell and the setup window read them.
//
// Where the files come from: the directory named by the environment variable
// QVA_DIST (a Windows path) holds stub.exe and zlib2.dll; without it, the
// repository's dist\ found relative to this program
// (build\wintest\tests\win\ -> ..\..\..\..\dist). The committed pictures are
// read from Installer\res\, the JPEGs the window's pictures were made as from
// tests\fixtures\pictures\, relative to this program as well. Build the win32
// preset first: it writes dist\.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <string>
#include <vector>

#include "Lznt1Decoder.h"
#include "WinTestSupport.h"
#include "pictures.h"

// ntdll's own; no user-mode header declares them.
extern "C" __declspec(dllimport) LONG WINAPI RtlDecompressBuffer(USHORT format, UCHAR* out, ULONG outSize,
                                                                 const UCHAR* in, ULONG inSize, ULONG* written);
extern "C" __declspec(dllimport) DWORD WINAPI RtlComputeCrc32(DWORD crc, const BYTE* p, INT n);

namespace {

using Blob = std::vector<uint8_t>;
using wintest::DistDir;
using wintest::RepoRoot;

bool ReadWholeFile(const std::wstring& path, Blob* out) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD size = GetFileSize(h, nullptr);
    out->assign(size, 0);
    DWORD got = 0;
    bool ok = size == 0 || (ReadFile(h, out->data(), size, &got, nullptr) && got == size);
    CloseHandle(h);
    return ok;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// "#14" style names are how resource ids print; strings print as themselves.
std::wstring ResName(LPCWSTR n) {
    return IS_INTRESOURCE(n) ? L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(n)) : n;
}

BOOL CALLBACK CollectType(HMODULE, LPWSTR type, LONG_PTR out) {
    reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(ResName(type));
    return TRUE;
}
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
    reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(ResName(name));
    return TRUE;
}
BOOL CALLBACK CollectLang(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR out) {
    reinterpret_cast<std::vector<WORD>*>(out)->push_back(lang);
    return TRUE;
}

class StubResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path_ = DistDir() + L"stub.exe";
        module_ = LoadLibraryExW(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        if (module_) FreeLibrary(module_);
        module_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(module_, nullptr) << "cannot load " << Narrow(path_)
                                    << " (build the win32 preset, or set QVA_DIST)";
    }

    static std::vector<WORD> Languages(LPCWSTR type, LPCWSTR name) {
        std::vector<WORD> langs;
        EnumResourceLanguagesW(module_, type, name, CollectLang, reinterpret_cast<LONG_PTR>(&langs));
        return langs;
    }

    // The resource's bytes in the given language; fails the test if absent.
    static Blob Data(LPCWSTR type, LPCWSTR name, WORD lang) {
        HRSRC r = FindResourceExW(module_, type, name, lang);
        EXPECT_NE(r, nullptr) << "resource " << Narrow(ResName(type)) << "/" << Narrow(ResName(name))
                              << " language " << lang << " not found";
        if (!r) return Blob();
        DWORD size = SizeofResource(module_, r);
        const uint8_t* p = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
        return p ? Blob(p, p + size) : Blob();
    }

    static std::wstring path_;
    static HMODULE module_;
};
std::wstring StubResources::path_;
HMODULE StubResources::module_ = nullptr;

constexpr WORD kNeutral = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
constexpr WORD kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);  // 1031

// ---------------------------------------------------------------- inventory

TEST_F(StubResources, HoldsExactlyTheResourceTableInItsLanguages) {
    struct Row {
        LPCWSTR type;
        LPCWSTR name;
        WORD lang;
    };
    const Row table[] = {
        {RT_GROUP_ICON, MAKEINTRESOURCEW(1), kNeutral},
        {RT_ICON, MAKEINTRESOURCEW(30001), kNeutral},
        {RT_ICON, MAKEINTRESOURCEW(30002), kNeutral},
        {RT_VERSION, MAKEINTRESOURCEW(1), kGerman},
        {RT_MANIFEST, MAKEINTRESOURCEW(1), kGerman},
        {L"EXE", L"PROG", kGerman},
        {RT_RCDATA, MAKEINTRESOURCEW(1), kGerman},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(Narrow(ResName(row.type) + L"/" + ResName(row.name)));
        EXPECT_EQ(Languages(row.type, row.name), std::vector<WORD>{row.lang});
    }

    // Nothing else: a second manifest or icon (from a default manifest the
    // toolchain links in, or an ICON statement numbering its own images)
    // would show up here.
    std::vector<std::wstring> types;
    EnumResourceTypesW(module_, CollectType, reinterpret_cast<LONG_PTR>(&types));
    std::vector<std::wstring> all;
    for (const std::wstring& t : types) {
        std::vector<std::wstring> names;
        LPCWSTR type = t[0] == L'#' ? MAKEINTRESOURCEW(std::stoi(t.substr(1))) : t.c_str();
        EnumResourceNamesW(module_, type, CollectName, reinterpret_cast<LONG_PTR>(&names));
        for (const std::wstring& n : names) all.push_back(t + L"/" + n);
    }
    std::vector<std::string> got;
    for (const std::wstring& s : all) got.push_back(Narrow(s));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"#10/#1", "#14/#1", "#16/#1", "#24/#1", "#3/#30001", "#3/#30002",
                                             "EXE/PROG"}));
}

// ---------------------------------------------------------------- icon

#pragma pack(push, 2)
struct GroupDir {
    WORD reserved, type, count;
};
struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupEntry) == 14, "GRPICONDIRENTRY is 14 bytes");

// The chunk types of a PNG, in their order; empty when it is none.
std::vector<std::string> PngChunks(const Blob& png) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::string> kinds;
    if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0) return kinds;
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        kinds.emplace_back(png.begin() + at + 4, png.begin() + at + 8);
        at += 12 + length;
    }
    return kinds;
}

// The alpha values of an icon's colour bitmap, as 32-bit pixels.
std::vector<uint8_t> IconAlphas(HICON icon, int size) {
    std::vector<uint8_t> alphas;
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return alphas;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> pixels(size * size);
    HDC dc = GetDC(nullptr);
    if (info.hbmColor && GetDIBits(dc, info.hbmColor, 0, size, pixels.data(), &bi, DIB_RGB_COLORS) == size)
        for (uint32_t p : pixels) alphas.push_back(static_cast<uint8_t>(p >> 24));
    ReleaseDC(nullptr, dc);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return alphas;
}

TEST_F(StubResources, IconGroupListsSixteenThenThirtyTwoPixelPngImages) {
    Blob group = Data(RT_GROUP_ICON, MAKEINTRESOURCEW(1), kNeutral);
    ASSERT_EQ(group.size(), sizeof(GroupDir) + 2 * sizeof(GroupEntry));
    GroupDir dir;
    std::memcpy(&dir, group.data(), sizeof dir);
    EXPECT_EQ(dir.reserved, 0);
    EXPECT_EQ(dir.type, 1);  // icon, not cursor
    ASSERT_EQ(dir.count, 2);

    // The directory in resources.rc is written by hand; the sizes it gives
    // must be those of the image files the build embeds.
    struct Expect {
        int size;
        const wchar_t* file;
        WORD id;
    };
    const Expect expect[] = {{16, L"icon16.png", 30001}, {32, L"icon32.png", 30002}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expect[i].size);
        Blob file;
        ASSERT_TRUE(ReadWholeFile(RepoRoot() + L"Installer\\res\\" + expect[i].file, &file));
        GroupEntry e;
        std::memcpy(&e, group.data() + sizeof dir + i * sizeof e, sizeof e);
        EXPECT_EQ(e.width, expect[i].size);
        EXPECT_EQ(e.height, expect[i].size);
        EXPECT_EQ(e.colors, 0);
        EXPECT_EQ(e.planes, 1);
        EXPECT_EQ(e.bitCount, 32);  // what the system makes of a PNG image: colours with alpha
        EXPECT_EQ(e.bytesInRes, file.size());
        EXPECT_EQ(e.id, expect[i].id);

        // The image itself: a PNG of that size with no chunk beyond what
        // its pixels need (any other costs every setup its bytes), from
        // which Windows builds a 32-bit icon whose pixels are opaque or
        // transparent, nothing between: the one-bit transparency the icon
        // was drawn with.
        Blob image = Data(RT_ICON, MAKEINTRESOURCEW(expect[i].id), kNeutral);
        EXPECT_TRUE(image == file) << "resource differs from Installer\\res\\" << Narrow(expect[i].file);
        ASSERT_EQ(image.size(), e.bytesInRes);
        const std::vector<std::string> chunks = PngChunks(image);
        ASSERT_FALSE(chunks.empty()) << "not a PNG";
        EXPECT_EQ(chunks.front(), "IHDR");
        EXPECT_EQ(chunks.back(), "IEND");
        const std::vector<std::string> needed = {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"};
        for (const std::string& kind : chunks)
            EXPECT_NE(std::find(needed.begin(), needed.end(), kind), needed.end()) << kind;
        ASSERT_GE(image.size(), 24u);
        EXPECT_EQ(image[16] << 24 | image[17] << 16 | image[18] << 8 | image[19], expect[i].size);  // width
        EXPECT_EQ(image[20] << 24 | image[21] << 16 | image[22] << 8 | image[23], expect[i].size);  // height
        HICON icon = CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                              0x00030000, 0, 0, 0);
        ASSERT_NE(icon, nullptr);
        const std::vector<uint8_t> alphas = IconAlphas(icon, expect[i].size);
        DestroyIcon(icon);
        ASSERT_EQ(alphas.size(), size_t(expect[i].size * expect[i].size)) << "no 32-bit colour bitmap";
        EXPECT_TRUE(std::all_of(alphas.begin(), alphas.end(), [](uint8_t a) { return a == 0 || a == 255; }));
        EXPECT_GT(std::count(alphas.begin(), alphas.end(), 0), 0);
        EXPECT_GT(std::count(alphas.begin(), alphas.end(), 255), 0);
    }

    // The system's own choice from the group picks the matching image for
    // the small (title bar) and the large (Alt+Tab, Explorer) icon.
    for (const Expect& want : expect) {
        int id = LookupIconIdFromDirectoryEx(group.data(), TRUE, want.size, want.size, LR_DEFAULTCOLOR);
        EXPECT_EQ(id, want.id) << want.size;
    }
}

TEST_F(StubResources, IconImagesAreTheImagesOfTheCommittedIconFile) {
    // Installer\res\app.ico is the icon as a file: its two directory
    // entries point at the same images the resources carry.
    Blob ico;
    ASSERT_TRUE(ReadWholeFile(RepoRoot() + L"Installer\\res\\app.ico", &ico));
    ASSERT_GE(ico.size(), 6u + 2 * 16u);
    ASSERT_EQ(ico[4] | ico[5] << 8, 2);  // two images
    const WORD ids[] = {30001, 30002};
    for (int i = 0; i < 2; ++i) {
        const uint8_t* e = ico.data() + 6 + 16 * i;  // ICONDIRENTRY
        DWORD bytes, offset;
        std::memcpy(&bytes, e + 8, 4);
        std::memcpy(&offset, e + 12, 4);
        ASSERT_LE(offset + bytes, ico.size());
        Blob fromFile(ico.begin() + offset, ico.begin() + offset + bytes);
        EXPECT_EQ(Data(RT_ICON, MAKEINTRESOURCEW(ids[i]), kNeutral), fromFile) << ids[i];
    }
}

// Width and colour depth of an icon's bitmaps; destroys the icon.
std::pair<int, int> WidthAndDepth(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return {0, 0};
    BITMAP mask{}, colour{};
    GetObjectW(info.hbmMask, sizeof mask, &mask);
    if (info.hbmColor) GetObjectW(info.hbmColor, sizeof colour, &colour);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    return {mask.bmWidth, colour.bmBitsPixel};
}

TEST_F(StubResources, IconLoadsAtEverySizeTheWindowAndTheShellAskFor) {
    // As the setup window does it: LoadImage of group 1 at the small and the
    // large icon size, and at the sizes the system asks for at 144 dpi
    // (24 and 48, scaled from the images there are); and as Explorer takes
    // it from the file, at the sizes of its views. Each a 32-bit icon.
    for (int size : {16, 32, 24, 48}) {
        const auto got = WidthAndDepth(static_cast<HICON>(
            LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
        EXPECT_EQ(got, std::make_pair(size, 32)) << "LoadImage at " << size;
    }
    for (int size : {16, 24, 32, 48, 256}) {
        HICON icon = nullptr;
        UINT id = 0;
        ASSERT_EQ(PrivateExtractIconsW(path_.c_str(), 0, size, size, &icon, &id, 1, 0), 1u) << size;
        EXPECT_EQ(WidthAndDepth(icon), std::make_pair(size, 32)) << "extracted from the file at " << size;
    }
}

// ---------------------------------------------------------------- version

TEST_F(StubResources, VersionBlockFixedPart) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path_.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    Blob info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* ffi = nullptr;
    UINT len = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&ffi), &len));
    ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(ffi->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(ffi->dwFileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(ffi->dwFileVersionLS, 0u);           // .0.0
    EXPECT_EQ(ffi->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(ffi->dwProductVersionLS, 0u);
    EXPECT_EQ(ffi->dwFileFlagsMask, 0u);
    EXPECT_EQ(ffi->dwFileFlags, 0u);
    EXPECT_EQ(ffi->dwFileOS, 4u);  // VOS__WINDOWS32
    EXPECT_EQ(ffi->dwFileType, 1u);  // VFT_APP
    EXPECT_EQ(ffi->dwFileSubtype, 0u);
    EXPECT_EQ(ffi->dwFileDateMS, 0u);
    EXPECT_EQ(ffi->dwFileDateLS, 0u);

    // One translation: German, Unicode code page.
    DWORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &len));
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(LOWORD(*translation), 0x0407);
    EXPECT_EQ(HIWORD(*translation), 0x04B0);
}

// One node of a version resource: wLength, wValueLength, wType, key, padding
// to 32 bits, value, padding, children.
struct VersionNode {
    std::wstring key;
    std::wstring text;  // for string values
    std::vector<VersionNode> children;
};

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

bool ParseNode(const uint8_t* base, size_t offset, size_t limit, VersionNode* out, size_t* next) {
    if (offset + 6 > limit) return false;
    WORD length, valueLength, type;
    std::memcpy(&length, base + offset, 2);
    std::memcpy(&valueLength, base + offset + 2, 2);
    std::memcpy(&type, base + offset + 4, 2);
    size_t end = offset + length;
    if (length < 6 || end > limit) return false;
    size_t p = offset + 6;
    while (p + 2 <= end) {
        wchar_t c = static_cast<wchar_t>(base[p] | base[p + 1] << 8);
        p += 2;
        if (!c) break;
        out->key += c;
    }
    p = Align4(p);
    size_t valueBytes = type == 1 ? valueLength * 2u : valueLength;  // text values count chars
    if (type == 1 && valueLength) {
        for (size_t i = 0; i + 1 < valueLength; ++i)
            out->text += static_cast<wchar_t>(base[p + 2 * i] | base[p + 2 * i + 1] << 8);
    }
    p = Align4(p + valueBytes);
    while (p < end) {
        VersionNode child;
        size_t after;
        if (!ParseNode(base, p, end, &child, &after)) return false;
        out->children.push_back(child);
        p = Align4(after);
    }
    *next = end;
    return true;
}

TEST_F(StubResources, VersionStringsInTheirOrderInOneGermanTable) {
    Blob raw = Data(RT_VERSION, MAKEINTRESOURCEW(1), kGerman);
    ASSERT_FALSE(raw.empty());
    VersionNode root;
    size_t end = 0;
    ASSERT_TRUE(ParseNode(raw.data(), 0, raw.size(), &root, &end));
    EXPECT_EQ(Narrow(root.key), "VS_VERSION_INFO");

    const VersionNode* strings = nullptr;
    for (const VersionNode& c : root.children)
        if (c.key == L"StringFileInfo") strings = &c;
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(strings->children.size(), 1u);
    const VersionNode& table = strings->children[0];
    EXPECT_EQ(Narrow(table.key), "040704B0");

    const std::pair<const char*, const char*> expect[] = {
        {"CompanyName", "Dornwick"},     {"FileDescription", "Installationsassistent"},
        {"ProductName", "Quarvel"},      {"FileVersion", "1.00"},
        {"ProductVersion", "1.00"},      {"InternalName", "Quarvel"},
        {"OriginalFilename", "Quarvel.exe"},
    };
    ASSERT_EQ(table.children.size(), std::size(expect));
    for (size_t i = 0; i < std::size(expect); ++i) {
        EXPECT_EQ(Narrow(table.children[i].key), expect[i].first) << "position " << i;
        EXPECT_EQ(Narrow(table.children[i].text), expect[i].second) << expect[i].first;
    }

    // The shell reads the same strings through VerQueryValue.
    DWORD size = GetFileVersionInfoSizeW(path_.c_str(), nullptr);
    Blob info(size);
    ASSERT_TRUE(GetFileVersionInfoW(path_.c_str(), 0, size, info.data()));
    for (const auto& kv : expect) {
        std::wstring key = L"\\StringFileInfo\\040704B0\\" + std::wstring(kv.first, kv.first + strlen(kv.first));
        wchar_t* value = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &len))
            << kv.first;
        EXPECT_EQ(Narrow(value), kv.second);
    }
}

// ---------------------------------------------------------------- manifest

TEST_F(StubResources, ManifestIsTheCommittedDocumentByteForByte) {
    // The manifest is stored in the stub as it is, CR LF line ends and all
    // (.gitattributes keeps them), and its bytes count against ArchiveOffset.
    // What the loader makes of it is the next test's concern.
    Blob file;
    ASSERT_TRUE(ReadWholeFile(RepoRoot() + L"Installer\\res\\app.manifest", &file));
    ASSERT_FALSE(file.empty());
    Blob data = Data(RT_MANIFEST, MAKEINTRESOURCEW(1), kGerman);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(file.begin(), file.end()));
}

TEST_F(StubResources, ManifestActivatesWithCommonControlsSixAndAdministratorLevel) {
    // What the loader does with the manifest when the stub starts: a
    // malformed document or an unresolvable dependency fails right here
    // (on Windows the program would not start at all).
    // Administrator rights: the installer writes into the system directory,
    // and without them Windows would quietly redirect those writes into the
    // user's virtual store. System-aware DPI: the window scales its layout
    // by the system's dpi, so Windows must not stretch it as a bitmap.
    ACTCTXW ctx{};
    ctx.cbSize = sizeof ctx;
    ctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    ctx.lpSource = path_.c_str();
    ctx.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE actctx = CreateActCtxW(&ctx);
    ASSERT_NE(actctx, INVALID_HANDLE_VALUE) << "CreateActCtx failed, error " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level{};
    SIZE_T got = 0;
    EXPECT_TRUE(QueryActCtxW(0, actctx, nullptr, RunlevelInformationInActivationContext, &level,
                             sizeof level, &got))
        << GetLastError();
    EXPECT_EQ(level.RunLevel, ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
    EXPECT_EQ(level.UiAccess, 0u);

    // System-aware, as the loader reads it; nothing per monitor.
    wchar_t setting[16] = L"";
    SIZE_T length = 0;
    EXPECT_TRUE(QueryActCtxSettingsW(0, actctx, nullptr, L"dpiAware", setting, 16, &length)) << GetLastError();
    EXPECT_EQ(Narrow(setting), "true");
    EXPECT_FALSE(QueryActCtxSettingsW(0, actctx, nullptr, L"dpiAwareness", setting, 16, &length));

    // The supported systems, as the loader lists them: a count, then one
    // element per system. The element's size differs between SDKs (newer
    // ones add the highest version tested), so the ids are looked for in
    // order in the bytes returned.
    uint8_t compat[512] = {};
    EXPECT_TRUE(QueryActCtxW(0, actctx, nullptr, CompatibilityInformationInActivationContext, compat,
                             sizeof compat, &got))
        << GetLastError();
    static const GUID kSupported[] = {
        {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}},  // Vista
        {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}},  // 7
        {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}},  // 8
        {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}},  // 8.1
        {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}},  // 10 and 11
    };
    DWORD count = 0;
    memcpy(&count, compat, sizeof count);
    EXPECT_EQ(count, 5u);
    const uint8_t* at = compat + sizeof count;
    const uint8_t* end = compat + std::min<SIZE_T>(got, sizeof compat);
    for (const GUID& id : kSupported) {
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&id);
        at = std::search(at, end, bytes, bytes + sizeof id);
        ASSERT_NE(at, end) << "a supported system is missing or out of order (Data1 " << std::hex << id.Data1 << ")";
        at += sizeof id;
    }

    // Inside the context, comctl32 comes from the side-by-side assembly of
    // version 6 (Wine's copy reports 5.81 from DllGetVersion even there, so
    // the test goes by the assembly the module was loaded from).
    ULONG_PTR cookie = 0;
    ASSERT_TRUE(ActivateActCtx(actctx, &cookie));
    HMODULE comctl = LoadLibraryW(L"comctl32.dll");
    std::wstring loaded;
    if (comctl) {
        wchar_t buf[MAX_PATH];
        loaded.assign(buf, GetModuleFileNameW(comctl, buf, MAX_PATH));
        FreeLibrary(comctl);
    }
    DeactivateActCtx(0, cookie);
    ReleaseActCtx(actctx);
    std::transform(loaded.begin(), loaded.end(), loaded.begin(), ::towlower);
    EXPECT_NE(loaded.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6."), std::wstring::npos)
        << Narrow(loaded);
}

// ---------------------------------------------------------------- zlib2.dll

// The library travels compressed: its length and CRC-32, then its LZNT1
// stream, which Windows' own RtlDecompressBuffer (what the stub calls) and
// the tests' decoder (which refuses what only Windows' leniency reads) both
// turn back into dist\zlib2.dll.
TEST_F(StubResources, LibraryResourceUnpacksToTheBuiltZlib2ByteForByte) {
    Blob dll;
    ASSERT_TRUE(ReadWholeFile(DistDir() + L"zlib2.dll", &dll)) << "dist\\zlib2.dll missing";
    ASSERT_GT(dll.size(), 1024u);
    Blob res = Data(L"EXE", L"PROG", kGerman);
    ASSERT_GT(res.size(), 8u);
    EXPECT_LT(res.size(), dll.size()) << "the library is not compressed";
    uint32_t length, crc;
    std::memcpy(&length, res.data(), 4);
    std::memcpy(&crc, res.data() + 4, 4);
    EXPECT_EQ(length, dll.size());
    EXPECT_EQ(crc, RtlComputeCrc32(0, dll.data(), static_cast<INT>(dll.size())));

    const Blob stream(res.begin() + 8, res.end());
    Blob unpacked(dll.size() + 4096, 0xCC);  // room to run on past the library's end
    ULONG written = 0;
    ASSERT_EQ(RtlDecompressBuffer(COMPRESSION_FORMAT_LZNT1, unpacked.data(), static_cast<ULONG>(unpacked.size()),
                                  stream.data(), static_cast<ULONG>(stream.size()), &written),
              0);
    unpacked.resize(written);
    EXPECT_TRUE(unpacked == dll) << "RtlDecompressBuffer gives " << written << " bytes, not dist\\zlib2.dll";

    Blob decoded;
    std::string why;
    ASSERT_TRUE(lznt1test::Decode(stream, decoded, why)) << why;
    EXPECT_TRUE(decoded == dll) << "the tests' decoder gives " << decoded.size() << " bytes, not dist\\zlib2.dll";
}

// ---------------------------------------------------------------- imports

// The lower-case names of the libraries a PE32 image imports, directly and
// delay-loaded, read from the file's import tables. Reads past the end
// throw, which fails the test.
std::vector<std::string> ImportedLibraries(const Blob& b) {
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
        return v;
    };
    std::vector<std::string> names;
    const size_t pe = le(0x3C, 4);
    EXPECT_EQ(le(pe, 4), 0x4550u) << "no PE signature";
    const size_t sectionCount = le(pe + 6, 2);
    const size_t optional = pe + 24;
    EXPECT_EQ(le(optional, 2), 0x10Bu) << "not PE32";
    const uint32_t imageBase = le(optional + 28, 4);
    const size_t directoryCount = le(optional + 92, 4);
    const size_t directories = optional + 96;
    const size_t sectionTable = optional + le(pe + 20, 2);
    auto offset = [&](uint32_t rva) -> size_t {
        for (size_t i = 0; i < sectionCount; ++i) {
            const size_t section = sectionTable + i * 40;
            const uint32_t start = le(section + 12, 4), rawSize = le(section + 16, 4), raw = le(section + 20, 4);
            if (rva >= start && rva - start < rawSize) return raw + (rva - start);
        }
        ADD_FAILURE() << "RVA " << rva << " lies in no section";
        return b.size();
    };
    auto name = [&](uint32_t rva) {
        std::string n;
        for (size_t at = offset(rva); b.at(at) != 0; ++at) n += static_cast<char>(std::tolower(b.at(at)));
        return n;
    };
    // Directory 1: import descriptors of 20 bytes, the name at 12; an empty
    // one ends the table.
    if (directoryCount > 1 && le(directories + 8, 4) != 0)
        for (size_t d = offset(le(directories + 8, 4)); le(d + 12, 4) != 0; d += 20) names.push_back(name(le(d + 12, 4)));
    // Directory 13: delay-load descriptors of 32 bytes, the name at 4 (an
    // address rather than an RVA in the old form, attribute bit 0 clear).
    if (directoryCount > 13 && le(directories + 104, 4) != 0)
        for (size_t d = offset(le(directories + 104, 4)); le(d + 4, 4) != 0; d += 32)
            names.push_back(name((le(d, 4) & 1) ? le(d + 4, 4) : le(d + 4, 4) - imageBase));
    return names;
}

// Every library the stub imports is one that Windows loads from its system
// directory (comctl32 version 6 through the manifest; ntdll, which the
// system maps into every process before the program's own imports):
// nothing that a library dropped beside the setup in a downloads folder
// could stand in for. Fewer is fine.
TEST(StubImports, OnlyLibrariesOfTheSystemDirectory) {
    Blob stub;
    ASSERT_TRUE(ReadWholeFile(DistDir() + L"stub.exe", &stub)) << "dist\\stub.exe missing";
    const std::vector<std::string> names = ImportedLibraries(stub);
    EXPECT_FALSE(names.empty());
    const std::vector<std::string> allowed = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll",
                                              "ole32.dll", "oleaut32.dll", "shell32.dll", "comctl32.dll",
                                              "ntdll.dll"};
    for (const std::string& n : names)
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), n), allowed.end()) << "the stub imports " << n;
}

// ---------------------------------------------------------------- pictures

// A picture decoded by the system's picture loader, as the setup window
// decodes it: its size and its pixels, 0x00RRGGBB by rows from the top.
struct Decoded {
    LONG width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

Decoded DecodePicture(const Blob& jpeg) {
    Decoded out;
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return out;
    const LARGE_INTEGER start = {};
    IPicture* picture = nullptr;
    const bool loaded = SUCCEEDED(stream->Write(jpeg.data(), static_cast<ULONG>(jpeg.size()), nullptr)) &&
                        SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr)) &&
                        SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(jpeg.size()), FALSE, IID_IPicture,
                                                 reinterpret_cast<void**>(&picture)));
    stream->Release();
    if (!loaded) return out;
    OLE_HANDLE handle = 0;
    SHORT type = 0;
    BITMAP bm{};
    if (SUCCEEDED(picture->get_Type(&type)) && type == PICTYPE_BITMAP && SUCCEEDED(picture->get_Handle(&handle)) &&
        GetObjectW(reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(handle)), sizeof bm, &bm)) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = bm.bmWidth;
        bi.bmiHeader.biHeight = -bm.bmHeight;  // top-down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        std::vector<uint32_t> pixels(size_t(bm.bmWidth) * bm.bmHeight);
        HDC dc = GetDC(nullptr);
        if (GetDIBits(dc, reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(handle)), 0, bm.bmHeight, pixels.data(),
                      &bi, DIB_RGB_COLORS) == bm.bmHeight) {
            for (uint32_t& p : pixels) p &= 0xFFFFFF;
            out = Decoded{bm.bmWidth, bm.bmHeight, pixels};
        }
        ReleaseDC(nullptr, dc);
    }
    picture->Release();
    return out;
}

// The markers of a JPEG in their order, up to the end of image; empty when
// it is none or its segments run past its end.
std::vector<uint8_t> JpegMarkers(const Blob& jpeg) {
    std::vector<uint8_t> markers;
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return markers;
    markers.push_back(0xD8);
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        markers.push_back(marker);
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (marker == 0xDA) {  // the scan's coded data: up to a marker that is no stuffed 0xFF
            while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] != 0)) ++at;
            if (at + 2 == jpeg.size() && jpeg[at + 1] == 0xD9) markers.push_back(0xD9);
            return markers;
        }
    }
    return {};
}

// Each picture of the window is a JPEG of its own that the window puts
// together from pieces of one resource (Installer\res\pictures.h), the
// tables and headers the two have in common stored once. Each must decode,
// through the system's picture loader, to exactly the pixels of the JPEG
// that the picture was made as (tests\fixtures\pictures\, scripts/make-art.py),
// and hold no marker beyond what decoding needs (any other costs every
// setup its bytes).
TEST_F(StubResources, WindowPicturesDecodeToThePixelsOfTheirOwnJpegs) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    Blob file;
    ASSERT_TRUE(ReadWholeFile(RepoRoot() + L"Installer\\res\\pictures.bin", &file));
    const Blob res = Data(RT_RCDATA, MAKEINTRESOURCEW(1), kGerman);
    EXPECT_TRUE(res == file) << "resource differs from Installer\\res\\pictures.bin";

    struct Row {
        PictureIndex index;
        const wchar_t* reference;
        LONG width, height;
    };
    const Row rows[] = {
        {PictureLine, L"line.jpg", 413, 5},
        {PictureIcon, L"icon.jpg", 32, 32},
    };
    static_assert(std::size(rows) == PictureCount, "a row for each picture");
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.reference));
        const PictureInResource& picture = Pictures[row.index];
        EXPECT_EQ(picture.width, row.width);
        EXPECT_EQ(picture.height, row.height);
        ASSERT_LE(PictureHeadSize + PictureFrameRestSize, picture.scan);
        ASSERT_LE(size_t(picture.scan) + picture.scanSize, res.size());

        // As the window puts it together (frmMain.cpp, LoadPicture).
        Blob jpeg(res.begin(), res.begin() + PictureHeadSize);
        for (int shift : {8, 0}) jpeg.push_back(static_cast<uint8_t>(picture.height >> shift));
        for (int shift : {8, 0}) jpeg.push_back(static_cast<uint8_t>(picture.width >> shift));
        jpeg.insert(jpeg.end(), res.begin() + PictureHeadSize, res.begin() + PictureHeadSize + PictureFrameRestSize);
        jpeg.insert(jpeg.end(), res.begin() + picture.scan, res.begin() + picture.scan + picture.scanSize);
        // Start of image, quantisation tables, Huffman tables, baseline
        // frame, scan, end of image.
        EXPECT_EQ(JpegMarkers(jpeg), (std::vector<uint8_t>{0xD8, 0xDB, 0xC4, 0xC0, 0xDA, 0xD9}));

        Blob original;
        ASSERT_TRUE(ReadWholeFile(RepoRoot() + L"tests\\fixtures\\pictures\\" + row.reference, &original));
        const Decoded want = DecodePicture(original);
        ASSERT_EQ(want.width, row.width) << "the reference does not decode";
        ASSERT_EQ(want.height, row.height);
        const Decoded got = DecodePicture(jpeg);
        EXPECT_EQ(got.width, row.width);
        EXPECT_EQ(got.height, row.height);
        EXPECT_TRUE(got.pixels == want.pixels) << "other pixels than the picture's own JPEG";
        EXPECT_LT(jpeg.size(), original.size());
    }
    CoUninitialize();
}

}  // namespace
