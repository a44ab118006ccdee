// pack --uninstall: the uninstall component goes first, carrying what the
// product's uninstall must know of each file; without the option a setup is
// what it always was.
#include <cstring>
#include <string>
#include <vector>

#include "ToolHarness.h"
#include "archive/Crc32.h"
#include "uninstall/UninstallData.h"

using namespace harness;

namespace {

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// A stand-in component: a PE image with an export directory, as the
// installer offers to registration; and a stand-in uninstaller.
Buf FakeComponent() {
    Buf b = testbytes::FakeProgram(2048);
    // The optional header starts 24 bytes past the PE signature, and a PE32 one keeps its data
    // directories 96 bytes in, the export table first; FakeProgram leaves that address zero, so
    // these two bytes are what make the image a library with exports.
    const size_t exports = testbytes::FakePeAt + 24 + 96;
    b[exports] = 0x00, b[exports + 1] = 0x10;  // its address: 0x1000
    return b;
}
// The test compares the uninstaller carried in the overlay with these eight bytes exactly.
const Buf kUninstaller = {'M', 'Z', 'u', 'n', 'i', 'n', 's', 't'};

// A fresh directory per test with the component and uninstaller beside the product files; Files()
// puts "--system" between app.exe and komp.dll on the command line.
struct UninstallWorkspace : Workspace {
    UninstallWorkspace() {
        WriteFile(dir / "qvuninst.dll", FakeComponent());
        WriteFile(dir / "qvuninst.exe", kUninstaller);
        WriteFile(dir / "app.exe", TextBytes(5000, 1));
        WriteFile(dir / "komp.dll", RandomBytes(3000, 2));
    }
    std::vector<std::string> Files() const {
        return {(dir / "app.exe").string(), "--system", (dir / "komp.dll").string()};
    }
};

// Starting from 0 over the whole buffer gives the CRC-32 the overlay records for each entry.
uint32_t Crc(const Buf& b) { return ContinueCrc32(0, b.data(), b.size()); }

TEST(Uninstall, TheComponentGoesFirstAndCarriesWhatEachFileIs) {
    UninstallWorkspace f;
    Result r = Tool(f.PackArgs("out.exe", "Prödukt 2", "C:\\Prödukt") +
                    std::vector<std::string>{"--uninstall", "--publisher", "Dornwick GmbH", "--product-version", "2.0.1"} +
                    f.Files());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ReadSetup s = Read(f.dir / "out.exe");
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.entries[0].name, L"qvuninst.dll");
    // The component itself is never marked for the system directory, whatever follows it.
    EXPECT_EQ(s.entries[0].toSystemDir, 0);
    EXPECT_EQ(s.entries[1].name, L"app.exe");
    EXPECT_EQ(s.entries[2].name, L"komp.dll");

    // The component: the library as built, then the overlay.
    const Buf& component = s.entries[0].content;
    const Buf library = FakeComponent();
    ASSERT_GT(component.size(), library.size());
    // The library goes into the setup unchanged; the uninstall data is appended behind it, so the
    // overlay must start exactly at the library's size.
    EXPECT_TRUE(std::equal(library.begin(), library.end(), component.begin()));
    size_t at = 0, length = 0;
    ASSERT_TRUE(FindUninstallOverlay(component.data(), component.size(), at, length));
    EXPECT_EQ(at, library.size());
    UninstallData d;
    ASSERT_TRUE(ParseUninstallData(component.data() + at, length, d));
    EXPECT_EQ(testbytes::W(d.Title), L"Prödukt 2");
    EXPECT_EQ(testbytes::W(d.Publisher), L"Dornwick GmbH");
    EXPECT_EQ(testbytes::W(d.ProductVersion), L"2.0.1");
    EXPECT_EQ(Buf(d.Uninstaller.data(), d.Uninstaller.data() + d.Uninstaller.size()), kUninstaller);
    // Overlay entry i describes setup entry i + 1, the shift coming from the component standing
    // first.
    ASSERT_EQ(d.EntryCount(), 2u);  // the component does not list itself
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ReadEntry& e = s.entries[i + 1];
        EXPECT_EQ(testbytes::W(d.EntryName(i)), e.name);
        EXPECT_EQ(d.Entry(i).toSystemDir, e.toSystemDir != 0);
        EXPECT_EQ(d.Entry(i).size, e.content.size());
        EXPECT_EQ(d.Entry(i).crc32, Crc(e.content));
    }
    // verify takes it like any entry.
    Result v = Tool({"verify", (f.dir / "out.exe").string()});
    EXPECT_EQ(v.exitCode, 0) << v.err;
}

TEST(Uninstall, WithoutTheOptionTheSetupIsTheSame) {
    UninstallWorkspace f;
    // a.exe is packed with the component files present but without --uninstall, b.exe with them
    // removed; equal bytes show their mere presence changes nothing.
    ASSERT_EQ(Tool(f.PackArgs("a.exe") + f.Files()).exitCode, 0);
    // The components beside the stub change nothing unless asked for.
    std::filesystem::remove(f.dir / "qvuninst.dll");
    std::filesystem::remove(f.dir / "qvuninst.exe");
    ASSERT_EQ(Tool(f.PackArgs("b.exe") + f.Files()).exitCode, 0);
    EXPECT_EQ(ReadFile(f.dir / "a.exe"), ReadFile(f.dir / "b.exe"));
}

TEST(Uninstall, WhatCannotWorkIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
        // nullptr when the fresh workspace is used as it is.
        void (*prepare)(UninstallWorkspace&);
    } cases[] = {
        {"a publisher without --uninstall", {"--publisher", "X"}, 2, "needs --uninstall", nullptr},
        {"a version without --uninstall", {"--product-version", "1"}, 2, "needs --uninstall", nullptr},
        {"no component beside the stub", {"--uninstall"}, 1, "qvuninst.dll is missing",
         [](UninstallWorkspace& f) { std::filesystem::remove(f.dir / "qvuninst.dll"); }},
        {"no uninstaller beside the stub", {"--uninstall"}, 1, "qvuninst.exe is missing",
         [](UninstallWorkspace& f) { std::filesystem::remove(f.dir / "qvuninst.exe"); }},
        {"a component that is no library", {"--uninstall"}, 1, "no library with exports",
         [](UninstallWorkspace& f) { WriteFile(f.dir / "qvuninst.dll", testbytes::FakeProgram(2048)); }},
        {"a product file of the component's name", {"--uninstall"}, 1, "qvuninst.dll",
         [](UninstallWorkspace& f) { WriteFile(f.dir / "app.exe", Buf(10, 'a')), std::filesystem::rename(f.dir / "app.exe", f.dir / "QVUNINST.DLL"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UninstallWorkspace f;
        if (c.prepare) c.prepare(f);
        std::vector<std::string> files = f.Files();
        // The rename case moves app.exe to a name differing from the component's only in case, so
        // the first path in Files() no longer exists and is replaced.
        if (std::filesystem::exists(f.dir / "QVUNINST.DLL")) files[0] = (f.dir / "QVUNINST.DLL").string();
        Result r = Tool(f.PackArgs("out.exe") + c.args + files);
        // Exit code 2 marks an option given without --uninstall, 1 a setup that cannot be built.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        // Every refusal, whatever its code, must leave no output file behind.
        EXPECT_FALSE(std::filesystem::exists(f.dir / "out.exe"));
    }
}

}  // namespace
