// mksetup: assembles Quarvel setups (stub + archive) and inspects them.
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Compress.h"
#include "Errors.h"
#include "Inputs.h"
#include "Examine.h"
#include "Pack.h"
#include "Platform.h"
#include "Text.h"
#include "archive/ArchiveOffset.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef MKSETUP_VERSION
#define MKSETUP_VERSION "0.0.0"
#endif

namespace mksetup {
namespace {

const char* const kUsage =
    "Usage:\n"
    "  mksetup pack --out SETUP.exe --title TITLE --target-dir DIR [--stub STUB]\n"
    "               [--level 1-12] [--zlib] [--jobs N] [--no-checksum] [--strip] [--quiet]\n"
    "               [--from LISTFILE]... [--system FILE]... [FILE]...\n"
    "  mksetup list SETUP.exe\n"
    "  mksetup verify SETUP.exe\n"
    "  mksetup --help | --version\n";

const char* const kHelp =
    "Assembles a Quarvel setup: the installer stub followed by an archive of\n"
    "zlib-compressed files, and inspects finished setups.\n"
    "\n"
    "Commands:\n"
    "  pack     write a setup from the stub and the given files\n"
    "  list     print a setup's header, its entries and its checksum trailer\n"
    "  verify   like list, but inflate every entry as the installer does, check\n"
    "           it and the checksum; exits 1 on any damage\n"
    "\n"
    "Options of pack:\n"
    "  -o, --out SETUP.exe    the setup to write (replaced only when all went well)\n"
    "  --title TITLE          product title shown by the installer\n"
    "  --target-dir DIR       default installation directory, e.g. C:\\Programme\\App\n"
    "  --stub STUB            the installer stub (default: stub.exe beside mksetup)\n"
    "  --level N              compression level: 1-12 with libdeflate (default 12),\n"
    "                         1-9 with --zlib (default 9)\n"
    "  --zlib                 compress with zlib's compress2 instead of libdeflate\n"
    "  -j, --jobs N           compression threads (default: all cores); the setup's\n"
    "                         bytes are the same for any N\n"
    "  --from LISTFILE        add the entries of a list file (see below)\n"
    "  --no-checksum          write no checksum trailer (a CRC-32 of the archive\n"
    "                         that the installer checks before it shows anything)\n"
    "  --system FILE          install FILE into the Windows system directory\n"
    "  FILE                   install FILE into the target directory\n"
    "  --strip                store the files of a directory without the\n"
    "                         directory's own name in front\n"
    "  -q, --quiet            no summary on success\n"
    "\n"
    "Files are stored in the order given on the command line (a list file's\n"
    "entries at its place), under their base name. A directory given as FILE\n"
    "(or in a list file) adds every regular file below it, sorted by name and\n"
    "stored under its path from the directory's parent (\"App\\bin\\x.dll\"; with\n"
    "--strip from the directory itself, \"bin\\x.dll\"); the installer creates the\n"
    "folders. Symbolic links inside it are not followed out of it. Names must be\n"
    "usable on Windows and fit Windows-1252; names are compared\n"
    "case-insensitively.\n"
    "\n"
    "List file: one entry per line, fields separated by one tab:\n"
    "  target|system <TAB> source path [<TAB> name to store]\n"
    "Blank lines and lines starting with '#' are ignored; relative source paths\n"
    "are relative to the list file's directory; the file is UTF-8.\n"
    "\n"
    "Exit codes: 0 success, 1 bad input (a file, name, stub or setup was refused,\n"
    "or writing failed), 2 usage error.\n"
    "\n"
    "Examples:\n"
    "  mksetup pack --out MyApp-Setup.exe --title \"MyApp 2.0\" \\\n"
    "      --target-dir 'C:\\Programme\\MyApp' app.exe readme.txt --system mylib.dll\n"
    "  mksetup pack -o Setup.exe --title MyApp --target-dir 'C:\\MyApp' --from files.lst\n"
    "  mksetup list MyApp-Setup.exe\n"
    "  mksetup verify MyApp-Setup.exe && echo ok\n";

std::string VersionText() {
    return std::string("mksetup ") + MKSETUP_VERSION + " (archive at byte " + std::to_string(ArchiveOffset) + "; " +
           LibraryVersions() + ")\n";
}

// Command-line reader for one command: options with a separate or an
// attached value ("--level=9", "-j4"), and "--" to end options.
class Args {
public:
    Args(const std::vector<std::string>& args, size_t start) : args_(args), i_(start) {}
    bool Done() const { return i_ >= args_.size(); }
    const std::string& Peek() const { return args_[i_]; }
    std::string Next() { return args_[i_++]; }

