// The registration component qvuninst.dll (dist/, from the win32 preset) as
// a setup installs it: a copy of the DLL with uninstall data behind its
// image, in a folder of its own, loaded from there and registered. What it
// leaves is read back from the file system and from the registry's 32-bit
// view (where a 32-bit Windows has only the one): the store in Program
// Files, the Uninstall entry, the counts in SharedDLLs. Every test removes
// what it made, the entries and counts included.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "WinTestSupport.h"
#include "archive/Crc32.h"
#include "uninstall/UninstallData.h"

using namespace wintest;

namespace {

const HRESULT kDamaged = HRESULT_FROM_WIN32(ERROR_FILE_CORRUPT);
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kSharedDllsKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::string Narrow(const std::wstring& s) {
    std::string out;
    for (wchar_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

std::wstring Lower(const std::wstring& ascii) {
    std::wstring out;
    for (wchar_t c : ascii) out += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    return out;
}

struct Entry {
    bool toSystemDir;
    std::wstring name;
    uint32_t size, crc32;
};

struct Product {
    std::wstring title, publisher, version;
    std::string uninstaller;
    std::vector<Entry> entries;
};

UninstallData DataOf(const Product& p, bool withUninstaller) {
    UninstallData d;
    d.Title = WStr(p.title.c_str());
    d.Publisher = WStr(p.publisher.c_str());
    d.ProductVersion = WStr(p.version.c_str());
    if (withUninstaller) d.Uninstaller.Assign(p.uninstaller.data(), p.uninstaller.size());
    for (const Entry& e : p.entries) d.AddEntry(e.toSystemDir, WStr(e.name.c_str()), e.size, e.crc32);
    return d;
}

std::vector<unsigned char> Vec(const Bytes& b) { return std::vector<unsigned char>(b.data(), b.data() + b.size()); }

// What the store's uninstall.dat must hold: the data without the uninstaller.
std::vector<unsigned char> RecordOf(const Product& p) {
    Bytes b;
    BuildUninstallData(DataOf(p, false), b, false);
    return Vec(b);
}

// The id, worked out here with the table CRC of the portable core (the
// component takes the system's): the title, "|", the folder in lower case.
std::wstring IdOf(const std::wstring& title, const std::wstring& lowerFolder) {
    const std::wstring text = title + L"|" + lowerFolder;
    static const Crc32 crc;
    const uint32_t c = crc.Update(0, reinterpret_cast<const uint8_t*>(text.data()), text.size() * 2);
    wchar_t hex[9];
    wsprintfW(hex, L"%08X", c);
    return L"Quarvel-" + std::wstring(hex);
}

std::wstring ProgramFiles() {
    wchar_t path[MAX_PATH];
    return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, path))
               ? std::wstring(path)
               : std::wstring();
}

std::wstring SystemDir() {
    wchar_t path[MAX_PATH];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    return std::wstring(path, n < MAX_PATH ? n : 0);
}

// A registry value as read back: its type and bytes; type REG_NONE and no
// bytes when there is none.
struct Value {
    DWORD type = REG_NONE;
    std::vector<unsigned char> data;
    bool operator==(const Value& o) const { return type == o.type && data == o.data; }
};

Value Text(const std::wstring& s) {
    Value v;
    v.type = REG_SZ;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.c_str());
    v.data.assign(p, p + (s.size() + 1) * 2);
    return v;
}

Value Number(DWORD n) {
    Value v;
    v.type = REG_DWORD;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&n);
    v.data.assign(p, p + 4);
    return v;
}

std::string Show(const Value& v) {
    if (v.type == REG_NONE) return "(none)";
    if (v.type == REG_DWORD && v.data.size() == 4) return "dword " + std::to_string(*(const DWORD*)v.data.data());
    if (v.type == REG_SZ && v.data.size() % 2 == 0)
        return "sz \"" + Narrow(std::wstring((const wchar_t*)v.data.data(), v.data.size() / 2)) + "\"";
    return "type " + std::to_string(v.type) + ", " + std::to_string(v.data.size()) + " bytes";
}

