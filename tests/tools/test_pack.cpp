// pack → read back with the installer's reader: contents, names, order,
// destinations, header texts, long fields and byte-identical output.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "ToolHarness.h"

using namespace harness;

namespace {

TEST(Pack, RoundTripsContentsNamesDestinationsAndOrder) {
    Workspace f;
    fs::create_directories(f.dir / "in" / "deep");
    const Buf text = TextBytes(300000, 1), binary = RandomBytes(5000, 2), empty;
    WriteFile(f.dir / "in" / "readme.txt", text);
    WriteFile(f.dir / "in" / "deep" / "tool.dll", binary);
    WriteFile(f.dir / "in" / "empty.dat", empty);
    WriteText(f.dir / "in" / "files.lst",
              "system\tdeep/tool.dll\tÄrger €.dll\n"
              "target\treadme.txt\tdocs/liesmich.txt\n");

    Result r = Tool(f.PackArgs("out.exe", "Prödukt € 2", "C:\\Programme\\Prödukt") +
                    std::vector<std::string>{(f.dir / "in" / "empty.dat").string(), "--from",
                                             (f.dir / "in" / "files.lst").string(), "--system",
                                             (f.dir / "in" / "readme.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "out.exe")) << r.out;
    EXPECT_TRUE(Contains(r.out, "4 (2 to the target directory, 2 to the system directory)")) << r.out;
    // A name with a directory part is a name like any other: the installer
    // makes its folders.
    EXPECT_FALSE(Contains(r.err, "warning")) << r.err;

    ReadSetup s = Read(f.dir / "out.exe");
    EXPECT_EQ(s.program, Marked(FakeStub()));
    EXPECT_EQ(s.title, L"Prödukt € 2");
    EXPECT_EQ(s.targetPath, L"C:\\Programme\\Prödukt");
    ASSERT_EQ(s.fileCount, 4);
    ASSERT_EQ(s.entries.size(), 4u);
    struct Expect { std::wstring name; uint8_t flag; const Buf* content; };
    const Expect expected[] = {
        {L"empty.dat", 0, &empty},
        {L"Ärger €.dll", 1, &binary},
        {L"docs\\liesmich.txt", 0, &text},
        {L"readme.txt", 1, &text},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.entries[i].name, expected[i].name);
        EXPECT_EQ(s.entries[i].toSystemDir, expected[i].flag);
        EXPECT_EQ(s.entries[i].originalSize, static_cast<int32_t>(expected[i].content->size()));
        EXPECT_EQ(s.entries[i].content, *expected[i].content);
    }
    // Text compresses: the stream is far smaller than the file.
    EXPECT_LT(s.entries[2].compressedSize, text.size() / 4);

    // A finished setup is left with an executable's permissions, and no
    // temporary file behind.
    EXPECT_NE(fs::status(f.dir / "out.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(f.dir.List(), (std::vector<std::string>{"in", "out.exe", "stub.exe"}));
}

TEST(Pack, LongFieldsRoundTripThroughVerify) {
    Workspace f;
    const Buf noise = RandomBytes(70000, 7);
    WriteFile(f.dir / "noise.bin", noise);
    const std::string title(70000, 'T');
    Result r = Tool(f.PackArgs("long.exe", title) + std::vector<std::string>{(f.dir / "noise.bin").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Buf bytes = ReadFile(f.dir / "long.exe");
    // The title's count: 65535, then the 32-bit length.
    const size_t at = ArchiveOffset + 3;
    ASSERT_GT(bytes.size(), at + 6);
    EXPECT_EQ(bytes[at], 0xFF);
    EXPECT_EQ(bytes[at + 1], 0xFF);
    EXPECT_EQ(bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16 | bytes[at + 5] << 24, 70000);

    ReadSetup s = Read(f.dir / "long.exe");
    EXPECT_EQ(s.title.size(), 70000u);
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_GE(s.entries[0].compressedSize, 70000u);  // incompressible: the data field is long too
    EXPECT_EQ(s.entries[0].content, noise);

    Result v = Tool({"verify", (f.dir / "long.exe").string()});
    EXPECT_EQ(v.exitCode, 0) << v.err;
}

TEST(Pack, OutputDoesNotDependOnThreadsOrRuns) {
    Workspace f;
    std::vector<std::string> files;
    // Sizes vary so that threads finish out of order.
    for (int i = 0; i < 24; ++i) {
        const fs::path p = f.dir / ("f" + std::to_string(i) + ".dat");
        const size_t size = (i % 5 == 0) ? 400000 + i * 1000 : 100 + i * 3000;
        WriteFile(p, i % 3 ? TextBytes(size, i) : RandomBytes(size, i));
        files.push_back(p.string());
    }
    Result a = Tool(f.PackArgs("a.exe") + std::vector<std::string>{"--jobs", "1"} + files);
    Result b = Tool(f.PackArgs("b.exe") + std::vector<std::string>{"--jobs", "8"} + files);
    Result c = Tool(f.PackArgs("c.exe") + std::vector<std::string>{"-j3"} + files);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    ASSERT_EQ(c.exitCode, 0) << c.err;
    const Buf ba = ReadFile(f.dir / "a.exe");
    EXPECT_TRUE(ba == ReadFile(f.dir / "b.exe"));
    EXPECT_TRUE(ba == ReadFile(f.dir / "c.exe"));
    EXPECT_EQ(Read(f.dir / "a.exe").entries.size(), 24u);
}

TEST(Pack, EveryLevelAndZlibMakeStreamsTheInstallerInflates) {
    Workspace f;
    const Buf data = TextBytes(200000, 3);
    WriteFile(f.dir / "d.txt", data);
    const std::vector<std::vector<std::string>> settings = {
        {"--level", "1"}, {"--level", "6"}, {"--level=12"}, {"--zlib"}, {"--zlib", "--level", "1"}};
    std::vector<Buf> outputs;
    for (size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string out = "l" + std::to_string(i) + ".exe";
        Result r = Tool(f.PackArgs(out) + settings[i] + std::vector<std::string>{(f.dir / "d.txt").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ReadSetup s = Read(f.dir / out);
        ASSERT_EQ(s.entries.size(), 1u);
        EXPECT_EQ(s.entries[0].content, data);
        outputs.push_back(ReadFile(f.dir / out));
    }
    // The settings really reach the compressor.
    EXPECT_NE(outputs[0], outputs[2]);
    EXPECT_NE(outputs[2], outputs[3]);
    EXPECT_NE(outputs[3], outputs[4]);
}

TEST(Pack, ListFileSyntax) {
    Workspace f;
    fs::create_directories(f.dir / "lists" / "data");
    WriteText(f.dir / "lists" / "data" / "a.txt", "A");
    WriteText(f.dir / "lists" / "data" / "b.txt", "BB");
    WriteText(f.dir / "abs.txt", "CCC");
    // BOM, comments (also indented), blank and blank-looking lines, CRLF,
    // an optional name, an empty name field, an absolute source path.
    WriteText(f.dir / "lists" / "setup.lst",
              "\xEF\xBB\xBF# files of the demo\n"
              "\n"
              "   \t \n"
              "  # indented comment\n"
              "target\tdata/a.txt\r\n"
              "system\tdata/b.txt\tRenamed.dll\n"
              "target\t" + (f.dir / "abs.txt").string() + "\t\n"
              "target\tdata/a.txt\tcopy of a.txt");  // no final newline
    // Run from elsewhere: relative sources follow the list file, not the cwd.
    Result r = Tool(f.PackArgs("l.exe") + std::vector<std::string>{"--from", "lists/setup.lst"}, f.dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ReadSetup s = Read(f.dir / "l.exe");
    ASSERT_EQ(s.entries.size(), 4u);
    EXPECT_EQ(s.entries[0].name, L"a.txt");
    EXPECT_EQ(s.entries[0].toSystemDir, 0);
    EXPECT_EQ(s.entries[1].name, L"Renamed.dll");
    EXPECT_EQ(s.entries[1].toSystemDir, 1);
    EXPECT_EQ(s.entries[1].content, Buf({'B', 'B'}));
    EXPECT_EQ(s.entries[2].name, L"abs.txt");
    EXPECT_EQ(s.entries[2].content, Buf({'C', 'C', 'C'}));
    EXPECT_EQ(s.entries[3].name, L"copy of a.txt");
}

TEST(Pack, ListFileEscapes) {
    Workspace f;
    // Source files whose Linux names hold a backslash or a tab, each with
    // content of its own.
    const struct {
        const char* file;
        const char* content;
    } files[] = {{"back\\slash.txt", "one backslash"}, {"tab\tname.txt", "a tab"}, {"keep\\x.txt", "kept"},
                 {"end\\", "ends in a backslash"},     {"a\\\tb", "backslash and tab"}, {"plain.txt", "plain"}};
    for (const auto& file : files) WriteText(f.dir / file.file, file.content);
    // The line's source and name fields as written in the list file (raw
    // tabs only between the fields), and what they stand for.
    const struct {
        const char* source;
        const char* name;  // empty: none given
        const char* content;
        const wchar_t* stored;
        const char* refusal;  // empty: accepted
    } cases[] = {
        // A Linux file whose name holds a backslash is read exactly; stored
        // under that name it would become a folder and a file, so it needs
        // a name of its own.
        {"back\\\\slash.txt", "", "", L"", "the name 'back\\slash.txt' holds a backslash"},
        {"back\\\\slash.txt", "back-slash.txt", "one backslash", L"back-slash.txt", ""},
        {"tab\\tname.txt", "tabbed.txt", "a tab", L"tabbed.txt", ""},
        // A backslash before anything but '\' or 't' stays a backslash.
        {"keep\\x.txt", "kept.txt", "kept", L"kept.txt", ""},
        {"end\\", "end.txt", "ends in a backslash", L"end.txt", ""},
        {"a\\\\\\tb", "ab.txt", "backslash and tab", L"ab.txt", ""},
        // Names written Windows-style keep their folders; an escaped
        // backslash is a folder separator too.
        {"plain.txt", "docs\\readme.txt", "plain", L"docs\\readme.txt", ""},
        {"plain.txt", "docs\\\\tools\\\\app.exe", "plain", L"docs\\tools\\app.exe", ""},
        {"plain.txt", "a\\\\t.txt", "plain", L"a\\t.txt", ""},
        {"plain.txt", "x\\", "", L"", "empty path component"},
        // \t is a tab, which no name can hold: the message says how to write
        // the folder separator instead.
        {"plain.txt", "docs\\tools\\app.exe", "", L"", "for a folder separator write \\\\ or /"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " | " + c.name);
        const std::string out = "e" + std::to_string(++n) + ".exe";
        WriteText(f.dir / "e.lst", std::string("target\t") + c.source + (*c.name ? std::string("\t") + c.name : "") +
                                       "\n");
        Result r = Tool(f.PackArgs(out) + std::vector<std::string>{"--from", (f.dir / "e.lst").string()});
        if (*c.refusal) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(Contains(r.err, "e.lst:1")) << r.err;
            EXPECT_TRUE(Contains(r.err, c.refusal)) << r.err;
            EXPECT_FALSE(fs::exists(f.dir / out));
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (r.exitCode != 0) continue;
        ReadSetup s = Read(f.dir / out);
        ASSERT_EQ(s.entries.size(), 1u);
        EXPECT_EQ(s.entries[0].name, c.stored);
        const std::string content(s.entries[0].content.begin(), s.entries[0].content.end());
        EXPECT_EQ(content, c.content);
    }
}

TEST(Pack, AcceptsNamesWindowsCanUseAndTellsApartOnlyByCase) {
    Workspace f;
    WriteText(f.dir / "x", "x");
    // Near misses of the rules, each legal on Windows; names that differ in
    // more than case (ß vs SS), or go to the other directory, may coexist.
    const char* const names[] = {"CONSOLE.txt", "COM10", "LPT", "xcon", "a.b.c", ".hidden", "x..y",
                                 "Ärger €.txt", "ß", "SS", "nul-device.txt", "sub/inner.txt", "ÿ"};
    // The installer's library, zlib2.dll, is refused only in the system
    // directory itself: in the product's own folder, in a folder below the
    // system directory, or under a longer name, it replaces nothing the
    // installer uses.
    const char* const systemNames[] = {"CONSOLE.TXT", "bin/ZLIB2.DLL", "zlib2.dll.old", "xzlib2.dll"};
    std::string list;
    for (const char* n : names) list += std::string("target\tx\t") + n + "\n";
    for (const char* n : systemNames) list += std::string("system\tx\t") + n + "\n";
    WriteText(f.dir / "ok.lst", list);
    WriteText(f.dir / "zlib2.dll", "the product's own copy");
    Result r = Tool(f.PackArgs("ok.exe") +
                    std::vector<std::string>{(f.dir / "zlib2.dll").string(), "--from", (f.dir / "ok.lst").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const ReadSetup s = Read(f.dir / "ok.exe");
    ASSERT_EQ(s.entries.size(), 1 + std::size(names) + std::size(systemNames));
    EXPECT_EQ(s.entries[0].name, L"zlib2.dll");
    EXPECT_EQ(s.entries[0].toSystemDir, 0);
    EXPECT_EQ(Tool({"verify", (f.dir / "ok.exe").string()}).exitCode, 0);
}

TEST(Pack, DefaultStubIsTheOneBesideTheTool) {
    TempDir dir;
    const fs::path tool = dir / "mksetup";
    fs::copy_file(ToolPath(), tool);
    WriteText(dir / "f.txt", "content");
    const std::vector<std::string> args = {"pack", "--out", (dir / "s.exe").string(), "--title", "T",
                                           "--target-dir", "C:\\T", (dir / "f.txt").string()};
    Result missing = harness::Run(tool, args);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(Contains(missing.err, (dir / "stub.exe").string())) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "s.exe"));

    const Buf stub = FakeStub();
    WriteFile(dir / "stub.exe", stub);
    RunOptions elsewhere;
    elsewhere.cwd = fs::temp_directory_path();
    Result ok = harness::Run(tool, args, elsewhere);
    ASSERT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(Read(dir / "s.exe").program, Marked(stub));
}

TEST(Pack, WithTheRealStubWhenBuilt) {
    const fs::path stub = fs::path(QVA_DIST_DIR) / "stub.exe";
    if (!fs::exists(stub)) GTEST_SKIP() << "no " << stub << " (build the win32 preset)";
    TempDir dir;
    WriteText(dir / "f.txt", "content");
    Result r = Tool({"pack", "--out", (dir / "s.exe").string(), "--title", "T", "--target-dir", "C:\\T", "--stub",
                     stub.string(), (dir / "f.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Tool({"verify", (dir / "s.exe").string()}).exitCode, 0);
}

TEST(Pack, ProgressLineOnlyOnATerminal) {
    Workspace f;
    WriteFile(f.dir / "big.txt", TextBytes(34u << 20, 5));
    const std::vector<std::string> files = {"--level", "1", (f.dir / "big.txt").string()};
    const std::vector<std::string> args = f.PackArgs("p.exe") + files;

    Result piped = Tool(f.PackArgs("piped.exe") + files);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");

    int exitCode = -1;
    const std::string terminal = OnATerminal(ToolPath(), args, exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(Contains(terminal, "\rmksetup: packing")) << terminal;
    EXPECT_TRUE(Contains(terminal, "mksetup: wrote")) << terminal;
    // The terminal changes what is shown, never what is written.
    EXPECT_TRUE(ReadFile(f.dir / "p.exe") == ReadFile(f.dir / "piped.exe"));
}

TEST(Pack, InterruptedRunLeavesNoPartialSetupAndKeepsTheOldOne) {
    Workspace f;
    // Incompressible data at the highest level keeps the tool busy for a
    // while after it has created its temporary file.
    WriteFile(f.dir / "big.bin", RandomBytes(48u << 20, 9));
    WriteText(f.dir / "s.exe", "previous setup");
    const Command command(ToolPath(), f.PackArgs("s.exe") +
                                          std::vector<std::string>{"--jobs", "1", (f.dir / "big.bin").string()});
    pid_t pid = fork();
    if (pid == 0) command.ExecOrExit();
    // Wait until the partial file exists, then interrupt.
    bool sawPartial = false;
    for (int i = 0; i < 3000 && !sawPartial; ++i) {
        for (auto& name : f.dir.List())
            if (name.find(".partial-") != std::string::npos) sawPartial = true;
        if (!sawPartial) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(sawPartial);
    if (WIFEXITED(status)) GTEST_SKIP() << "the tool finished before the signal arrived";
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(f.dir.List(), (std::vector<std::string>{"big.bin", "s.exe", "stub.exe"}));
    const Buf old = ReadFile(f.dir / "s.exe");
    EXPECT_EQ(std::string(old.begin(), old.end()), "previous setup");
}

}  // namespace
