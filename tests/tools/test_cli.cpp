// The conventions of a Unix tool: "-" for stdout and stdin, clustered short
// options, a progress line that moves, and one synopsis wherever it is
// written.
#include <algorithm>
#include <chrono>
#include <sstream>

#include "Progress.h"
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

// The progress line as pack draws it, with a clock the test moves: what pack
// reports every 200 ms while it waits for a file, and after each file.
TEST(Cli, ProgressLineMovesAndIsNeverRepeated) {
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::time_point();
    auto now = start;
    std::ostringstream terminal;
    std::string expected;
    auto frame = [&](const std::string& text) { expected += "\r" + text + "\033[K"; };
    {
        mksetup::ProgressLine line(terminal, true, 48u << 20, 12, [&] { return now; });
        const struct {
            int at;  // ms since the start
            uint64_t done;
            size_t files;
            const char* drawn;  // nullptr: nothing
        } steps[] = {
            {200, 0, 0, nullptr},  // nothing to tell yet
            {1000, 0, 0, "mksetup: packing   0%  0 of 48 MiB, 0 of 12 files written, 1s"},
            {1200, 0, 0, nullptr},  // not yet half a second later
            {1600, 0, 0, nullptr},  // the same text as it stands
            {2000, 0, 0, "mksetup: packing   0%  0 of 48 MiB, 0 of 12 files written, 2s"},
            {2100, 4u << 20, 1, nullptr},
            {2500, 4u << 20, 1, "mksetup: packing   8%  4 of 48 MiB, 1 of 12 files written, 2s"},
            {2700, 48u << 20, 12, nullptr},
            {3000, 48u << 20, 12, "mksetup: packing 100%  48 of 48 MiB, 12 of 12 files written, 3s"},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.at);
            now = start + milliseconds(step.at);
            line.Update(step.done, step.files);
            if (step.drawn) frame(step.drawn);
            EXPECT_EQ(terminal.str(), expected);
        }
    }
    // Gone at the end, so that the shell's prompt starts on a clean line.
    EXPECT_EQ(terminal.str(), expected + "\r\033[K");

    // A finished file is news at once; off a terminal nothing is drawn.
    std::ostringstream first, off;
    {
        mksetup::ProgressLine line(first, true, 10u << 20, 2, [&] { return start; });
        line.Update(5u << 20, 1);
        mksetup::ProgressLine disabled(off, false, 10u << 20, 2, [&] { return start; });
        disabled.Update(5u << 20, 1);
    }
    EXPECT_EQ(first.str(), "\rmksetup: packing  50%  5 of 10 MiB, 1 of 2 files written, 0s\033[K\r\033[K");
    EXPECT_EQ(off.str(), "");
}

// The synopsis as --help prints it (from the table that parsing uses), as
// the tool's README writes it and as the manual page does: word for word.
std::vector<std::string> Synopses(const std::vector<std::string>& lines, const std::string& first) {
    std::vector<std::string> synopses;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string word, joined;
        while (words >> word) joined += (joined.empty() ? "" : " ") + word;
        if (joined.empty()) continue;
        if (joined.compare(0, first.size(), first) == 0 || synopses.empty()) synopses.push_back(joined);
        else synopses.back() += " " + joined;
    }
    return synopses;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A synopsis line of the manual page as text: the font macros' arguments
// joined (.B and .I with blanks between them, the alternating ones
// without), roff's escapes for '-' and '\' read.
std::string RoffText(const std::string& line) {
    std::vector<std::string> args;
    std::string arg;
    bool quoted = false, any = false;
    const size_t macroEnd = line.find(' ');
    const std::string macro = line.substr(0, macroEnd);
    for (size_t i = macroEnd == std::string::npos ? line.size() : macroEnd + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any || !arg.empty()) args.push_back(arg);
            arg.clear();
            any = false;
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            if (e == '-') arg += '-';
            else if (e == 'e') arg += '\\';
            else if (e != ':') arg += std::string("\\") + e;
        } else {
            arg += c;
        }
    }
    if (any || !arg.empty()) args.push_back(arg);
    const bool alternating = macro.size() == 3;  // .BR, .RB, .IR, .RI, .BI, .IB
    std::string text;
    for (size_t i = 0; i < args.size(); ++i) text += (i && !alternating ? " " : "") + args[i];
    return text;
}

TEST(Cli, OneSynopsisInHelpReadmeAndManualPage) {
    const Result help = Tool({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    std::vector<std::string> usage;
    for (const std::string& line : Lines(help.out)) {
        if (line == "Usage:") continue;
        if (line.empty()) break;
        usage.push_back(line);
    }
    const std::vector<std::string> fromHelp = Synopses(usage, "mksetup ");
    ASSERT_EQ(fromHelp.size(), 5u) << help.out;  // pack, list, verify, extract, --help | --version

    const Buf readmeBytes = ReadFile(fs::path(QVA_SOURCE_DIR) / "tools" / "mksetup" / "README.md");
    const std::vector<std::string> readme = Lines(std::string(readmeBytes.begin(), readmeBytes.end()));
    auto block = std::find(readme.begin(), readme.end(), "## Synopsis");
    ASSERT_NE(block, readme.end());
    block = std::find(block, readme.end(), "```");
    ASSERT_NE(block, readme.end());
    const auto blockEnd = std::find(block + 1, readme.end(), "```");
    EXPECT_EQ(Synopses(std::vector<std::string>(block + 1, blockEnd), "mksetup "), fromHelp);

    const Buf manBytes = ReadFile(fs::path(QVA_SOURCE_DIR) / "docs" / "mksetup.1");
    const std::vector<std::string> man = Lines(std::string(manBytes.begin(), manBytes.end()));
    auto section = std::find(man.begin(), man.end(), ".SH SYNOPSIS");
    ASSERT_NE(section, man.end());
    std::vector<std::string> fromMan(1);
    for (auto it = section + 1; it != man.end() && it->compare(0, 4, ".SH ") != 0; ++it) {
        if (*it == ".br") fromMan.emplace_back();
        else fromMan.back() += " " + RoffText(*it);
    }
    EXPECT_EQ(Synopses(fromMan, "mksetup "), fromHelp);
}

}  // namespace