// A key of HKLM, in the registry's 32-bit view unless told otherwise.
class Key {
public:
    explicit Key(const std::wstring& path, REGSAM view = KEY_WOW64_32KEY) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &h_) != ERROR_SUCCESS) h_ = nullptr;
    }
    ~Key() {
        if (h_) RegCloseKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool exists() const { return h_ != nullptr; }

    Value Get(const std::wstring& name) const {
        Value v;
        DWORD type = 0, size = 0;
        if (!h_ || RegQueryValueExW(h_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return v;
        v.data.resize(size);
        if (RegQueryValueExW(h_, name.c_str(), nullptr, &type, v.data.data(), &size) != ERROR_SUCCESS) return Value();
        v.type = type;
        v.data.resize(size);
        return v;
    }
    // Every value of the key, by name.
    std::map<std::wstring, Value> All() const {
        std::map<std::wstring, Value> all;
        for (DWORD i = 0; h_; ++i) {
            wchar_t name[256];
            DWORD n = 256;
            if (RegEnumValueW(h_, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            all[std::wstring(name, n)] = Get(std::wstring(name, n));
        }
        return all;
    }
    std::vector<std::wstring> SubKeys() const {
        std::vector<std::wstring> keys;
        for (DWORD i = 0; h_; ++i) {
            wchar_t name[256];
            DWORD n = 256;
            if (RegEnumKeyExW(h_, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            keys.emplace_back(name, n);
        }
        return keys;
    }

private:
    HKEY h_ = nullptr;
};

std::wstring UninstallKeyOf(const std::wstring& id) { return std::wstring(kUninstallKey) + L"\\" + id; }

// Whether this 32-bit program runs on a 64-bit Windows, whose registry has
// a 64-bit view beside the 32-bit one.
bool OnWow64() {
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), (int)a.size(), b.c_str(), (int)b.size(), TRUE) == CSTR_EQUAL;
}

std::wstring Upper(std::wstring s) {
    CharUpperBuffW(&s[0], (DWORD)s.size());
    return s;
}

class UninstallComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        component_ = ReadAll(DistDir() + L"qvuninst.dll");
        ASSERT_FALSE(component_.empty()) << "dist\\qvuninst.dll not found: build the win32 preset, or set QVA_DIST";
        programFiles_ = ProgramFiles();
        systemDir_ = SystemDir();
        ASSERT_FALSE(programFiles_.empty());
        ASSERT_FALSE(systemDir_.empty());
        // Names of this run only, so that no count of a real library is touched.
        static unsigned counter = 0;
        tag_ = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        zlib2Before_ = Key(kSharedDllsKey).Get(SharedName(L"zlib2.dll"));
    }

    void TearDown() override {
        for (const std::wstring& id : ids_) {
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKeyOf(id).c_str(), KEY_WOW64_32KEY, 0);
            const std::wstring store = StoreOf(id);
            DeleteFileW((store + L"qvuninst.exe").c_str());
            DeleteFileW((store + L"uninstall.dat").c_str());
            RemoveDirectoryW(store.c_str());
        }
        RemoveDirectoryW((programFiles_ + L"\\Quarvel Uninstall").c_str());
        HKEY shared;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedDllsKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &shared) ==
            ERROR_SUCCESS) {
            for (const std::wstring& name : systemNames_) RegDeleteValueW(shared, SharedName(name).c_str());
            RegCloseKey(shared);
        }
        EXPECT_EQ(Key(kSharedDllsKey).Get(SharedName(L"zlib2.dll")), zlib2Before_) << "zlib2.dll is never counted";
    }

    // A library for the system directory, of this test's own name.
    std::wstring SystemName(const wchar_t* stem) {
        const std::wstring name = std::wstring(stem) + L"-" + tag_ + L".dll";
        systemNames_.push_back(name);
        return name;
    }
    std::wstring SharedName(const std::wstring& name) const { return systemDir_ + L"\\" + name; }
    DWORD Count(const std::wstring& name) const {
        const Value v = Key(kSharedDllsKey).Get(SharedName(name));
        return v.type == REG_DWORD && v.data.size() == 4 ? *(const DWORD*)v.data.data() : 0;
    }

    std::wstring StoreOf(const std::wstring& id) const { return programFiles_ + L"\\Quarvel Uninstall\\" + id + L"\\"; }

    // The id of `title` in `folder` (made by InstallFolder), and that this
    // test cleans up behind it.
    std::wstring Id(const std::wstring& title, const std::wstring& folder) {
        const std::wstring id = IdOf(title, lowerFolders_.at(folder));
        ids_.push_back(id);
        return id;
    }

    // A fresh install folder in the temporary one, named with upper-case
    // letters and umlauts, so that the id's lower case shows.
    std::wstring InstallFolder(const TempDir& temp, const wchar_t* name) {
        wchar_t longPath[MAX_PATH];
        const DWORD n = GetLongPathNameW(temp.path().c_str(), longPath, MAX_PATH);
        EXPECT_TRUE(n > 0 && n < MAX_PATH);
        const std::wstring base(longPath, n);
        for (wchar_t c : base) EXPECT_LT(c, 128) << "the test takes the temporary folder's lower case as ASCII's";
        const std::wstring folder = base + L"Produkt \u00C4\u00D6\u00DC " + name + L"\\";
        EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        lowerFolders_[folder] = Lower(base) + L"produkt \u00E4\u00F6\u00FC " + Lower(name) + L"\\";
        return folder;
    }

    std::vector<unsigned char> WithOverlay(const Product& p) const {
        std::vector<unsigned char> bytes = component_;
        Bytes overlay;
        BuildUninstallData(DataOf(p, true), overlay, true);
        bytes.insert(bytes.end(), overlay.data(), overlay.data() + overlay.size());
        return bytes;
    }

    // Places `bytes` as qvuninst.dll in `folder`, loads it from there and
    // registers it; the library is released again before the answer.
    HRESULT Register(const std::wstring& folder, const std::vector<unsigned char>& bytes) {
        const std::wstring path = folder + L"qvuninst.dll";
        EXPECT_TRUE(WriteAll(path, bytes));
        HMODULE m = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        EXPECT_NE(m, nullptr) << "error " << GetLastError();
        if (!m) return E_UNEXPECTED;
        typedef HRESULT(STDAPICALLTYPE * EntryPoint)();
        EntryPoint entry = reinterpret_cast<EntryPoint>(GetProcAddress(m, "DllRegisterServer"));
        EXPECT_NE(entry, nullptr);
        const HRESULT hr = entry ? entry() : E_UNEXPECTED;
        FreeLibrary(m);
        return hr;
    }

    // The Uninstall entry and the store of `p` under `id`, installed in `folder`.
    void ExpectRecorded(const std::wstring& id, const Product& p, const std::wstring& folder, uint32_t kib) {
        const std::wstring store = StoreOf(id);
        EXPECT_EQ(ReadAll(store + L"qvuninst.exe"), std::vector<unsigned char>(p.uninstaller.begin(), p.uninstaller.end()));
        EXPECT_EQ(ReadAll(store + L"uninstall.dat"), RecordOf(p));

        const std::wstring exe = L"\"" + store + L"qvuninst.exe\"";
        std::map<std::wstring, Value> expected = {
            {L"DisplayName", Text(p.title)},
            {L"InstallLocation", Text(folder)},
            {L"DisplayIcon", Text(exe + L",0")},
            {L"EstimatedSize", Number(kib)},
            {L"NoModify", Number(1)},
            {L"NoRepair", Number(1)},
            {L"UninstallString", Text(exe)},
            {L"QuietUninstallString", Text(exe + L" /S")},
        };
        // Left out when the setup names none.
        if (!p.version.empty()) expected[L"DisplayVersion"] = Text(p.version);
        if (!p.publisher.empty()) expected[L"Publisher"] = Text(p.publisher);
        const Key key(UninstallKeyOf(id));
        ASSERT_TRUE(key.exists()) << Narrow(UninstallKeyOf(id));
        const std::map<std::wstring, Value> found = key.All();
        for (const auto& e : expected) {
            const Value got = key.Get(e.first);
            EXPECT_TRUE(got == e.second) << Narrow(e.first) << ": " << Show(got) << " instead of " << Show(e.second);
        }
        for (const auto& f : found) EXPECT_TRUE(expected.count(f.first)) << "a value too many: " << Narrow(f.first);
        // Apps & Features lists a 32-bit setup's programs from the 32-bit view.
        if (OnWow64()) EXPECT_FALSE(Key(UninstallKeyOf(id), KEY_WOW64_64KEY).exists()) << "in the 64-bit view";
    }

    // The Uninstall entries whose install location is `folder`, letter case aside.
    std::vector<std::wstring> EntriesFor(const std::wstring& folder) const {
        std::vector<std::wstring> ids;
        for (const std::wstring& id : Key(kUninstallKey).SubKeys()) {
            const Value v = Key(UninstallKeyOf(id)).Get(L"InstallLocation");
            if (v.type == REG_SZ && SameText(std::wstring((const wchar_t*)v.data.data(), v.data.size() / 2 - 1), folder))
                ids.push_back(id);
        }
        return ids;
    }

    std::vector<unsigned char> component_;
    std::wstring programFiles_, systemDir_, tag_;
    std::vector<std::wstring> ids_, systemNames_;
    std::map<std::wstring, std::wstring> lowerFolders_;
    Value zlib2Before_;
};

