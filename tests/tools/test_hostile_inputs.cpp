// Files that are not what they seem: an output that is a device, a FIFO, a
// link or one of the files the tool reads; setups that are no regular files;
// control characters on their way to the terminal; a file-size limit while
// the setup is written; names and directories at the limits of Windows.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ToolHarness.h"

using namespace harness;

namespace {

// A workspace with one small file to pack.
struct OneFile : Workspace {
    fs::path source = dir / "a.txt";
    OneFile() { WriteText(source, "a"); }
    std::vector<std::string> PackA(const fs::path& out) const {
        return PackArgs(out) + std::vector<std::string>{source.string()};
    }
};

std::string Text(const fs::path& p) {
    const Buf b = ReadFile(p);
    return std::string(b.begin(), b.end());
}

bool IsFifo(const fs::path& p) { return fs::symlink_status(p).type() == fs::file_type::fifo; }

TEST(PackOutput, OnlyAMissingOrARegularFileBecomesTheSetup) {
    OneFile w;
    ASSERT_EQ(mkfifo((w.dir / "pipe.exe").c_str(), 0600), 0);
    WriteText(w.dir / "old.exe", "old setup");
    fs::create_symlink(w.dir / "old.exe", w.dir / "link.exe");
    fs::create_symlink(w.dir / "nowhere.exe", w.dir / "dangling.exe");
    const struct {
        const char* out;
        const char* kind;
    } cases[] = {{"pipe.exe", "is a FIFO"}, {"link.exe", "is a symbolic link"}, {"dangling.exe", "is a symbolic link"}};
    const std::vector<std::string> before = w.dir.List();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        Result r = Tool(w.PackA(w.dir / c.out));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, c.out)) << r.err;
        EXPECT_TRUE(Contains(r.err, c.kind)) << r.err;
        EXPECT_TRUE(Contains(r.err, "only a regular file")) << r.err;
    }
    EXPECT_TRUE(IsFifo(w.dir / "pipe.exe"));
    EXPECT_TRUE(fs::is_symlink(w.dir / "link.exe"));
    EXPECT_TRUE(fs::is_symlink(w.dir / "dangling.exe"));
    EXPECT_EQ(Text(w.dir / "old.exe"), "old setup");
    EXPECT_EQ(w.dir.List(), before);  // nothing written, no partial file left
}

// Device nodes of our own, made like /dev/null and /dev/full: a tool that
// replaced them shows the fault without touching the machine's devices.
TEST(PackOutput, DeviceNodesStayDevices) {
    OneFile w;
    const struct {
        const char* name;
        unsigned minor;
    } devices[] = {{"null", 3}, {"full", 7}};
    for (const auto& d : devices) {
        const fs::path node = w.dir / d.name;
        if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, d.minor)) != 0)
            GTEST_SKIP() << "making a device node needs root";
        SCOPED_TRACE(d.name);
        Result r = Tool(w.PackA(node));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "is a character device")) << r.err;
        struct stat st {};
        ASSERT_EQ(lstat(node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(minor(st.st_rdev), d.minor);
    }
}

TEST(PackOutput, NeverAFileTheToolReads) {
    OneFile w;
    const std::string list = "target\ta.txt\n";
    WriteText(w.dir / "files.lst", list);
    fs::create_hard_link(w.dir / "files.lst", w.dir / "list-link.exe");
    fs::create_hard_link(w.stub, w.dir / "stub-link.exe");
    fs::create_hard_link(w.source, w.dir / "source-link.exe");
    const std::vector<std::string> fromList = {"--from", (w.dir / "files.lst").string()};
    const struct {
        const char* out;
        std::vector<std::string> inputs;
        const char* message;
    } cases[] = {
        {"files.lst", fromList, "is the list file"},
        {"list-link.exe", fromList, "is the list file"},
        {"stub-link.exe", fromList, "is the stub itself"},
        {"source-link.exe", {w.source.string()}, "is the output file itself"},
    };
    const std::vector<std::string> before = w.dir.List();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        Result r = Tool(w.PackArgs(w.dir / c.out) + c.inputs);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
    EXPECT_EQ(Text(w.dir / "files.lst"), list);
    EXPECT_EQ(ReadFile(w.stub), FakeStub());
    EXPECT_EQ(Text(w.source), "a");
    EXPECT_EQ(w.dir.List(), before);
}

TEST(PackOutput, AFileSizeLimitFailsTheWriteAndLeavesNothingBehind) {
    OneFile w;
    WriteFile(w.dir / "noise.bin", RandomBytes(400000, 4));
    WriteText(w.dir / "s.exe", "previous setup");
    RunOptions limited;
    limited.inChild = [] {
        const rlimit limit{200000, 200000};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    Result r = Tool(w.PackArgs("s.exe") + std::vector<std::string>{(w.dir / "noise.bin").string()}, limited);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "s.exe")) << r.err;
    EXPECT_TRUE(Contains(r.err, "File too large")) << r.err;
    EXPECT_EQ(w.dir.List(), (std::vector<std::string>{"a.txt", "noise.bin", "s.exe", "stub.exe"}));
    EXPECT_EQ(Text(w.dir / "s.exe"), "previous setup");
}

