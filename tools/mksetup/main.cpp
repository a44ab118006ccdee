// mksetup: assembles Quarvel setups (stub + archive) and inspects them.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Compress.h"
#include "Errors.h"
#include "Inputs.h"
#include "Examine.h"
#include "Extract.h"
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
    "               [--from LISTFILE]... [--system FILE|DIR]... [FILE|DIR]...\n"
    "  mksetup list SETUP.exe\n"
    "  mksetup verify SETUP.exe\n"
    "  mksetup extract SETUP.exe [-C DIR] [--force] [--quiet]\n"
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
    "  extract  verify the setup, then write its files below a directory:\n"
    "           DIR/target/... and DIR/system/...\n"
    "\n"
    "Options of pack:\n"
    "  -o, --out SETUP.exe    the setup to write (replaced only when all went well);\n"
    "                         '-' writes it to stdout (the summary goes to stderr)\n"
    "  --title TITLE          product title shown by the installer\n"
    "  --target-dir DIR       default installation directory, e.g. C:\\Programme\\App\n"
    "  --stub STUB            the installer stub (default: stub.exe beside mksetup)\n"
    "  --level N              compression level: 1-12 with libdeflate (default 12),\n"
    "                         1-9 with --zlib (default 9)\n"
    "  --zlib                 compress with zlib's compress2 instead of libdeflate\n"
    "  -j, --jobs N           compression threads (default: all cores); the setup's\n"
    "                         bytes are the same for any N\n"
    "  --from LISTFILE        add the entries of a list file (see below); '-' reads\n"
    "                         the list from stdin\n"
    "  --no-checksum          write no checksum trailer (a CRC-32 of the whole setup\n"
    "                         that the installer checks before it shows anything)\n"
    "  --system FILE          install FILE into the Windows system directory\n"
    "  FILE                   install FILE into the target directory\n"
    "  --strip                store the files of a directory without the\n"
    "                         directory's own name in front\n"
    "  -q, --quiet            no summary on success\n"
    "Short options may be clustered (-qj2); long ones take their value as the\n"
    "next argument or after '=' (--level=9); '--' ends the options.\n"
    "\n"
    "Options of extract:\n"
    "  -C, --directory DIR    where to write (default: the current directory);\n"
    "                         made if missing\n"
    "  -f, --force            replace existing regular files\n"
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
    "Exit codes: 0 success; 1 bad input (a file, name, stub or setup was refused,\n"
    "a setup is damaged, or writing failed); 2 usage error.\n"
    "\n"
    "Examples:\n"
    "  mksetup pack --out MyApp-Setup.exe --title \"MyApp 2.0\" \\\n"
    "      --target-dir 'C:\\Programme\\MyApp' app.exe readme.txt --system mylib.dll\n"
    "  mksetup pack -o Setup.exe --title MyApp --target-dir 'C:\\MyApp' --from files.lst\n"
    "  mksetup list MyApp-Setup.exe\n"
    "  mksetup verify MyApp-Setup.exe && echo ok\n"
    "  mksetup extract MyApp-Setup.exe -C unpacked\n";

// Thrown once --help has been answered, to end the command with success.
struct HelpShown {};

std::string VersionText() {
    return std::string("mksetup ") + MKSETUP_VERSION + " (archive at byte " + std::to_string(ArchiveOffset) + "; " +
           LibraryVersions() + ")\n";
}

// One option of a command: its long name, its short letter (0 for none),
// whether it takes a value, and what it does with it. A command's options
// are a table of these, so that an option is one line in one place.
struct OptionDef {
    const char* name;
    char shortName;
    bool hasValue;
    std::function<void(const std::string& value)> apply;
};