// A setup's first registration: the store with the uninstaller and the data
// without it, the entry with every value, one count for each system
// library but zlib2.dll.
TEST_F(UninstallComponentTest, FirstRegistrationRecordsTheProduct) {
    TempDir temp;
    const std::wstring systemLibrary = SystemName(L"qvtest-shared");
    const char uninstaller[] = "MZ\x90\0 an uninstaller of a test";  // a zero byte too
    struct Case {
        const wchar_t* folder;
        Product product;
        uint32_t kib;
    };
    const Case cases[] = {
        {L"Voll",
         {L"Quarvel Testprodukt \u00FC", L"Quarvel Test GmbH", L"1.2.3",
          std::string(uninstaller, sizeof uninstaller - 1),
          {{false, L"app.exe", 1500, 0x11111111},
           {false, L"Dokumente\\Handbuch.txt", 3000, 0x22222222},
           {true, systemLibrary, 2048, 0x33333333},
           {true, L"zlib2.dll", 7680, 0x44444444}}},
         // 14,228 bytes: 13.9 KiB, rounded up
         14},
        {L"Ohne Angaben", {L"Nur ein Titel", L"", L"", "uninstaller", {{false, L"a.txt", 1, 0}}}, 1},
        {L"Leer", {L"Ohne Dateien", L"", L"2", "", {}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.folder));
        const std::wstring folder = InstallFolder(temp, c.folder);
        const std::wstring id = Id(c.product.title, folder);
        ASSERT_EQ(Register(folder, WithOverlay(c.product)), S_OK);
        ExpectRecorded(id, c.product, folder, c.kib);
    }
    EXPECT_EQ(Count(systemLibrary), 1u);
}

