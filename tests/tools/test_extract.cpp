// extract: a setup's files come back byte for byte below target/ and
// system/, and nothing is written outside the directory, over a file that
// is there, through a symbolic link, or from a setup that is not sound.
#include <sys/stat.h>
#include <unistd.h>

#include "ToolHarness.h"

using namespace harness;

namespace {

// A setup packed by the tool from a list file with directory parts, an
// umlaut, both separators and both destinations.
struct Packed {
    TempDir dir;
    fs::path setup = dir / "s.exe";
    // Text and random contents give both compressible and incompressible streams, and each buffer
    // gets its own seed so that no two entries share bytes.
    Buf a = TextBytes(30000, 1), b = RandomBytes(7000, 2), c = TextBytes(10, 3), dll = RandomBytes(999, 4);

    Packed() {
        WriteFile(dir / "stub.exe", FakeStub());
        WriteFile(dir / "a", a);
        WriteFile(dir / "b", b);
        WriteFile(dir / "c", c);
        WriteFile(dir / "dll", dll);
        // Each line is destination, source and stored name, separated by tabs. The second name
        // uses a backslash and the third a slash, so both separators must turn into real
        // directories on extraction.
        WriteText(dir / "files.lst",
                  "target\ta\tProgramm.exe\n"
                  "target\tb\tDokumente\\Liesmich \xC3\xA4.txt\n"
                  "target\tc\tDokumente/Bilder/c.txt\n"
                  "system\tdll\tcomp.dll\n");
        Result r = Tool({"pack", "-q", "-o", setup.string(), "--title", "T", "--target-dir", "C:\\T", "--stub",
                         (dir / "stub.exe").string(), "--from", (dir / "files.lst").string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
};

// A missing file reads as an empty buffer, so an entry that was never extracted shows up as a
// failed comparison instead of reaching ReadFile.
Buf Bytes(const fs::path& p) { return fs::exists(p) ? ReadFile(p) : Buf(); }

TEST(Extract, WritesEveryEntryBelowTargetAndSystem) {
    Packed p;
    // Neither out nor deeper exists yet, so extract has to create the whole chain.
    const fs::path out = p.dir / "out" / "deeper";  // made when missing
    Result r = Tool({"extract", p.setup.string(), "-C", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Four files: three go to target and one goes to system.
    EXPECT_TRUE(Contains(r.out, "extracted 4 files")) << r.out;
    EXPECT_TRUE(Bytes(out / "target" / "Programm.exe") == p.a);
    EXPECT_TRUE(Bytes(out / "target" / "Dokumente" / "Liesmich \xC3\xA4.txt") == p.b);
    EXPECT_TRUE(Bytes(out / "target" / "Dokumente" / "Bilder" / "c.txt") == p.c);
    EXPECT_TRUE(Bytes(out / "system" / "comp.dll") == p.dll);
    size_t files = 0;
    // Counting regular files catches stray output. For example, a backslash name kept as a single
    // file called "Dokumente\Liesmich ä.txt" would raise the count above 4.
    for (auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
    EXPECT_EQ(files, 4u);

    // Without -C: the current directory; -q: no summary.
    fs::create_directories(p.dir / "here");
    // The second argument is the working directory, and output lands there when -C is not given.
    Result here = Tool({"extract", "-q", p.setup.string()}, p.dir / "here");
    ASSERT_EQ(here.exitCode, 0) << here.err;
    EXPECT_EQ(here.out, "");
    EXPECT_TRUE(Bytes(p.dir / "here" / "system" / "comp.dll") == p.dll);
}

TEST(Extract, ReplacesExistingFilesOnlyWithForce) {
    Packed p;
    const fs::path out = p.dir / "out";
    fs::create_directories(out / "target" / "Dokumente");
    // This is a regular file at the spot where entry c needs the directory Dokumente/Bilder.
    WriteText(out / "target" / "Dokumente" / "Bilder", "a file where a directory belongs");
    WriteText(out / "target" / "Programm.exe", "mine");

    Result refused = Tool({"extract", p.setup.string(), "-C", out.string()});
    EXPECT_EQ(refused.exitCode, 1);
    // Both conflicts appear in a single run, so every entry is checked before the tool gives up.
    EXPECT_TRUE(Contains(refused.err, "Programm.exe: exists already; --force")) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "Dokumente/Bilder: is a file")) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "nothing was extracted")) << refused.err;
    // comp.dll had no conflict of its own, yet it is missing too.
    EXPECT_FALSE(fs::exists(out / "system"));  // checked before anything was written
    EXPECT_EQ(Bytes(out / "target" / "Programm.exe"), Buf({'m', 'i', 'n', 'e'}));

    // --force replaces files, never a file by a directory.
    Result stillRefused = Tool({"extract", "-f", p.setup.string(), "-C", out.string()});
    // -f allows Programm.exe to be replaced, but the file named Bilder still blocks the run. That
    // is why the error no longer names Programm.exe.
    EXPECT_EQ(stillRefused.exitCode, 1);
    EXPECT_FALSE(Contains(stillRefused.err, "Programm.exe")) << stillRefused.err;
    // Once Bilder is gone, only the Programm.exe conflict is left, and --force allows that one.
    fs::remove(out / "target" / "Dokumente" / "Bilder");
    Result forced = Tool({"extract", "--force", p.setup.string(), "-C", out.string()});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(Bytes(out / "target" / "Programm.exe") == p.a);
}

TEST(Extract, NeverFollowsASymbolicLink) {
    struct Case {
        const char* label;
        const char* linkAt;  // below the extraction directory
        bool toDirectory;    // the link points at a directory (else at a file)
    };
    const Case cases[] = {
        {"destination directory", "target", true},
        {"subdirectory of a name", "target/Dokumente", true},
        {"the file itself", "system/comp.dll", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Packed p;
        const fs::path out = p.dir / "out", elsewhere = p.dir / "elsewhere";
        fs::create_directories(elsewhere);
        WriteText(elsewhere / "comp.dll", "victim");
        // This makes the link's parent: out for "target", out/target for "target/Dokumente", and
        // out/system for the dll.
        fs::create_directories((out / c.linkAt).parent_path());
        fs::create_symlink(c.toDirectory ? elsewhere : elsewhere / "comp.dll", out / c.linkAt);
        // The run without --force and the run with it see the same links. If the first run wrote
        // anything, the second would show it.
        for (const char* force : {"--quiet", "--force"}) {
            Result r = Tool({"extract", force, p.setup.string(), "-C", out.string()});
            EXPECT_EQ(r.exitCode, 1) << force;
            EXPECT_TRUE(Contains(r.err, std::string(c.linkAt) + ": is a symbolic link")) << r.err;
        }
        // Nothing reached the link's target, nothing was written at all.
        EXPECT_EQ(fs::directory_entry(elsewhere / "comp.dll").file_size(), 6u);
        size_t inElsewhere = 0;
        for (auto& e : fs::recursive_directory_iterator(elsewhere)) inElsewhere += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(inElsewhere, 1u);
        EXPECT_TRUE(fs::is_symlink(out / c.linkAt));
        // In the last two cases Programm.exe passes through no link. Its absence therefore shows
        // that the refusal came before any write.
        EXPECT_FALSE(fs::exists(out / "target" / "Programm.exe"));
    }
}

TEST(Extract, RefusesNamesThatEscapeOrThatWindowsCannotHold) {
    struct Case {
        std::string name;  // Windows-1252, as stored
        // The stored name is quoted, and its control bytes are written as \xHH.
        std::string shown;  // how the message shows it
    };
    const Case cases[] = {
        {"..\\evil.txt", "'..\\evil.txt'"},
        {"a\\..\\..\\evil.txt", "'a\\..\\..\\evil.txt'"},
        {"../evil.txt", "'../evil.txt'"},
        {"\\evil.txt", "'\\evil.txt'"},
        {"/tmp/evil.txt", "'/tmp/evil.txt'"},
        {"C:\\evil.txt", "'C:\\evil.txt'"},
        {"a\\\\b.txt", "'a\\\\b.txt'"},
        {"con.txt", "'con.txt'"},
        {"a.txt:stream", "'a.txt:stream'"},
        {"dot.", "'dot.'"},
        {"esc\x1B]0;title\x07.txt", "'esc\\x1B]0;title\\x07.txt'"},
        {std::string("nul\0byte", 8), "'nul\\x00byte'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TempDir d;
        // The bad name sits between two acceptable entries. The whole setup must be refused, not
        // just the bad entry skipped after good.txt has been written.
        WriteFile(d / "bad.exe", SetupWithNames({{"good.txt", 0}, {c.name, 0}, {"lib.dll", 1}}));
        Result r = Tool({"extract", (d / "bad.exe").string(), "-C", (d / "out").string()});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(Contains(r.err, c.shown)) << r.err;
        EXPECT_TRUE(Contains(r.err, "nothing was extracted")) << r.err;
        EXPECT_FALSE(HasRawControl(r.err)) << r.err;
        // The output directory is not even created.
        EXPECT_FALSE(fs::exists(d / "out"));
        // A file beside the temporary directory would mean a climbing name reached outside it.
        EXPECT_FALSE(fs::exists(d.path().parent_path() / "evil.txt"));
    }
}

}  // namespace