TEST(Examine, ReadsOnlyRegularFiles) {
    TempDir d;
    ASSERT_EQ(mkfifo((d / "pipe.exe").c_str(), 0600), 0);
    fs::create_directory(d / "folder.exe");
    const struct {
        std::string setup;
        const char* message;
    } cases[] = {
        {(d / "pipe.exe").string(), "is a FIFO"},
        {"/dev/zero", "is a character device"},
        {(d / "folder.exe").string(), "is a directory"},
    };
    for (const auto& c : cases)
        for (const char* cmd : {"list", "verify"}) {
            SCOPED_TRACE(c.setup + " " + cmd);
            RunOptions quick;
            quick.timeoutSeconds = 20;
            Result r = Tool({cmd, c.setup}, quick);
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        }
}

// Texts inside a setup reach the terminal escaped. The setup is made by
// hand, since pack refuses control characters in the first place.
TEST(Examine, ControlCharactersInASetupAreShownEscaped) {
    OneFile w;
    WriteText(w.dir / "b.txt", "b");
    const fs::path setup = w.dir / "s.exe";
    Result packed = Tool(w.PackArgs(setup, "Demo", "C:\\D") +
                         std::vector<std::string>{w.source.string(), (w.dir / "b.txt").string()});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    Buf bytes = ReadFile(setup);
    const Layout at = Walk(bytes);
    ASSERT_EQ(at.entries.size(), 2u);
    const size_t title = at.title, firstName = at.entries[0].name, secondName = at.entries[1].name;
    ASSERT_EQ(bytes[title], 'D');
    ASSERT_EQ(bytes[firstName], 'a');
    bytes[title] = 0x1B;      // ESC: "\x1Bemo"
    bytes[firstName] = 0x07;  // BEL: "\x07.txt"
    ASSERT_EQ(bytes[secondName], 'b');
    bytes[secondName] = 0x81;  // undefined in Windows-1252: U+0081, a C1 control
    WriteFile(setup, bytes);

    // list shows everything, and refuses the names as verify does.
    Result list = Tool({"list", setup.string()});
    EXPECT_EQ(list.exitCode, 1) << list.err;
    for (const char* shown : {"\\x1Bemo", "\\x07.txt", "\\x81.txt"})
        EXPECT_TRUE(Contains(list.out, shown)) << shown << " not in:\n" << list.out;
    EXPECT_FALSE(HasRawControl(list.out)) << list.out;
    EXPECT_TRUE(Contains(list.err, "'\\x07.txt'")) << list.err;
    EXPECT_TRUE(Contains(list.err, "control character U+0081")) << list.err;
    EXPECT_FALSE(HasRawControl(list.err)) << list.err;

    Result verify = Tool({"verify", setup.string()});
    EXPECT_EQ(verify.exitCode, 1);
    EXPECT_TRUE(Contains(verify.err, "'\\x07.txt'")) << verify.err;
    EXPECT_TRUE(Contains(verify.err, "control character U+0007")) << verify.err;
    EXPECT_TRUE(Contains(verify.err, "control character U+0081")) << verify.err;
    EXPECT_FALSE(HasRawControl(verify.err)) << verify.err;
}

TEST(Pack, NamesUpToTheLongestTheInstallerCreates) {
    OneFile w;
    const std::string longest = std::string(128, 'a') + "/" + std::string(127, 'b');  // 256 characters
    const std::string widest(255, 'c');
    WriteText(w.dir / "long.lst", "target\ta.txt\t" + longest + "\nsystem\ta.txt\t" + widest + "\ntarget\ta.txt\tshort.txt\n");
    Result r = Tool(w.PackArgs("s.exe") + std::vector<std::string>{"--from", (w.dir / "long.lst").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // "C:\T\" and 256 characters are more than a Windows path holds: a
    // warning, since the user may choose a shorter directory.
    std::vector<std::string> pathWarnings;
    for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
        if (Contains(r.err.substr(at, end - at), "in the default target directory")) pathWarnings.push_back(r.err.substr(at, end - at));
    // Only the first: the second goes to the system directory, which is not
    // known, and the third is short.
    ASSERT_EQ(pathWarnings.size(), 1u) << r.err;
    EXPECT_TRUE(Contains(pathWarnings[0], "long.lst:1)")) << r.err;
    EXPECT_TRUE(Contains(pathWarnings[0], "its path has 261 characters, more than the 259")) << r.err;
    ReadSetup s = Read(w.dir / "s.exe");
    ASSERT_EQ(s.entries.size(), 3u);
    EXPECT_EQ(s.entries[0].name.size(), 256u);
    EXPECT_EQ(s.entries[1].name.size(), 255u);
    EXPECT_EQ(Tool({"verify", (w.dir / "s.exe").string()}).exitCode, 0);
}

TEST(Pack, TargetDirectoriesTheInstallerCanCreate) {
    OneFile w;
    const std::string longest = "C:\\" + std::string(244, 'p');  // 247 characters
    for (const std::string& dir : {std::string("C:\\"), std::string("d:/Programme/App/"),
                                   std::string("\\\\server\\share\\App"), std::string("C:\\a..b\\.x\\ Leer"), longest,
                                   longest + "\\"}) {
        SCOPED_TRACE(dir);
        Result r = Tool(w.PackArgs("s.exe", "T", dir) + std::vector<std::string>{w.source.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::wstring read = Read(w.dir / "s.exe").targetPath;
        EXPECT_EQ(std::string(read.begin(), read.end()), dir);
    }
}

}  // namespace