// Installing again into the same folder: the same id, its entry and store
// brought up to date, no second entry; a library counted once for this id
// is not counted again, one it did not have before is. Another product in
// the same folder has an id of its own and counts for itself.
TEST_F(UninstallComponentTest, RegisteringAgainInTheSameFolderUpdatesTheEntry) {
    TempDir temp;
    const std::wstring folder = InstallFolder(temp, L"Wieder");
    const std::wstring kept = SystemName(L"qvtest-kept"), added = SystemName(L"qvtest-added");
    const Product first = {L"Produkt", L"Alt GmbH", L"1.0", "old uninstaller",
                           {{false, L"app.exe", 10, 1}, {true, kept, 10, 2}}};
    const Product second = {L"Produkt", L"", L"2.0", "new uninstaller, longer",
                            {{false, L"app.exe", 4000, 1}, {true, kept, 10, 2}, {true, added, 10, 3}}};
    const Product other = {L"Anderes Produkt", L"", L"", "u", {{true, kept, 10, 2}}};
    const std::wstring id = Id(first.title, folder);

    ASSERT_EQ(Register(folder, WithOverlay(first)), S_OK);
    ASSERT_EQ(Register(folder, WithOverlay(first)), S_OK);
    EXPECT_EQ(Count(kept), 1u) << "the same setup registered twice";
    ExpectRecorded(id, first, folder, 1);

    ASSERT_EQ(Register(folder, WithOverlay(second)), S_OK);
    EXPECT_EQ(Count(kept), 1u);
    EXPECT_EQ(Count(added), 1u);
    ExpectRecorded(id, second, folder, 4);
    EXPECT_EQ(EntriesFor(folder), std::vector<std::wstring>{id});

    // The same folder, spelt otherwise: the same product.
    ASSERT_EQ(Register(Upper(folder), WithOverlay(second)), S_OK);
    EXPECT_EQ(EntriesFor(folder), std::vector<std::wstring>{id});
    EXPECT_EQ(Count(added), 1u);

    // A version that no longer installs a library it counted keeps it in
    // its record, so that its uninstall still counts it down.
    const Product third = {L"Produkt", L"", L"3.0", "third uninstaller", {{false, L"app.exe", 4000, 1}, {true, kept, 10, 2}}};
    Product thirdRecorded = third;
    thirdRecorded.entries.push_back({true, added, 10, 3});
    ASSERT_EQ(Register(folder, WithOverlay(third)), S_OK);
    EXPECT_EQ(Count(added), 1u);
    EXPECT_EQ(Count(kept), 1u);
    ExpectRecorded(id, thirdRecorded, folder, 4);

    const std::wstring otherId = Id(other.title, folder);
    ASSERT_NE(otherId, id);
    ASSERT_EQ(Register(folder, WithOverlay(other)), S_OK);
    EXPECT_EQ(Count(kept), 2u);
    EXPECT_EQ(EntriesFor(folder).size(), 2u);
    ExpectRecorded(otherId, other, folder, 1);
}