    // If the current argument is `name` (or one of its spellings), consumes
    // it and its value.
    bool Option(std::initializer_list<const char*> names, std::string& value) {
        const std::string& a = args_[i_];
        for (const char* n : names) {
            const std::string name = n;
            if (a == name) {
                if (i_ + 1 >= args_.size()) throw UsageError(name + " needs a value");
                value = args_[i_ + 1];
                i_ += 2;
                return true;
            }
            if (name.size() > 2 && a.compare(0, name.size() + 1, name + "=") == 0) {
                value = a.substr(name.size() + 1);
                ++i_;
                return true;
            }
            if (name.size() == 2 && a.size() > 2 && a.compare(0, 2, name) == 0) {  // "-j4"
                value = a.substr(2);
                ++i_;
                return true;
            }
        }
        return false;
    }

private:
    const std::vector<std::string>& args_;
    size_t i_;
};

int ParseNumber(const std::string& option, const std::string& text, int lo, int hi) {
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || v < lo || v > hi)
        throw UsageError(option + " '" + text + "': expected a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return static_cast<int>(v);
}

void SetOnce(const std::string& option, std::string& slot, bool& given, const std::string& value) {
    if (given) throw UsageError(option + " given twice");
    slot = value;
    given = true;
}

int CommandPack(const std::vector<std::string>& argv) {
    PackOptions o;
    std::string out, title, targetDir, stub, level, jobs;
    bool hasOut = false, hasTitle = false, hasTarget = false, hasStub = false, hasLevel = false, hasJobs = false;
    bool zlib = false, strip = false, optionsEnded = false;
    Args a(argv, 2);
    while (!a.Done()) {
        std::string v;
        const std::string& arg = a.Peek();
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            o.entries.push_back({Destination::Target, PathFromUtf8(a.Next()), "", ""});
        } else if (arg == "--") {
            a.Next();
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            std::cout << kUsage << "\n" << kHelp;
            return Exit::Ok;
        } else if (arg == "--zlib") {
            a.Next();
            zlib = true;
        } else if (arg == "-q" || arg == "--quiet") {
            a.Next();
            o.quiet = true;
        } else if (arg == "--no-checksum") {
            a.Next();
            o.checksum = false;
        } else if (arg == "--strip") {
            a.Next();
            strip = true;
        } else if (a.Option({"--out", "-o"}, v)) {
            SetOnce("--out", out, hasOut, v);
        } else if (a.Option({"--title"}, v)) {
            SetOnce("--title", title, hasTitle, v);
        } else if (a.Option({"--target-dir"}, v)) {
            SetOnce("--target-dir", targetDir, hasTarget, v);
        } else if (a.Option({"--stub"}, v)) {
            SetOnce("--stub", stub, hasStub, v);
        } else if (a.Option({"--level"}, v)) {
            SetOnce("--level", level, hasLevel, v);
        } else if (a.Option({"--jobs", "-j"}, v)) {
            SetOnce("--jobs", jobs, hasJobs, v);
        } else if (a.Option({"--system"}, v)) {
            o.entries.push_back({Destination::System, PathFromUtf8(v), "", ""});
        } else if (a.Option({"--from"}, v)) {
            ListFile listed = ReadListFile(PathFromUtf8(v));
            if (listed.entries.empty()) throw InputError(v + ": the list file has no entries");
            o.entries.insert(o.entries.end(), listed.entries.begin(), listed.entries.end());
            o.listFiles.push_back(listed.file);
        } else {
            throw UsageError("unknown option '" + arg + "' for pack");
        }
    }
    if (!hasOut) throw UsageError("pack needs --out SETUP.exe");
    if (!hasTitle) throw UsageError("pack needs --title TITLE");
    if (!hasTarget) throw UsageError("pack needs --target-dir DIR");
    if (out.empty()) throw UsageError("--out: the path is empty");
    if (o.entries.empty()) throw UsageError("nothing to pack: give FILEs, --system FILEs or --from LISTFILE");
    o.entries = ExpandDirectories(o.entries, strip, std::cerr);