// Reads a command's arguments with getopt_long: long options with a separate
// or an attached value ("--level 9", "--level=9"), short options clustered
// ("-qj2", "-j 2"), operands where they stand (their order matters to pack),
// and "--" to end options. Every fault is a UsageError naming the option.
void ParseCommand(const std::string& command, const std::vector<std::string>& argv, size_t first,
                  const std::vector<OptionDef>& definitions, const std::function<void(const std::string&)>& operand) {
    std::vector<std::string> strings;
    strings.push_back("mksetup " + command);
    strings.insert(strings.end(), argv.begin() + static_cast<std::ptrdiff_t>(first), argv.end());
    std::vector<char*> args;
    for (std::string& s : strings) args.push_back(&s[0]);
    args.push_back(nullptr);

    // '-': operands come back in order as option 1; ':': a missing value is
    // reported as ':' rather than '?'.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (size_t i = 0; i < definitions.size(); ++i) {
        const int code = definitions[i].shortName ? definitions[i].shortName : static_cast<int>(256 + i);
        longOptions.push_back({definitions[i].name, definitions[i].hasValue ? required_argument : no_argument, nullptr, code});
        if (definitions[i].shortName) {
            shortOptions += definitions[i].shortName;
            if (definitions[i].hasValue) shortOptions += ':';
        }
    }
    longOptions.push_back({nullptr, 0, nullptr, 0});

    auto definitionOf = [&](int code) -> const OptionDef* {
        for (size_t i = 0; i < definitions.size(); ++i)
            if ((definitions[i].shortName && definitions[i].shortName == code) || static_cast<int>(256 + i) == code)
                return &definitions[i];
        return nullptr;
    };
    // The option as the user wrote it, for messages.
    auto written = [&](int index) {
        std::string a = strings[static_cast<size_t>(index)];
        const size_t eq = a.find('=');
        return a.compare(0, 2, "--") == 0 && eq != std::string::npos ? a.substr(0, eq) : a;
    };

    opterr = 0;
    optind = 0;  // a fresh scan
    const int argc = static_cast<int>(args.size() - 1);
    for (;;) {
        const int before = optind ? optind : 1;
        const int c = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        if (c == 1) {
            operand(optarg);
            continue;
        }
        if (c == '?' || c == ':') {
            // A short option is named by optopt; a long one (optopt 0 or a
            // long option's code) by the argument it stood in.
            const bool isShort = optopt > 0 && optopt < 256 && strings[static_cast<size_t>(before)].compare(0, 2, "--") != 0;
            const std::string name = isShort ? std::string("-") + static_cast<char>(optopt) : written(before);
            if (c == ':') throw UsageError(name + " needs a value");
            if (!isShort && strings[static_cast<size_t>(before)].find('=') != std::string::npos && definitionOf(optopt) &&
                !definitionOf(optopt)->hasValue)
                throw UsageError(name + " takes no value");
            throw UsageError("unknown option '" + name + "' for " + command);
        }
        const OptionDef* option = definitionOf(c);
        if (!option) throw UsageError("unknown option for " + command);
        option->apply(option->hasValue ? std::string(optarg) : std::string());
    }
    for (int i = optind; i < argc; ++i) operand(strings[static_cast<size_t>(i)]);  // after "--"
}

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

// An option that may be given once; its value is kept for later checks.
struct Once {
    std::string value;
    bool given = false;
    std::function<void(const std::string&)> Setter(const std::string& option) {
        return [this, option](const std::string& v) {
            if (given) throw UsageError(option + " given twice");
            value = v;
            given = true;
        };
    }
};

std::function<void(const std::string&)> Flag(bool& flag, bool to = true) {
    return [&flag, to](const std::string&) { flag = to; };
}

[[noreturn]] void ShowHelp() {
    std::cout << kUsage << "\n" << kHelp;
    std::cout.flush();
    throw HelpShown();
}

// A list file on stdin ("--from -"): relative paths are relative to the
// current directory, and the same size limit holds as for a file.
ListFile ReadListFromStdin() {
    std::string text;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, stdin)) > 0) {
        text.append(buf, got);
        if (text.size() > MaxListFileSize)
            throw InputError("-: the list on stdin is more than a list file may hold (" + Thousands(MaxListFileSize) +
                             " bytes at most)");
    }
    if (std::ferror(stdin)) throw InputError(std::string("-: cannot read the list from stdin: ") + std::strerror(errno));
    ListFile list;
    list.file.label = "stdin";
    list.entries = ParseListFile(text, "", "stdin");
    return list;
}

