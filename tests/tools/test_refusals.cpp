// Every input pack must refuse: the message names the input, the exit code
// says whose fault it is, and no setup (not even a partial one) is written.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "ToolHarness.h"

using namespace harness;

namespace {

// One refusal scenario. The label serves as the trace text and, through the name generator below,
// as the test name. prepare builds the inputs. exitCode and messageParts are what the run must
// produce. title and targetDir default to valid values, so only the cases about them need to give
// them.
struct Case {
    const char* label;
    // Prepares files in `dir` and returns pack's arguments after the
    // common --out/--title/--target-dir/--stub (which it may override).
    std::function<std::vector<std::string>(const TempDir& dir)> prepare;
    // The table uses 1 for faults in the inputs and 2 for usage faults, which the Usage section
    // gathers.
    int exitCode;
    std::vector<std::string> messageParts;  // all must appear on stderr
    // Aggregate initialization fills fields in order. A case with five initializers overrides only
    // the title, and one with six overrides the target directory as well.
    std::string title = "App";
    std::string targetDir = "C:\\Programme\\App";
};

// Each file holds its own name as text; for example, Files(d, {"a.txt"}) writes a.txt containing
// "a.txt". The returned paths keep the order of names and become positional sources.
std::vector<std::string> Files(const TempDir& d, std::initializer_list<const char*> names) {
    std::vector<std::string> v;
    for (const char* n : names) {
        WriteText(d / n, n);
        v.push_back((d / n).string());
    }
    return v;
}

// A list file that stores one small file under `name`, for `destination`.
std::function<std::vector<std::string>(const TempDir&)> Named(std::string name, std::string destination = "target") {
    // The list line has three tab-separated fields: destination, source and stored name. The
    // source field is the bare name "payload", which is why the expected messages read "payload
    // (names.lst:1)".
    return [name, destination](const TempDir& d) {
        WriteText(d / "payload", "p");
        WriteText(d / "names.lst", destination + "\tpayload\t" + name + "\n");
        return std::vector<std::string>{"--from", (d / "names.lst").string()};
    };
}

// A file of that name for the system directory, given with --system.
std::function<std::vector<std::string>(const TempDir&)> ToSystem(std::string fileName) {
    // The stored name is the file's own name, so the name rule is reached through --system rather
    // than through a list file.
    return [fileName](const TempDir& d) {
        WriteText(d / fileName, "not the installer's library");
        return std::vector<std::string>{"--system", (d / fileName).string()};
    };
}

// One plain file, for cases about the texts around it.
std::vector<std::string> OneFile(const TempDir& d) { return Files(d, {"a.txt"}); }

// After --stub and the other stub, the default stub.exe follows as a positional argument, so the
// run still has a file to pack. Because "--stub" is among the returned arguments, the test adds no
// --stub of its own.
std::function<std::vector<std::string>(const TempDir&)> WithStub(Buf stub) {
    return [stub](const TempDir& d) {
        WriteFile(d / "other-stub.exe", stub);
        return std::vector<std::string>{"--stub", (d / "other-stub.exe").string(), (d / "stub.exe").string()};
    };
}

// a.txt is created so that list lines naming it as their source point at an existing file, leaving
// the fault in the list text alone.
std::function<std::vector<std::string>(const TempDir&)> WithList(std::string text) {
    return [text](const TempDir& d) {
        WriteText(d / "a.txt", "a");
        WriteText(d / "bad.lst", text);
        return std::vector<std::string>{"--from", (d / "bad.lst").string()};
    };
}

// A string literal with every byte it holds, NULs included.
template <size_t N>
std::string Raw(const char (&s)[N]) {
    // N counts the terminating NUL, so N - 1 bytes are kept. Building from a length also keeps
    // embedded NULs, which the const char* constructor would cut off at the first one. For
    // example, Raw("a\0b") gives 3 bytes.
    return std::string(s, N - 1);
}

// EXPECT_EQ is used rather than ASSERT_EQ because the lambda returns a vector, and ASSERT_* only
// works in functions returning void. An empty option makes the FIFO a plain source.
std::function<std::vector<std::string>(const TempDir&)> Fifo(std::string option, std::string name) {
    return [option, name](const TempDir& d) {
        EXPECT_EQ(mkfifo((d / name).c_str(), 0600), 0);
        std::vector<std::string> args;
        if (!option.empty()) args.push_back(option);
        args.push_back((d / name).string());
        // As in WithStub, stub.exe becomes a positional source, so the FIFO is the only fault.
        if (option == "--stub") args.push_back((d / "stub.exe").string());
        return args;
    };
}

// The literal has 11 characters plus its terminator. Only those 11 bytes are appended behind
// FakeStub's bytes.
Buf FinishedSetup() {
    Buf b = FakeStub();
    const char archive[] = "QVA\0\0\0\0\0\0\0\0";
    b.insert(b.end(), archive, archive + 11);
    return b;
}

// The function-local static is built on first call, so INSTANTIATE_TEST_SUITE_P can take
// Cases().size() during static initialization without depending on the order in which globals are
// initialized.
const std::vector<Case>& Cases() {
    // Labels must stay distinct after the name generator turns non-alphanumeric characters into
    // '_', since they become test names.
    static const std::vector<Case> cases = {
        // Sources.
        {"missing file", [](const TempDir& d) { return std::vector<std::string>{(d / "nope.txt").string()}; },
         1, {"nope.txt", "No such file or directory"}},
        {"directory without files",
         [](const TempDir& d) { fs::create_directory(d / "adir"); return std::vector<std::string>{(d / "adir").string()}; },
         1, {"adir: the directory holds no file to pack"}},
        {"file too large for the installer",
         [](const TempDir& d) {
             // Sparse: one byte more than the installer takes.
             WriteText(d / "huge.bin", "");
             // 512ull << 20 is 536,870,912, so the file has 536,870,913 bytes, matching the
             // expected message. The resize leaves the file sparse and writes no data.
             fs::resize_file(d / "huge.bin", (512ull << 20) + 1);
             return std::vector<std::string>{(d / "huge.bin").string()};
         },
         1, {"huge.bin: 536,870,913 bytes", "536,870,912 bytes, 512 MiB, at most"}},
        {"file too large for the installer, in a list file",
         [](const TempDir& d) {
             // For a source taken from a list file, the message names it together with its list
             // position, as in "huge.bin (…big.lst:1)".
             WriteText(d / "huge.bin", "");
             fs::resize_file(d / "huge.bin", 2126221421ull);  // one the installer could size a buffer for
             // Fields: destination target, source huge.bin, stored name gross.bin.
             WriteText(d / "big.lst", "target\thuge.bin\tgross.bin\n");
             return std::vector<std::string>{"--from", (d / "big.lst").string()};
         },
         1, {"huge.bin (", "big.lst:1): 2,126,221,421 bytes", "536,870,912 bytes"}},
        {"missing list file", [](const TempDir& d) { return std::vector<std::string>{"--from", (d / "no.lst").string()}; },
         1, {"no.lst"}},
        {"missing source in list file", WithList("target\tnot-here.txt\n"), 1, {"not-here.txt", "bad.lst:1"}},
        {"NUL inside a source path", WithList(Raw("target\ta.txt\0.exe\n")), 1, {"bad.lst:1", "a.txt\\x00.exe", "NUL"}},

        // The source is examined before its name, with the system's reason.
        {"directory without files, with a trailing slash",
         [](const TempDir& d) {
             // The path keeps its trailing slash, and the expected message repeats it as given, as
             // "adir/".
             fs::create_directory(d / "adir");
             return std::vector<std::string>{(d / "adir").string() + "/"};
         },
         1, {"adir/: the directory holds no file to pack"}},
        {"file with a trailing slash",
         [](const TempDir& d) {
             // With a trailing slash, a regular file fails path resolution, and the system's
             // reason "Not a directory" must reach the message.
             WriteText(d / "a.txt", "a");
             return std::vector<std::string>{(d / "a.txt").string() + "/"};
         },
         1, {"a.txt/", "Not a directory"}},
        {"symbolic link loop",
         [](const TempDir& d) {
             // create_symlink(target, link) makes loop1 point at loop2 and loop2 at loop1, so
             // resolving loop1 fails with the system's "Too many levels of symbolic links".
             fs::create_symlink(d / "loop2", d / "loop1");
             fs::create_symlink(d / "loop1", d / "loop2");
             return std::vector<std::string>{(d / "loop1").string()};
         },
         1, {"loop1", "Too many levels of symbolic links"}},
        {"FIFO as a source", Fifo("", "pipe"), 1, {"pipe", "is a FIFO"}},

        // Only regular files are read; list files only up to a size.
        {"FIFO as list file", Fifo("--from", "fifo.lst"), 1, {"fifo.lst", "is a FIFO"}},
        {"device as list file", [](const TempDir&) { return std::vector<std::string>{"--from", "/dev/zero"}; }, 1,
         {"/dev/zero", "is a character device"}},
        {"list file over the size limit",
         [](const TempDir& d) {
             WriteText(d / "big.lst", "");
             // 16u << 20 is 16,777,216, the limit the message names. The file is one byte larger,
             // 16,777,217.
             fs::resize_file(d / "big.lst", (16u << 20) + 1);
             return std::vector<std::string>{"--from", (d / "big.lst").string()};
         },
         1, {"big.lst", "16,777,217 bytes", "16,777,216"}},
        {"FIFO as stub", Fifo("--stub", "stub.fifo"), 1, {"stub.fifo", "is a FIFO"}},

        // What the terminal is shown of names, paths and fields.
        {"escape sequence in a missing file's path",
         [](const TempDir& d) { return std::vector<std::string>{(d / "x\x1B[2Jy").string()}; }, 1,
         {"x\\x1B[2Jy"}},
        {"control characters in the destination word", WithList("tar\x1Bget\x07\ta.txt\n"), 1,
         {"'tar\\x1Bget\\x07'"}},

        // Duplicate names in one destination, as Windows compares them.
        {"same base name from two directories",
         [](const TempDir& d) {
             // The two base names differ only in letter case and both go to the target directory,
             // so they collide.
             fs::create_directory(d / "x");
             WriteText(d / "Readme.TXT", "1");
             WriteText(d / "x" / "readme.txt", "2");
             return std::vector<std::string>{(d / "Readme.TXT").string(), (d / "x" / "readme.txt").string()};
         },
         1, {"readme.txt", "twice", "Readme.TXT"}},
        {"duplicate with accented capitals", WithList("target\ta.txt\tÉté.txt\ntarget\ta.txt\tétÉ.TXT\n"), 1,
         {"twice", "bad.lst:2"}},
        {"duplicate ÿ and Ÿ", WithList("system\ta.txt\tÿ.dll\nsystem\ta.txt\tŸ.DLL\n"), 1, {"twice", "system directory"}},
        {"duplicate through different separators", WithList("target\ta.txt\tsub/x.txt\ntarget\ta.txt\tSUB\\X.txt\n"),
         1, {"twice"}},

        // Names that are each fine but not together, or not on a drive with
        // short names: the installer would write one into the other's file,
        // or could not make a folder. list, verify and extract refuse the
        // same in a finished setup (test_examine.cpp).
        {"a short name beside the long name it may belong to",
         WithList("target\ta.txt\tHandbuch-Ausgabe.txt\ntarget\ta.txt\tHAND~DD3.TXT\n"), 1,
         {"bad.lst:2", "'HAND~DD3.TXT'", "has the form of a Windows short name", "written into that file"}},
        {"a short name as a folder", Named("PROGRA~1/app.exe"), 1, {"the component 'PROGRA~1'", "short name"}},
        {"a file, then a folder of its name in other case",
         WithList("target\ta.txt\tDoc\ntarget\ta.txt\tdoc/x.txt\n"), 1,
         {"'Doc' is stored as a file", "bad.lst:1", "is a folder of 'doc\\x.txt'", "bad.lst:2",
          "compares names case-insensitively"}},
        {"a folder, then a file of its name in other case",
         WithList("system\ta.txt\ta/b.txt\nsystem\ta.txt\tA\n"), 1,
         {"'A' is stored as a file", "bad.lst:2", "is a folder of 'a\\b.txt'", "system directory"}},
        {"a Linux file name with a backslash",
         [](const TempDir& d) {
             // On Linux a backslash is an ordinary file-name character, so this file exists under
             // a name Windows would split into a folder and a file.
             WriteText(d / "a\\b.txt", "x");
             return std::vector<std::string>{(d / "a\\b.txt").string()};
         },
         1, {"a\\b.txt: cannot store it", "holds a backslash, which Windows reads as a folder separator"}},

        // The installer provides zlib2.dll in the system directory and holds
        // it loaded while it installs: no entry can take its place there,
        // whatever the letter case and however its name was given. In the
        // target directory the name is a file like any other
        // (test_pack.cpp); list, verify and extract refuse it in a finished
        // setup (test_examine.cpp).
        {"the installer's own library for the system directory", ToSystem("zlib2.dll"), 1,
         {"zlib2.dll: cannot store it as 'zlib2.dll': in the system directory it is the installer's own "
          "decompression library 'zlib2.dll', which the installer provides there and holds loaded while it installs",
          "install the file into the target directory, or store it under another name"}},
        {"the installer's own library in capitals", ToSystem("ZLIB2.DLL"), 1,
         {"ZLIB2.DLL: cannot store it as 'ZLIB2.DLL'", "library 'zlib2.dll' (Windows compares names case-insensitively)"}},
        {"the installer's own library as a name in a list file", Named("zlib2.dll", "system"), 1,
         {"payload (", "names.lst:1): cannot store it as 'zlib2.dll'", "decompression library 'zlib2.dll',"}},
        {"the installer's own library from a directory given with --system",
         [](const TempDir& d) {
             // The directory holds an ordinary helper.dll beside Zlib2.Dll, whose mixed case must
             // still match the library's name.
             fs::create_directories(d / "bin");
             WriteText(d / "bin" / "helper.dll", "h");
             WriteText(d / "bin" / "Zlib2.Dll", "z");
             return std::vector<std::string>{"--strip", "--system", (d / "bin").string()};
         },
         1, {"Zlib2.Dll (", "cannot store it as 'Zlib2.Dll'", "case-insensitively"}},

        // Stored names: one of each message. Every rule, with its near
        // misses, is tested in-process: the installer's in
        // tests/unit/test_path_rules.cpp, the UTF-8 and code-page steps in
        // front of it in test_stored_names.cpp.
        {"reserved in a subdirectory", Named("sub/prn"), 1,
         {"'sub/prn'", "the component 'prn' is a reserved device name"}},
        {"alternate data stream", Named("ads.txt:s"), 1,
         {"'ads.txt:s'", "the character ':', which Windows does not allow"}},
        {"NUL inside a name", WithList(Raw("target\ta.txt\tab\0c.txt\n")), 1,
         {"'ab\\x00c.txt'", "control character U+0000"}},
        {"trailing dot", Named("name."), 1, {"'name.'", "the component 'name.' ends with a dot"}},
        {"trailing blank", Named("name "), 1, {"'name '", "the component 'name ' ends with a blank"}},
        {"dot-dot component", Named("../evil.dll"), 1, {"'../evil.dll'", "a '..' component"}},
        {"rooted with backslash", Named("\\Windows\\x.dll"), 1, {"absolute path (it starts with a separator)"}},
        {"drive letter", Named("C:\\x.dll"), 1, {"absolute path (it starts with the drive C:)"}},
        {"empty component", Named("a//b"), 1, {"'a//b'", "empty path component"}},
        {"name longer than the installer creates", Named("d/" + std::string(255, 'n')), 1,
         {"257 characters", "at most 256"}},
        {"component longer than Windows keeps", Named(std::string(256, 'c')), 1,
         {"256 characters long", "at most 255"}},
        {"not in Windows-1252", Named("Ωmega.txt"), 1, {"'Ωmega.txt'", "U+03A9", "Windows-1252"}},
        {"invalid UTF-8", Named("\xff\xfe.txt"), 1, {"'\\xFF\\xFE.txt'", "not valid UTF-8"}},
        {"bad base name of a command-line file",
         [](const TempDir& d) { WriteText(d / "aux.c", "x"); return std::vector<std::string>{(d / "aux.c").string()}; },
         1, {"aux.c", "reserved device name", "list file"}},
        {"title outside Windows-1252", OneFile, 1,
         {"--title", "U+03A9"}, "Ωmega"},
        {"target directory outside Windows-1252", OneFile, 1,
         {"--target-dir", "U+041F"}, "App", "C:\\Программы"},
        {"title not UTF-8", OneFile, 1, {"--title", "UTF-8"},
         "\xC3\x28"},
        {"title with a line break", OneFile, 1,
         {"--title 'App\\x0AName'", "U+000A"}, "App\nName"},
        {"title that retitles the terminal", OneFile, 1,
         {"--title", "U+001B"}, "\x1B]0;owned\x07"},
        {"title with a C1 control", OneFile, 1,
         {"--title", "control character U+0081"}, "App\xC2\x81"},

        // The default installation directory.
        {"empty target directory", OneFile, 1,
         {"--target-dir", "empty"}, "App", ""},
        {"relative target directory", OneFile, 1,
         {"--target-dir", "not an absolute directory"}, "App", "Programme\\App"},
        {"target directory without a drive", OneFile, 1,
         {"not an absolute directory"}, "App", "\\Programme\\App"},
        {"drive-relative target directory", OneFile, 1,
         {"not an absolute directory"}, "App", "C:Programme"},
        {"target directory that climbs", OneFile, 1,
         {"'..'"}, "App", "C:\\Programme\\..\\Windows"},
        {"target directory that climbs at its end", OneFile, 1,
         {"'..'"}, "App", "C:\\Programme\\.. "},
        {"network path without a share", OneFile, 1,
         {"server and a share"}, "App", "\\\\server"},
        {"device path as target directory", OneFile, 1,
         {"device path"}, "App", "\\\\?\\C:\\App"},
        {"target directory with a line break", OneFile, 1,
         {"U+000A"}, "App", "C:\\Pro\ngramme"},
        {"target directory too long to create", OneFile, 1,
         {"248 characters", "at most 247"}, "App", "C:\\" + std::string(245, 'p')},

        // The stub.
        {"stub one byte short", WithStub(FakeStub(ArchiveOffset - 1)), 1, {"other-stub.exe", "exactly"}},
        {"stub one byte long", WithStub(FakeStub(ArchiveOffset + 1)), 1, {"other-stub.exe", "larger"}},
        {"stub that is not a program", WithStub(Buf(ArchiveOffset, 0x41)), 1, {"other-stub.exe", "MZ"}},
        {"stub for x64", WithStub(FakeStub(ArchiveOffset, 0x8664)), 1, {"other-stub.exe", "0x8664"}},
        {"stub that is PE32+", WithStub(FakeStub(ArchiveOffset, 0x14C, 0x20B)), 1, {"other-stub.exe", "PE32"}},
        {"finished setup as stub", WithStub(FinishedSetup()), 1, {"other-stub.exe", "finished setup"}},
        {"missing stub",
         [](const TempDir& d) {
             // stub.exe is passed as a positional source, so the only fault is the --stub path,
             // which names a file that was never created.
             return std::vector<std::string>{"--stub", (d / "gone.exe").string(), (d / "stub.exe").string()};
         },
         1, {"gone.exe", "No such file or directory"}},

        // List files.
        {"bad destination word", WithList("# header\n\nsys\ta.txt\n"), 1, {"bad.lst:3", "'sys'"}},
        {"one field only", WithList("target\n"), 1, {"bad.lst:1", "fields"}},
        {"too many fields", WithList("target\ta.txt\tname\textra\n"), 1, {"bad.lst:1", "found 4"}},
        {"empty source", WithList("system\t\tname.dll\n"), 1, {"bad.lst:1", "source path is empty"}},
        {"fields separated by blanks", WithList("target a.txt\n"), 1, {"bad.lst:1"}},
        {"list without entries", WithList("# nothing here\n\n"), 1, {"bad.lst", "no entries"}},

        // The output.
        {"output directory missing",
         [](const TempDir& d) {
             // The directory "no" is never created, so the output's directory does not exist.
             return Files(d, {"a.txt"}) + std::vector<std::string>{"--out", (d / "no" / "s.exe").string()};
         },
         1, {"does not exist"}},
        {"output is the stub",
         [](const TempDir& d) {
             // The output names the default stub. Because the case gives --out, no default --out
             // is added.
             return Files(d, {"a.txt"}) + std::vector<std::string>{"--out", (d / "stub.exe").string()};
         },
         1, {"stub"}},
        {"output is an input",
         [](const TempDir& d) {
             // The output path is the same file as the only source.
             return Files(d, {"a.txt"}) + std::vector<std::string>{"--out", (d / "a.txt").string()};
         },
         1, {"a.txt", "output file itself"}},

        // Usage.
        {"no files", [](const TempDir&) { return std::vector<std::string>{}; }, 2, {"nothing to pack"}},
        {"level 0", [](const TempDir& d) { return Files(d, {"a.txt"}) + std::vector<std::string>{"--level", "0"}; }, 2,
         {"--level", "1 to 12"}},
        {"level 13", [](const TempDir& d) { return Files(d, {"a.txt"}) + std::vector<std::string>{"--level=13"}; }, 2,
         {"--level", "'13'"}},
        {"zlib level 10",
         [](const TempDir& d) { return Files(d, {"a.txt"}) + std::vector<std::string>{"--zlib", "--level", "10"}; }, 2,
         {"--level", "1 to 9"}},
        {"level not a number",
         [](const TempDir& d) { return Files(d, {"a.txt"}) + std::vector<std::string>{"--level", "9x"}; }, 2,
         {"--level", "'9x'"}},
        {"jobs 0", [](const TempDir& d) { return Files(d, {"a.txt"}) + std::vector<std::string>{"--jobs", "0"}; }, 2,
         {"--jobs"}},
        {"unknown option",
         [](const TempDir& d) { return Files(d, {"a.txt"}) + std::vector<std::string>{"--fast"}; }, 2,
         {"'--fast'"}},
        {"option without value", [](const TempDir& d) { return Files(d, {"a.txt"}) + std::vector<std::string>{"--system"}; },
         2, {"--system needs a value"}},
        {"out given twice",
         [](const TempDir& d) {
             // The case gives one --out, and the test body adds the default one as well because of
             // this label, so pack sees --out twice.
             return Files(d, {"a.txt"}) + std::vector<std::string>{"--out", (d / "t.exe").string()};
         },
         2, {"--out given twice"}},
    };
    return cases;
}

// The parameter is an index into Cases().
class Refusal : public ::testing::TestWithParam<size_t> {};

TEST_P(Refusal, NamesTheInputAndWritesNothing) {
    const Case& c = Cases()[GetParam()];
    SCOPED_TRACE(c.label);
    TempDir d;
    // The default stub is written before prepare runs, so cases can refer to stub.exe, for example
    // as a positional source.
    WriteFile(d / "stub.exe", FakeStub());
    std::vector<std::string> rest = c.prepare(d);
    // A case that gives its own --out or --stub replaces the default one.
    bool ownOut = false, ownStub = false;
    // Finding an option anywhere in the case's arguments is enough to suppress the default one.
    for (auto& a : rest) {
        ownOut |= a == "--out";
        ownStub |= a == "--stub";
    }
    // The common arguments come first and the case's arguments last.
    std::vector<std::string> args = {"pack", "--title", c.title, "--target-dir", c.targetDir};
    // "out given twice" is the one case that gives --out and still gets the default.
    if (!ownOut || std::string(c.label) == "out given twice") args = args + std::vector<std::string>{"--out", (d / "s.exe").string()};
    if (!ownStub) args = args + std::vector<std::string>{"--stub", (d / "stub.exe").string()};
    // The snapshot is taken after prepare, so only files the tool itself creates would differ.
    const std::vector<std::string> before = d.List();
    Result r = Tool(args + rest);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const std::string& part : c.messageParts) EXPECT_TRUE(Contains(r.err, part)) << "missing '" << part << "' in: " << r.err;
    // Every refusal message carries this prefix, besides its case-specific parts.
    EXPECT_TRUE(Contains(r.err, "mksetup: ")) << r.err;
    // Whatever the input held, the terminal gets no control character.
    EXPECT_FALSE(HasRawControl(r.err)) << r.err;
    // A refusal writes nothing to stdout.
    EXPECT_EQ(r.out, "");
    // Nothing new in the directory: no setup, no partial file.
    EXPECT_EQ(d.List(), before);
}

