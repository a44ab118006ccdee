// pack with directories: every regular file below a directory, in an order
// that does not depend on the file system, under names that keep the tree,
// and the refusals that keep a setup from failing on the user's machine.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "ToolHarness.h"

using namespace harness;

namespace {

struct Tree : Workspace {
    fs::path root = dir / "Produkt";
    Tree() {
        // Created out of order: the setup must not follow the order in which
        // the file system happens to list them.
        for (const char* p : {"z.txt", "Bin/Plugins/b.dll", "Bin/app.exe", "a.txt", "Bin/Plugins/a.dll",
                              "Dokumente/Handbuch/kapitel 1.txt", "Dokumente/liesmich.txt"})
            Add(p);
    }
    void Add(const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        WriteText(root / rel, "inhalt von " + rel);
    }
    std::vector<std::string> Pack(const std::string& out, const std::vector<std::string>& inputs) const {
        return PackArgs(out) + inputs;
    }
    static std::vector<std::wstring> Names(const ReadSetup& s) {
        std::vector<std::wstring> names;
        for (const ReadEntry& e : s.entries) names.push_back(e.name);
        return names;
    }
};

const std::vector<std::wstring> kSorted = {
    L"Bin\\Plugins\\a.dll", L"Bin\\Plugins\\b.dll", L"Bin\\app.exe", L"Dokumente\\Handbuch\\kapitel 1.txt",
    L"Dokumente\\liesmich.txt", L"a.txt", L"z.txt"};

std::vector<std::wstring> Prefixed(const std::wstring& prefix) {
    std::vector<std::wstring> names;
    for (const std::wstring& n : kSorted) names.push_back(prefix + n);
    return names;
}

TEST(PackDirectory, EveryFileSortedUnderItsPathFromTheParentOrStripped) {
    Tree t;
    WriteText(t.dir / "files.lst", "system\tProdukt\tTreiber\ntarget\tProdukt/Bin/app.exe\tapp.exe\n");
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::wstring prefix;  // in front of each file's path below the tree
        uint8_t flag;
        bool listedApp;  // the list file's second line comes last
    };
    const Case cases[] = {
        {"directory as FILE", {t.root.string()}, L"Produkt\\", 0, false},
        {"--strip", {"--strip", t.root.string()}, L"", 0, false},
        {"--system with a trailing slash", {"--system", t.root.string() + "/"}, L"Produkt\\", 1, false},
        {"list file, named folder", {"--from", (t.dir / "files.lst").string()}, L"Treiber\\", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Tool(t.Pack("out.exe", c.inputs));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(Contains(r.err, "warning")) << r.err;
        ReadSetup s = Read(t.dir / "out.exe");
        std::vector<std::wstring> names = Prefixed(c.prefix);
        if (c.listedApp) names.push_back(L"app.exe");
        ASSERT_EQ(Tree::Names(s), names);
        for (size_t i = 0; i < s.entries.size(); ++i) {
            const bool app = c.listedApp && i == kSorted.size();
            EXPECT_EQ(s.entries[i].toSystemDir, app ? 0 : c.flag) << i;
            std::wstring below = app ? L"Bin\\app.exe" : kSorted[i];
            std::string rel(below.begin(), below.end());
            for (char& ch : rel)
                if (ch == '\\') ch = '/';
            const std::string text = "inhalt von " + rel;
            EXPECT_EQ(s.entries[i].content, Buf(text.begin(), text.end())) << rel;
        }
        EXPECT_EQ(Tool({"verify", (t.dir / "out.exe").string()}).exitCode, 0);
        EXPECT_TRUE(Contains(Tool({"list", (t.dir / "out.exe").string()}).out, "Dokumente\\Handbuch\\kapitel 1.txt"));
    }
}

TEST(PackDirectory, SameBytesFromTheSameTreeMadeInAnotherOrder) {
    Tree first, second;
    // The second tree gets its files in reverse order of creation.
    fs::remove_all(second.root);
    for (auto it = kSorted.rbegin(); it != kSorted.rend(); ++it) {
        std::string rel(it->begin(), it->end());
        for (char& ch : rel)
            if (ch == '\\') ch = '/';
        second.Add(rel);
    }
    ASSERT_EQ(Tool(first.Pack("out.exe", {first.root.string()})).exitCode, 0);
    ASSERT_EQ(Tool(second.Pack("out.exe", {second.root.string()})).exitCode, 0);
    EXPECT_EQ(ReadFile(first.dir / "out.exe"), ReadFile(second.dir / "out.exe"));
}

TEST(PackDirectory, LinksStayInsideTheTreeAndSpecialFilesAreRefused) {
    Tree t;
    WriteText(t.dir / "geheim.txt", "outside");
    fs::create_symlink("../a.txt", t.root / "Bin" / "verweis.txt");      // a file inside: packed
    fs::create_symlink(t.dir / "geheim.txt", t.root / "hinaus.txt");     // leads out: skipped
    fs::create_symlink("../Bin", t.root / "Dokumente" / "Kreis");        // a folder: skipped
    fs::create_symlink("nirgends", t.root / "tot.txt");                  // dangling: skipped
    Result r = Tool(t.Pack("out.exe", {t.root.string()}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::pair<fs::path, const char*> skipped[] = {
        {t.root / "hinaus.txt", "a symbolic link to something outside"},
        {t.root / "Dokumente" / "Kreis", "a symbolic link to a folder"},
        {t.root / "tot.txt", "a symbolic link that leads nowhere"}};
    for (const auto& [path, why] : skipped)
        EXPECT_TRUE(Contains(r.err, "skipped " + path.string() + ": " + why)) << r.err;
    ReadSetup s = Read(t.dir / "out.exe");
    std::vector<std::wstring> names = Tree::Names(s);
    std::vector<std::wstring> want = Prefixed(L"Produkt\\");
    want.insert(want.begin() + 3, L"Produkt\\Bin\\verweis.txt");
    EXPECT_EQ(names, want);
    for (const ReadEntry& e : s.entries) EXPECT_NE(e.content, Buf({'o', 'u', 't', 's', 'i', 'd', 'e'}));

    // A FIFO is no file: refused by name, and nothing is written.
    ASSERT_EQ(mkfifo((t.root / "Dokumente" / "rohr").c_str(), 0600), 0);
    r = Tool(t.Pack("fifo.exe", {t.root.string()}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "rohr: is a FIFO")) << r.err;
    EXPECT_FALSE(fs::exists(t.dir / "fifo.exe"));
}

TEST(PackDirectory, NamesTheInstallerCouldNotKeepApartAreRefused) {
    Tree t;
    fs::create_directories(t.dir / "leer");
    WriteText(t.dir / "Bin", "a file named like the folder");
    fs::create_directories(t.dir / "Linux" / "a");
    WriteText(t.dir / "Linux" / "a" / "b.txt", "in the folder a");
    WriteText(t.dir / "Linux" / "a\\b.txt", "a backslash in its name");
    fs::create_directories(t.dir / "Ordner" / "x\\y");
    WriteText(t.dir / "Ordner" / "x\\y" / "z.txt", "z");
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"the same name from a file and from the tree",
         {"--strip", t.root.string(), (t.root / "a.txt").string()},
         {"'a.txt' is stored twice", "Produkt/a.txt", "(" + t.root.string() + ")"}},
        {"a file where the tree has a folder",
         {"--strip", t.root.string(), (t.dir / "Bin").string()},
         {"'Bin' is stored as a file", "is a folder of 'Bin\\Plugins\\a.dll'"}},
        {"a directory without files", {(t.dir / "leer").string()}, {"leer: the directory holds no file to pack"}},
        // Linux names with a backslash, which Windows would read as folders:
        // refused for that, not as twice the name of the real folder beside
        // them.
        {"a file whose name holds a backslash, beside the folder it names",
         {(t.dir / "Linux").string()},
         {"Linux/a\\b.txt: cannot store it: the name 'a\\b.txt' holds a backslash"}},
        {"a folder whose name holds a backslash",
         {(t.dir / "Ordner").string()},
         {"Ordner/x\\y/z.txt: cannot store it: the name 'x\\y' holds a backslash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result r = Tool(t.Pack("out.exe", c.inputs));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const std::string& s : c.said) EXPECT_TRUE(Contains(r.err, s)) << s << "\n" << r.err;
        EXPECT_FALSE(fs::exists(t.dir / "out.exe"));
    }
}

// pack plans every file, then opens each again to compress it. What it
// reads then must be the file it planned: a file or a folder of the tree
// replaced by a symbolic link meanwhile, or another file put in a file's
// place, is refused, never packed with content from elsewhere. The test
// holds pack between the two: with the setup going to a pipe that nobody
// reads yet, pack stops inside its first entry, a large one, when it has
// planned everything but read only the few files it reads ahead of the one
// it writes (four, with one thread).
TEST(PackDirectory, PacksOnlyTheFilesItPlanned) {
    struct Case {
        const char* what;
        std::function<void(const Tree&)> replace;
        const char* said;
    };
    const Case cases[] = {
        {"a file of the tree replaced by a link out of it",
         [](const Tree& t) {
             fs::remove(t.root / "z.txt");
             fs::create_symlink(t.dir / "draussen" / "liesmich.txt", t.root / "z.txt");
         },
         "z.txt ("},
        {"a folder of the tree replaced by a link out of it",
         [](const Tree& t) {
             fs::rename(t.root / "Dokumente", t.dir / "Dokumente-vorher");
             fs::create_symlink(t.dir / "draussen", t.root / "Dokumente");
         },
         "kapitel 1.txt ("},
        {"a file of the tree replaced by another file",
         [](const Tree& t) {
             WriteText(t.dir / "neu.txt", "outside");
             fs::rename(t.dir / "neu.txt", t.root / "a.txt");
         },
         "a.txt ("},
        {"a file given by name replaced by another file",
         [](const Tree& t) {
             WriteText(t.dir / "neu.txt", "outside");
             fs::rename(t.dir / "neu.txt", t.dir / "given.txt");
         },
         "given.txt: is no longer the file that was planned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        for (const char* rel : {"Handbuch/kapitel 1.txt", "liesmich.txt"}) {
            fs::create_directories((t.dir / "draussen" / rel).parent_path());
            WriteText(t.dir / "draussen" / rel, "outside");
        }
        WriteFile(t.dir / "big.bin", RandomBytes(4u << 20, 7));
        WriteText(t.dir / "given.txt", "given");
        std::vector<std::string> inputs = {(t.dir / "big.bin").string()};
        for (int i = 0; i < 4; ++i) {  // read ahead with the first entry
            WriteText(t.dir / ("f" + std::to_string(i)), "f");
            inputs.push_back((t.dir / ("f" + std::to_string(i))).string());
        }
        inputs.push_back(t.root.string());
        inputs.push_back((t.dir / "given.txt").string());
        const Command command(ToolPath(), std::vector<std::string>{"pack", "-j1", "--level", "1", "-o", "-",
                                                                   "--title", "T", "--target-dir", "C:\\T", "--stub",
                                                                   t.stub.string()} + inputs);
        const std::string errFile = (t.dir / "stderr.txt").string();
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            command.ExecOrExit();
        }
        close(pipeFds[1]);
        // The setup's first bytes: everything is planned.
        pollfd ready{pipeFds[0], POLLIN, 0};
        const bool planned = poll(&ready, 1, 120000) == 1;
        EXPECT_TRUE(planned) << "pack wrote nothing";
        if (planned) c.replace(t);
        else kill(pid, SIGKILL);
        std::string setup;
        char buf[65536];
        for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) setup.append(buf, static_cast<size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        const Buf err = ReadFile(errFile);
        const std::string message(err.begin(), err.end());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << message;
        EXPECT_TRUE(Contains(message, c.said)) << message;
        EXPECT_TRUE(Contains(message, "pack reads only the files it planned")) << message;
    }
}

}  // namespace