int CommandPack(const std::vector<std::string>& argv) {
    PackOptions o;
    Once out, title, targetDir, stub, level, jobs;
    bool zlib = false, strip = false, stdinTaken = false;
    auto addFile = [&](Destination d) {
        return [&o, d](const std::string& v) { o.entries.push_back({d, PathFromUtf8(v), "", ""}); };
    };
    auto addList = [&](const std::string& v) {
        if (v == "-" && stdinTaken) throw UsageError("--from - given twice; stdin holds one list");
        ListFile listed = v == "-" ? ReadListFromStdin() : ReadListFile(PathFromUtf8(v));
        stdinTaken |= v == "-";
        if (listed.entries.empty()) throw InputError(v + ": the list file has no entries");
        o.entries.insert(o.entries.end(), listed.entries.begin(), listed.entries.end());
        if (v != "-") o.listFiles.push_back(listed.file);
    };
    const std::vector<OptionDef> options = {
        {"out", 'o', true, out.Setter("--out")},
        {"title", 0, true, title.Setter("--title")},
        {"target-dir", 0, true, targetDir.Setter("--target-dir")},
        {"stub", 0, true, stub.Setter("--stub")},
        {"level", 0, true, level.Setter("--level")},
        {"zlib", 0, false, Flag(zlib)},
        {"jobs", 'j', true, jobs.Setter("--jobs")},
        {"no-checksum", 0, false, Flag(o.checksum, false)},
        {"strip", 0, false, Flag(strip)},
        {"quiet", 'q', false, Flag(o.quiet)},
        {"system", 0, true, addFile(Destination::System)},
        {"from", 0, true, addList},
        {"help", 'h', false, [](const std::string&) { ShowHelp(); }},
    };
    ParseCommand("pack", argv, 2, options, addFile(Destination::Target));

    if (!out.given) throw UsageError("pack needs --out SETUP.exe (or --out - for stdout)");
    if (!title.given) throw UsageError("pack needs --title TITLE");
    if (!targetDir.given) throw UsageError("pack needs --target-dir DIR");
    if (out.value.empty()) throw UsageError("--out: the path is empty");
    if (o.entries.empty()) throw UsageError("nothing to pack: give FILEs, --system FILEs or --from LISTFILE");
    if (out.value == "-") {
        if (IsTerminal(1)) throw UsageError("--out -: stdout is a terminal; redirect it to a file or a pipe");
        o.toStdout = true;
    }
    o.entries = ExpandDirectories(o.entries, strip, std::cerr);

    if (zlib) o.compression.engine = Engine::Zlib;
    else if (!LibdeflateAvailable()) o.compression.engine = Engine::Zlib;  // this build has zlib only
    const int maxLevel = MaxLevel(o.compression.engine);
    o.compression.level = level.given ? ParseNumber("--level", level.value, 1, maxLevel) : maxLevel;
    unsigned cores = std::thread::hardware_concurrency();
    o.jobs = jobs.given ? static_cast<unsigned>(ParseNumber("--jobs", jobs.value, 1, 256)) : (cores ? cores : 1);
    o.out = PathFromUtf8(out.value);
    if (stub.given) o.stub = PathFromUtf8(stub.value);
    if (stub.given && stub.value.empty()) throw UsageError("--stub: the path is empty");
    o.title = title.value;
    o.targetDir = targetDir.value;
    // With the setup on stdout, the summary goes where the messages go.
    return RunPack(o, o.toStdout ? std::cerr : std::cout, std::cerr);
}

int CommandExamine(const std::vector<std::string>& argv, bool verify) {
    const std::string cmd = argv[1];
    std::vector<std::string> files;
    const std::vector<OptionDef> options = {
        {"help", 'h', false, [](const std::string&) { ShowHelp(); }},
    };
    ParseCommand(cmd, argv, 2, options, [&](const std::string& v) { files.push_back(v); });
    if (files.size() != 1) throw UsageError(cmd + " takes exactly one SETUP.exe");
    return verify ? RunVerify(PathFromUtf8(files[0]), std::cout, std::cerr)
                  : RunList(PathFromUtf8(files[0]), std::cout, std::cerr);
}

int CommandExtract(const std::vector<std::string>& argv) {
    ExtractOptions o;
    Once dir;
    std::vector<std::string> files;
    const std::vector<OptionDef> options = {
        {"directory", 'C', true, dir.Setter("--directory")},
        {"force", 'f', false, Flag(o.force)},
        {"quiet", 'q', false, Flag(o.quiet)},
        {"help", 'h', false, [](const std::string&) { ShowHelp(); }},
    };
    ParseCommand("extract", argv, 2, options, [&](const std::string& v) { files.push_back(v); });
    if (files.size() != 1) throw UsageError("extract takes exactly one SETUP.exe");
    if (dir.given && dir.value.empty()) throw UsageError("--directory: the path is empty");
    o.setup = PathFromUtf8(files[0]);
    o.directory = PathFromUtf8(dir.given ? dir.value : ".");
    return RunExtract(o, std::cout, std::cerr);
}

int Main(const std::vector<std::string>& argv) {
    LetFileSizeLimitFailWrites();
    try {
        if (argv.size() < 2) throw UsageError("no command given");
        const std::string& cmd = argv[1];
        if (cmd == "-h" || cmd == "--help" || cmd == "help") ShowHelp();
        if (cmd == "--version" || cmd == "-V") {
            std::cout << VersionText();
            return Exit::Ok;
        }
        if (cmd == "pack") return CommandPack(argv);
        if (cmd == "list") return CommandExamine(argv, false);
        if (cmd == "verify") return CommandExamine(argv, true);
        if (cmd == "extract") return CommandExtract(argv);
        if (!cmd.empty() && cmd[0] == '-') throw UsageError("unknown option '" + cmd + "'; a command comes first");
        throw UsageError("unknown command '" + cmd + "'");
    } catch (const HelpShown&) {
        return Exit::Ok;
    } catch (const ToolError& e) {
        std::cout.flush();
        std::cerr << "mksetup: " << e.what() << "\n";
        if (e.ExitCode() == Exit::Usage) std::cerr << "Try 'mksetup --help'.\n";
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
