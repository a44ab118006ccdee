// The conventions of a Unix tool: "-" for stdout and stdin, clustered short
// options, and a progress line that moves.
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "ToolHarness.h"

using namespace harness;

namespace {

std::vector<std::string> Common(const TempDir& d) {
    return {"pack", "--title", "T", "--target-dir", "C:\\T", "--stub", (d / "stub.exe").string()};
}

TEST(Cli, OutDashWritesTheSetupToStdout) {
    TempDir d;
    WriteFile(d / "stub.exe", FakeStub());
    WriteFile(d / "a.bin", RandomBytes(5000, 1));
    Result file = Tool(Common(d) + std::vector<std::string>{"-o", (d / "s.exe").string(), (d / "a.bin").string()});
    ASSERT_EQ(file.exitCode, 0) << file.err;
    Result piped = Tool(Common(d) + std::vector<std::string>{"--out", "-", (d / "a.bin").string()}, d.path());
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const Buf expected = ReadFile(d / "s.exe");
    EXPECT_TRUE(Buf(piped.out.begin(), piped.out.end()) == expected) << piped.out.size() << " bytes on stdout";
    EXPECT_FALSE(fs::exists(d / "-"));
    // The summary moves out of the way of the setup.
    EXPECT_TRUE(Contains(piped.err, "wrote the setup to stdout")) << piped.err;

    Result quiet = Tool(Common(d) + std::vector<std::string>{"-qo-", (d / "a.bin").string()}, d.path());
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out.size(), expected.size());
}

TEST(Cli, FromDashReadsTheListFromStdin) {
    TempDir d;
    WriteFile(d / "stub.exe", FakeStub());
    fs::create_directories(d / "src");
    WriteText(d / "src" / "a.txt", "alpha");
    WriteText(d / "src" / "b.dll", "beta");
    // Relative paths on stdin are relative to the current directory.
    WriteText(d / "files.lst", "target\tsrc/a.txt\tReadme.txt\nsystem\tsrc/b.dll\n");
    RunOptions o;
    o.cwd = d.path();
    o.stdinFile = d / "files.lst";
    Result r = Tool(Common(d) + std::vector<std::string>{"-qj2", "-o", "s.exe", "--from", "-"}, o);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ReadSetup s = Read(d / "s.exe");
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].name, L"Readme.txt");
    EXPECT_EQ(std::string(s.entries[0].content.begin(), s.entries[0].content.end()), "alpha");
    EXPECT_EQ(s.entries[1].toSystemDir, 1);

    // A bad line is reported against stdin, like a file's.
    WriteText(d / "bad.lst", "target\tsrc/a.txt\nsomewhere\tsrc/b.dll\n");
    o.stdinFile = d / "bad.lst";
    Result bad = Tool(Common(d) + std::vector<std::string>{"-o", "t.exe", "--from", "-"}, o);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(Contains(bad.err, "stdin:2")) << bad.err;
    EXPECT_FALSE(fs::exists(d / "t.exe"));
    o.stdinFile = d / "files.lst";
    Result twice = Tool(Common(d) + std::vector<std::string>{"-o", "t.exe", "--from", "-", "--from", "-"}, o);
    EXPECT_EQ(twice.exitCode, 2) << twice.err;
    EXPECT_TRUE(Contains(twice.err, "--from - given twice")) << twice.err;
}

// Runs the tool with stderr on a terminal (a pseudo-terminal) and returns
// what the terminal showed.
std::string OnATerminal(const std::vector<std::string>& args, int& exitCode) {
    const Command command(ToolPath(), args);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);  // the summary; stderr stays on the terminal
        command.ExecOrExit();
    }
    std::string shown;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the child has gone
        shown.append(buf, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return shown;
}

TEST(Cli, ProgressLineMovesAndIsNeverRepeated) {
    TempDir d;
    WriteFile(d / "stub.exe", FakeStub());
    // Enough incompressible work at the slowest level for a few seconds.
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        const fs::path p = d / ("f" + std::to_string(i) + ".bin");
        WriteFile(p, RandomBytes(4u << 20, static_cast<uint32_t>(i)));
        files.push_back(p.string());
    }
    int rc = -1;
    const std::string shown = OnATerminal(
        Common(d) + std::vector<std::string>{"-j1", "--level", "12", "-o", (d / "s.exe").string()} + files, rc);
    ASSERT_EQ(rc, 0) << shown;
    std::vector<std::string> frames;
    const std::regex frame(R"(\rmksetup: packing +([0-9]+)%[^\r]*)");
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), frame); it != std::sregex_iterator(); ++it)
        frames.push_back((*it)[0].str());
    ASSERT_GE(frames.size(), 2u) << "no moving progress line in: " << shown;
    int last = -1;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i) EXPECT_NE(frames[i], frames[i - 1]) << "drawn twice as it stood";
        const int percent = std::stoi(frames[i].substr(frames[i].find("packing") + 8));
        EXPECT_GE(percent, last) << frames[i];
        last = percent;
    }
    EXPECT_GT(last, 0);
    // The line is cleared at the end, so the shell prompt starts clean.
    EXPECT_NE(shown.rfind("\r\033[K"), std::string::npos);
}

}  // namespace