    if (zlib) o.compression.engine = Engine::Zlib;
    else if (!LibdeflateAvailable()) o.compression.engine = Engine::Zlib;  // this build has zlib only
    const int maxLevel = MaxLevel(o.compression.engine);
    o.compression.level = hasLevel ? ParseNumber("--level", level, 1, maxLevel) : maxLevel;
    unsigned cores = std::thread::hardware_concurrency();
    o.jobs = hasJobs ? static_cast<unsigned>(ParseNumber("--jobs", jobs, 1, 256)) : (cores ? cores : 1);
    o.out = PathFromUtf8(out);
    if (hasStub) o.stub = PathFromUtf8(stub);
    if (hasStub && stub.empty()) throw UsageError("--stub: the path is empty");
    o.title = title;
    o.targetDir = targetDir;
    return RunPack(o, std::cout, std::cerr);
}

int CommandExamine(const std::vector<std::string>& argv, bool verify) {
    const std::string cmd = argv[1];
    std::vector<std::string> files;
    for (size_t i = 2; i < argv.size(); ++i) {
        if (argv[i] == "-h" || argv[i] == "--help") {
            std::cout << kUsage;
            return Exit::Ok;
        }
        if (argv[i].size() > 1 && argv[i][0] == '-') throw UsageError("unknown option '" + argv[i] + "' for " + cmd);
        files.push_back(argv[i]);
    }
    if (files.size() != 1) throw UsageError(cmd + " takes exactly one SETUP.exe");
    return verify ? RunVerify(PathFromUtf8(files[0]), std::cout, std::cerr)
                  : RunList(PathFromUtf8(files[0]), std::cout, std::cerr);
}

int Main(const std::vector<std::string>& argv) {
    LetFileSizeLimitFailWrites();
    try {
        if (argv.size() < 2) throw UsageError("no command given");
        const std::string& cmd = argv[1];
        if (cmd == "-h" || cmd == "--help" || cmd == "help") {
            std::cout << kUsage << "\n" << kHelp;
            return Exit::Ok;
        }
        if (cmd == "--version" || cmd == "-V") {
            std::cout << VersionText();
            return Exit::Ok;
        }
        if (cmd == "pack") return CommandPack(argv);
        if (cmd == "list") return CommandExamine(argv, false);
        if (cmd == "verify") return CommandExamine(argv, true);
        throw UsageError("unknown command '" + cmd + "'");
    } catch (const ToolError& e) {
        std::cout.flush();
        std::cerr << "mksetup: " << e.what() << "\n";
        if (e.ExitCode() == Exit::Usage) std::cerr << kUsage << "Try 'mksetup --help' for more.\n";
        return e.ExitCode();
    } catch (const std::bad_alloc&) {
        std::cerr << "mksetup: out of memory\n";
        return Exit::BadInput;
    } catch (const std::exception& e) {
        std::cerr << "mksetup: " << Printable(e.what()) << "\n";
        return Exit::BadInput;
    }
}

}  // namespace
}  // namespace mksetup

#if defined(_WIN32)
// Arguments arrive as UTF-16 and are handled as UTF-8 like everywhere else.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string s(n > 0 ? n - 1 : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &s[0], n, nullptr, nullptr);
        args.push_back(s);
    }
    return mksetup::Main(args);
}
#else
int main(int argc, char** argv) { return mksetup::Main(std::vector<std::string>(argv, argv + argc)); }
#endif