// The name generator maps each non-alphanumeric byte of a label to '_'. For example, "level 0"
// becomes "level_0", and in "duplicate ÿ and Ÿ" each two-byte UTF-8 letter becomes "__". The cast
// to unsigned char keeps bytes of 0x80 and above valid for isalnum.
INSTANTIATE_TEST_SUITE_P(Pack, Refusal, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n;
                             for (const char* p = Cases()[info.param].label; *p; ++p)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(Pack, UnreadableFileIsRefused) {
    // Root bypasses file permissions, so the read would succeed and nothing would be refused.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir d;
    WriteFile(d / "stub.exe", FakeStub());
    WriteText(d / "secret.txt", "x");
    // perms::none clears every permission bit, including the owner's read bit.
    fs::permissions(d / "secret.txt", fs::perms::none);
    Result r = Tool({"pack", "--out", (d / "s.exe").string(), "--title", "T", "--target-dir", "C:\\T", "--stub",
                     (d / "stub.exe").string(), (d / "secret.txt").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(Contains(r.err, "secret.txt")) << r.err;
    EXPECT_FALSE(fs::exists(d / "s.exe"));
}

// A readable a.txt comes before the missing source, so the run fails only on missing.txt. The
// check is that the existing output keeps its old contents byte for byte.
TEST(Pack, RefusalKeepsAnExistingSetup) {
    TempDir d;
    WriteFile(d / "stub.exe", FakeStub());
    WriteText(d / "s.exe", "the old setup");
    WriteText(d / "a.txt", "a");
    Result r = Tool({"pack", "--out", (d / "s.exe").string(), "--title", "T", "--target-dir", "C:\\T", "--stub",
                     (d / "stub.exe").string(), (d / "a.txt").string(), (d / "missing.txt").string()});
    EXPECT_EQ(r.exitCode, 1);
    const Buf kept = ReadFile(d / "s.exe");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the old setup");
}

// An empty inOut or inErr means that stream's contents are not checked.
struct UsageCase {
    std::vector<std::string> args;
    int exitCode;
    std::string inOut, inErr;
};

TEST(Cli, CommandsHelpVersionAndUsageErrors) {
    const UsageCase cases[] = {
        {{}, 2, "", "no command"},
        {{"unpack"}, 2, "", "'unpack'"},
        {{"--help"}, 0, "Examples", ""},
        {{"pack", "--help"}, 0, "Exit codes", ""},
        {{"--version"}, 0, "mksetup ", ""},
        {{"pack", "--title", "T", "--target-dir", "D", "x"}, 2, "", "--out"},
        {{"pack", "--out", "o.exe", "--target-dir", "D", "x"}, 2, "", "--title"},
        {{"pack", "--out", "o.exe", "--title", "T", "x"}, 2, "", "--target-dir"},
        {{"list"}, 2, "", "exactly one"},
        {{"verify", "a.exe", "b.exe"}, 2, "", "exactly one"},
        {{"list", "--all", "a.exe"}, 2, "", "'--all'"},
        {{"--frobnicate"}, 2, "", "'--frobnicate'"},
        {{"extract"}, 2, "", "exactly one"},
        {{"extract", "s.exe", "-C"}, 2, "", "-C needs a value"},
        {{"extract", "--help"}, 0, "extract", ""},
        // Short options cluster; a letter that is no option is named.
        {{"pack", "-qx", "a"}, 2, "", "'-x'"},
        {{"pack", "-qj"}, 2, "", "-j needs a value"},
        {{"pack", "--zlib=yes", "a"}, 2, "", "--zlib takes no value"},
        {{"pack", "-qj2", "-j3"}, 2, "", "--jobs given twice"},
    };
    // The arguments are joined with spaces only for the trace text, to tell the cases apart in
    // failure output.
    for (const UsageCase& c : cases) {
        std::string joined;
        for (auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        Result r = Tool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        if (!c.inOut.empty()) EXPECT_TRUE(Contains(r.out, c.inOut)) << r.out;
        if (!c.inErr.empty()) EXPECT_TRUE(Contains(r.err, c.inErr)) << r.err;
        // A usage fault: one line naming it and where help is, not the whole usage.
        if (c.exitCode == 2) {
            // Two newlines mean the fault line plus the line pointing at help.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
            // "mksetup: " is 9 characters, so the first line must start with exactly that prefix.
            EXPECT_EQ(r.err.compare(0, 9, "mksetup: "), 0) << r.err;
            EXPECT_TRUE(Contains(r.err, "\nTry 'mksetup --help'.\n")) << r.err;
        }
        // Help and version write only to stdout.
        if (c.exitCode == 0) EXPECT_EQ(r.err, "");
    }
}

}  // namespace