// A component whose uninstall data is not intact records nothing: no
// entry, no store, no count.
TEST_F(UninstallComponentTest, DamagedUninstallDataIsRefusedWithNothingWritten) {
    TempDir temp;
    const std::wstring systemLibrary = SystemName(L"qvtest-refused");
    const Product product = {L"Besch\u00E4digt", L"P", L"1", "uninstaller", {{true, systemLibrary, 5, 5}}};
    const std::vector<unsigned char> intact = WithOverlay(product);
    Bytes data;
    BuildUninstallData(DataOf(product, true), data, false);
    const size_t dataAt = component_.size(), trailerAt = intact.size() - UninstallTrailerSize;

    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases = {
        {"no uninstall data at all", component_},
        {"cut short by a byte", std::vector<unsigned char>(intact.begin(), intact.end() - 1)},
        {"cut short in the data", std::vector<unsigned char>(intact.begin(), intact.begin() + dataAt + 10)},
        {"a byte of the data changed", intact},
        {"the trailer's CRC changed", intact},
        {"a length beyond the file", intact},
        {"a length shorter than the data", intact},
    };
    cases[3].bytes[dataAt + 4] ^= 0x20;
    cases[4].bytes[trailerAt + 12] ^= 0x01;
    cases[5].bytes[trailerAt + 11] = 0x7F;
    // The trailer over the data's last 8 bytes alone, with their right CRC:
    // found, but no data of this format.
    {
        std::vector<unsigned char>& b = cases[6].bytes;
        const uint32_t length = 8;
        const uint32_t crc = Crc32().Update(0, b.data() + trailerAt - length, length);
        memcpy(b.data() + trailerAt + 8, &length, 4);
        memcpy(b.data() + trailerAt + 12, &crc, 4);
    }
    ASSERT_EQ(data.size() + UninstallTrailerSize, intact.size() - component_.size());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring folder = InstallFolder(temp, L"Kaputt");
        const std::wstring id = Id(product.title, folder);
        EXPECT_EQ(Register(folder, c.bytes), kDamaged);
        EXPECT_FALSE(Key(UninstallKeyOf(id)).exists());
        EXPECT_FALSE(Exists(StoreOf(id)));
        EXPECT_EQ(Count(systemLibrary), 0u);
        DeleteFileW((folder + L"qvuninst.dll").c_str());
        RemoveDirectoryW(folder.c_str());
    }
}

// A store file that cannot be replaced (the uninstaller of an earlier
// registration still running) fails the registration before the entry is
// written and before anything is counted.
TEST_F(UninstallComponentTest, AStoreFileInUseFailsTheRegistrationWithoutAnEntry) {
    TempDir temp;
    const std::wstring folder = InstallFolder(temp, L"Besetzt");
    const std::wstring systemLibrary = SystemName(L"qvtest-busy");
    const Product product = {L"Besetzt", L"", L"", "uninstaller", {{true, systemLibrary, 5, 5}}};
    const std::wstring id = Id(product.title, folder);
    const std::wstring store = StoreOf(id);
    ASSERT_TRUE(CreateDirectoryW((programFiles_ + L"\\Quarvel Uninstall").c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(CreateDirectoryW(store.c_str(), nullptr));
    ASSERT_TRUE(WriteAll(store + L"qvuninst.exe", std::vector<unsigned char>{'o', 'l', 'd'}));
    HANDLE running = CreateFileW((store + L"qvuninst.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(running, INVALID_HANDLE_VALUE);

    const HRESULT hr = Register(folder, WithOverlay(product));
    CloseHandle(running);
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_FALSE(Key(UninstallKeyOf(id)).exists());
    EXPECT_EQ(ReadAll(store + L"qvuninst.exe"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(Count(systemLibrary), 0u);

    // Once it has ended, the registration goes through.
    EXPECT_EQ(Register(folder, WithOverlay(product)), S_OK);
    EXPECT_EQ(Count(systemLibrary), 1u);
    ExpectRecorded(id, product, folder, 1);
}

}  // namespace
