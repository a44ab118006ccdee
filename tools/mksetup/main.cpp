// mksetup: assembles Quarvel setups (stub + archive) and inspects them.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <new>
#include <stdexcept>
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
// Used only when the build defines no version; VersionText prints it.
#define MKSETUP_VERSION "0.0.0"
#endif

namespace mksetup {
namespace {

// How an option shows in the usage synopsis.
enum class InSynopsis {
    Required,          // --out SETUP.exe
    Optional,          // [--stub STUB]
    OptionalByLetter,  // [-C DIR]
    Repeated,          // [--from LISTFILE]...
};

// One option of a command: the words the user types, the synopsis shows
// and --help explains. Parsing, the synopsis and --help all come from the
// table of commands below, so they cannot drift apart; the manual page and
// the tool's README repeat the synopsis, which a test holds equal to it.
struct OptionSpec {
    const char* name;    // the long name
    char letter;         // the short name, 0 for none
    const char* value;   // the value's name, nullptr for a flag
    InSynopsis synopsis;
    const char* help;    // for --help; a "\n" continues it on the next line
};

// A command: its name, the synopsis and help texts, its option table, and the function Main calls
// with the whole argument vector (argv[1] being the command name).
struct CommandSpec {
    const char* name;
    const char* operands;     // in the synopsis, behind the options
    const char* summary;      // for --help's list of commands; "\n" continues
    std::vector<OptionSpec> options;
    const char* operandHelp;  // for --help, behind the options; may be empty
    int (*run)(const std::vector<std::string>& argv);
};

// The commands, each reading its own arguments after the table.
int CommandPack(const std::vector<std::string>& argv);
int CommandList(const std::vector<std::string>& argv);
int CommandVerify(const std::vector<std::string>& argv);
int CommandExtract(const std::vector<std::string>& argv);

// Built once on first use. Usage, Help, CommandNamed and Main all read this one vector, and
// ParseCommand gets one of its entries, so an option added here needs a matching handler in its
// command's function, or ParseCommand throws logic_error.
const std::vector<CommandSpec>& Commands() {
    static const std::vector<CommandSpec> commands = {
        {"pack",
         "[FILE|DIR]...",
         "write a setup from the stub and the given files",
         {
             {"out", 'o', "SETUP.exe", InSynopsis::Required,
              "the setup to write (replaced only when all went well);\n'-' writes it to stdout (the summary goes to stderr)"},
             {"title", 0, "TITLE", InSynopsis::Required, "product title shown by the installer"},
             {"target-dir", 0, "DIR", InSynopsis::Required,
              "default installation directory, e.g. C:\\Programme\\App"},
             {"stub", 0, "STUB", InSynopsis::Optional, "the installer stub (default: stub.exe beside mksetup)"},
             {"level", 0, "N", InSynopsis::Optional,
              "compression level: 1-12 with libdeflate (default 12),\n1-9 with --zlib (default 9)"},
             {"zlib", 0, nullptr, InSynopsis::Optional, "compress with zlib's compress2 instead of libdeflate"},
             {"jobs", 'j', "N", InSynopsis::Optional,
              "compression threads (default: all cores); the setup's\nbytes are the same for any N"},
             {"no-checksum", 0, nullptr, InSynopsis::Optional,
              "write no checksum trailer (a CRC-32 of the whole setup\nthat the installer checks before it shows anything)"},
             {"strip", 0, nullptr, InSynopsis::Optional,
              "store the files of a directory without the\ndirectory's own name in front"},
             {"quiet", 'q', nullptr, InSynopsis::Optional, "no summary on success"},
             {"uninstall", 0, nullptr, InSynopsis::Optional,
              "add the uninstall component (qvuninst.dll beside the\nstub) as the first file: the product appears in Apps &\n"
              "Features and can be removed again"},
             {"publisher", 0, "NAME", InSynopsis::Optional, "with --uninstall: the publisher Apps & Features shows"},
             {"product-version", 0, "VERSION", InSynopsis::Optional,
              "with --uninstall: the version Apps & Features shows"},
             {"from", 0, "LISTFILE", InSynopsis::Repeated,
              "add the entries of a list file (see below); '-' reads\nthe list from stdin"},
             {"system", 0, "FILE|DIR", InSynopsis::Repeated,
              "install FILE (every file below DIR) into the Windows\nsystem directory"},
         },
         "  FILE|DIR               install FILE (every file below DIR) into the target\n"
         "                         directory\n"
         "Short options may be clustered (-qj2); long ones take their value as the\n"
         "next argument or after '=' (--level=9); '--' ends the options.\n",
         CommandPack},
        {"list", "SETUP.exe", "print a setup's header, its entries and its checksum trailer", {}, "", CommandList},
        {"verify", "SETUP.exe",
         "like list, but inflate every entry as the installer does, check\nit and the checksum; exits 1 on any damage",
         {}, "", CommandVerify},
        {"extract", "SETUP.exe",
         "verify the setup, then write its files below a directory:\nDIR/target/... and DIR/system/...",
         {
             {"directory", 'C', "DIR", InSynopsis::OptionalByLetter,
              "where to write (default: the current directory);\nmade if missing"},
             {"force", 'f', nullptr, InSynopsis::Optional, "replace existing regular files"},
             {"quiet", 'q', nullptr, InSynopsis::Optional, "no summary on success"},
         },
         "", CommandExtract},
    };
    return commands;
}

// Help prints this after the usage lines and before the list of commands; kDetails closes the
// help.
const char* const kAbout =
    "Assembles a Quarvel setup: the installer stub followed by an archive of\n"
    "zlib-compressed files, and inspects finished setups.\n";

const char* const kDetails =
    "Files are stored in the order given on the command line (a list file's\n"
    "entries at its place), under their base name. A directory given as FILE\n"
    "(or in a list file) adds every regular file below it, sorted by name and\n"
    "stored under its path from the directory's parent (\"App\\bin\\x.dll\"; with\n"
    "--strip from the directory itself, \"bin\\x.dll\"); the installer creates the\n"
    "folders. Symbolic links inside it are not followed out of it. Names must be\n"
    "usable on Windows and fit Windows-1252; names are compared\n"
    "case-insensitively, and none may have the form of a Windows short name\n"
    "(PROGRA~1).\n"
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

// "--out SETUP.exe", "[--stub STUB]", "[-C DIR]", "[--from LISTFILE]...".
std::string SynopsisOf(const OptionSpec& o) {
    // OptionalByLetter shows the short form, so such an entry needs a nonzero letter; every other
    // kind shows the long name.
    std::string word = o.synopsis == InSynopsis::OptionalByLetter ? std::string("-") + o.letter
                                                                   : std::string("--") + o.name;
    if (o.value) word += std::string(" ") + o.value;
    switch (o.synopsis) {
        case InSynopsis::Required: return word;
        case InSynopsis::Optional:
        case InSynopsis::OptionalByLetter: return "[" + word + "]";
        case InSynopsis::Repeated: return "[" + word + "]...";
    }
    // Reached only if synopsis holds a value outside the enum.
    return word;
}

// The usage lines: one synopsis per command, wrapped below 80 columns
// with its continuation lines under the first option.
std::string Usage() {
    std::string usage = "Usage:\n";
    for (const CommandSpec& c : Commands()) {
        const std::string lead = std::string("  mksetup ") + c.name + " ";
        std::vector<std::string> words;
        for (const OptionSpec& o : c.options) words.push_back(SynopsisOf(o));
        words.push_back(c.operands);
        std::string line = lead;
        for (size_t i = 0; i < words.size(); ++i) {
            // A word wraps when it and its space would pass 79 columns, but never the first word
            // on a line, so an over-long word still stands alone. Continuation lines are indented
            // by the lead's width.
            if (line.size() > lead.size() && line.size() + 1 + words[i].size() > 79) {
                usage += line + "\n";
                line = std::string(lead.size(), ' ');
            } else if (line.size() > lead.size()) {
                line += ' ';
            }
            line += words[i];
        }
        usage += line + "\n";
    }
    return usage + "  mksetup --help | --version\n";
}

// Text for a help column: its "\n" continue at `indent`.
std::string Indented(const char* text, size_t indent) {
    std::string out;
    // Each "\n" in a help text becomes a newline plus `indent` spaces, lining continuations up
    // under the column where the text began.
    for (const char* p = text; *p; ++p) out += *p == '\n' ? "\n" + std::string(indent, ' ') : std::string(1, *p);
    return out;
}

std::string Help() {
    std::string help = Usage() + "\n" + kAbout + "\nCommands:\n";
    for (const CommandSpec& c : Commands()) {
        std::string name = c.name;
        // Command names sit in a 9-wide field after two spaces, so summaries start at column 11,
        // the indent their continuation lines get.
        help += "  " + name + std::string(9 - name.size(), ' ') + Indented(c.summary, 11) + "\n";
    }
    for (const CommandSpec& c : Commands()) {
        if (c.options.empty()) continue;
        help += std::string("\nOptions of ") + c.name + ":\n";
        for (const OptionSpec& o : c.options) {
            std::string word = o.letter ? std::string("-") + o.letter + ", --" + o.name : std::string("--") + o.name;
            if (o.value) word += std::string(" ") + o.value;
            // Option words are padded to 23 columns after two spaces so their help begins at
            // column 25; a word of 23 or more characters gets one space instead.
            help += "  " + word + std::string(word.size() < 23 ? 23 - word.size() : 1, ' ') + Indented(o.help, 25) +
                    "\n";
        }
        help += c.operandHelp;
    }
    return help + "\n" + kDetails;
}

const CommandSpec& CommandNamed(const std::string& name) {
    for (const CommandSpec& c : Commands())
        if (name == c.name) return c;
    // A miss means the callers and the table disagree, hence logic_error rather than UsageError.
    throw std::logic_error("no command " + name);
}

// Thrown once --help has been answered, to end the command with success.
struct HelpShown {};

// Printing and then throwing lets --help end parsing from inside a getopt handler; Main catches
// HelpShown and returns Exit::Ok, and the rest of the command is skipped.
[[noreturn]] void ShowHelp() {
    std::cout << Help();
    std::cout.flush();
    throw HelpShown();
}

// Shows the archive offset next to the build's version and the compression libraries' versions
// from LibraryVersions.
std::string VersionText() {
    return std::string("mksetup ") + MKSETUP_VERSION + " (archive at byte " + std::to_string(ArchiveOffset) + "; " +
           LibraryVersions() + ")\n";
}

// What a command does with an option's value (empty for a flag), by the
// option's long name.
using Handler = std::function<void(const std::string& value)>;

// Reads a command's arguments with getopt_long after its table: long
// options with a separate or an attached value ("--level 9", "--level=9"),
// short options clustered ("-qj2", "-j 2"), operands where they stand
// (their order matters to pack), and "--" to end options; -h and --help
// answer for every command. Every fault is a UsageError naming the option.
void ParseCommand(const CommandSpec& command, const std::vector<std::string>& argv,
                  std::map<std::string, Handler> handlers, const Handler& operand) {
    // Works on a copy of the table so that -h/--help can be appended for every command without
    // touching Commands().
    std::vector<OptionSpec> definitions = command.options;
    definitions.push_back({"help", 'h', nullptr, InSynopsis::Optional, ""});
    handlers.emplace("help", [](const std::string&) { ShowHelp(); });
    // Every option in the table must have a handler, and the counts must match; together the two
    // checks make the handlers and the table name the same set when the table has no duplicate
    // names.
    for (const OptionSpec& d : definitions)
        if (!handlers.count(d.name)) throw std::logic_error(std::string("no handler for --") + d.name);
    if (handlers.size() != definitions.size()) throw std::logic_error("a handler for an option not in the table");

    std::vector<std::string> strings;
    strings.push_back(std::string("mksetup ") + command.name);
    strings.insert(strings.end(), argv.begin() + 2, argv.end());
    std::vector<char*> args;
    // getopt_long needs mutable char pointers, and strings owns the text for the whole scan. Its
    // first element replaces both the program and the command name, so optind counts from the
    // first argument after the command and indexes into strings line up with it.
    for (std::string& s : strings) args.push_back(&s[0]);
    args.push_back(nullptr);

    // '-': operands come back in order as option 1; ':': a missing value is
    // reported as ':' rather than '?'.
    std::string shortOptions = "-:";
    std::vector<option> longOptions;
    for (size_t i = 0; i < definitions.size(); ++i) {
        // Options without a letter get codes from 256 upward by table index, so they cannot clash
        // with a character code; e.g. pack's --title, at index 1, gets 257.
        const int code = definitions[i].letter ? definitions[i].letter : static_cast<int>(256 + i);
        longOptions.push_back({definitions[i].name, definitions[i].value ? required_argument : no_argument, nullptr, code});
        if (definitions[i].letter) {
            shortOptions += definitions[i].letter;
            // A letter followed by ':' takes a required value; for pack the string becomes
            // "-:o:j:qh".
            if (definitions[i].value) shortOptions += ':';
        }
    }
    // getopt_long stops at this all-zero entry.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Maps a code back to its table entry, by letter or by 256 plus index.
    auto definitionOf = [&](int code) -> const OptionSpec* {
        for (size_t i = 0; i < definitions.size(); ++i)
            if ((definitions[i].letter && definitions[i].letter == code) || static_cast<int>(256 + i) == code)
                return &definitions[i];
        return nullptr;
    };
    // The option as the user wrote it, for messages.
    auto written = [&](int index) {
        std::string a = strings[static_cast<size_t>(index)];
        const size_t eq = a.find('=');
        // For "--level=x" the message names "--level"; a short cluster such as "-qx" stays whole.
        return a.compare(0, 2, "--") == 0 && eq != std::string::npos ? a.substr(0, eq) : a;
    };

    opterr = 0;
    // optind 0 asks GNU getopt for a full reinitialisation, so no state carries over from an
    // earlier scan.
    optind = 0;  // a fresh scan
    const int argc = static_cast<int>(args.size() - 1);
    for (;;) {
        // The argument index this call starts reading at, for naming the option in errors; optind
        // is 0 only before the first call.
        const int before = optind ? optind : 1;
        const int c = getopt_long(argc, args.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (c == -1) break;
        if (c == 1) {
            // Operands reach the callback where they stand, so pack gets files, --system and
            // --from entries in command-line order.
            operand(optarg);
            continue;
        }
        if (c == '?' || c == ':') {
            // A short option is named by optopt; a long one (optopt 0 or a
            // long option's code) by the argument it stood in.
            const bool isShort = optopt > 0 && optopt < 256 && strings[static_cast<size_t>(before)].compare(0, 2, "--") != 0;
            const std::string name = isShort ? std::string("-") + static_cast<char>(optopt) : written(before);
            if (c == ':') throw UsageError(name + " needs a value");
            // An '=' value given to a flag: getopt_long reports '?' with optopt set to the
            // option's code, definitionOf finds the entry, and its null value shows it is a flag.
            if (!isShort && strings[static_cast<size_t>(before)].find('=') != std::string::npos && definitionOf(optopt) &&
                !definitionOf(optopt)->value)
                throw UsageError(name + " takes no value");
            // Anything else getopt_long refused is reported as unknown.
            throw UsageError("unknown option '" + name + "' for " + command.name);
        }
        const OptionSpec* option = definitionOf(c);
        if (!option) throw UsageError(std::string("unknown option for ") + command.name);
        // Flags get an empty string; optarg is read only for options with a value, where
        // getopt_long has set it.
        handlers.at(option->name)(option->value ? std::string(optarg) : std::string());
    }
    // Once getopt_long has returned -1 at "--", optind points past it, and what follows is passed
    // on as operands even when it begins with '-'.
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
    // std::stol skips leading white space and takes a sign, but the text must be used up entirely
    // and lie in [lo, hi]. "9x", "" and values too large for long (stol throws) all give the same
    // UsageError.
    if (used == 0 || used != text.size() || v < lo || v > hi)
        throw UsageError(option + " '" + text + "': expected a number from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
    return static_cast<int>(v);
}

// An option that may be given once; its value is kept for later checks.
struct Once {
    std::string value;
    bool given = false;
    // Each setter captures this, so the Once must outlive the handlers; in the commands both live
    // in the same stack frame.
    std::function<void(const std::string&)> Setter(const std::string& option) {
        return [this, option](const std::string& v) {
            if (given) throw UsageError(option + " given twice");
            value = v;
            given = true;
        };
    }
};

// Sets the referenced bool to `to` each time the option appears, so a repeated flag is harmless;
// --no-checksum uses to = false to clear o.checksum.
std::function<void(const std::string&)> Flag(bool& flag, bool to = true) {
    return [&flag, to](const std::string&) { flag = to; };
}

// A list file on stdin ("--from -"): relative paths are relative to the
// current directory, and the same size limit holds as for a file.
ListFile ReadListFromStdin() {
    std::string text;
    char buf[65536];
    size_t got;
    // The limit is checked after each read, so at most one 64 KiB buffer beyond MaxListFileSize is
    // held before the read is given up.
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
    Once out, title, targetDir, stub, level, jobs, publisher, productVersion;
    bool zlib = false, strip = false, stdinTaken = false;
    // Each file operand or --system value becomes an entry with its destination and path, in
    // command-line order.
    auto addFile = [&](Destination d) {
        return [&o, d](const std::string& v) { o.entries.push_back({d, PathFromUtf8(v), "", ""}); };
    };
    auto addList = [&](const std::string& v) {
        // stdin can be read only once, so a second "--from -" is refused before anything is read.
        if (v == "-" && stdinTaken) throw UsageError("--from - given twice; stdin holds one list");
        ListFile listed = v == "-" ? ReadListFromStdin() : ReadListFile(PathFromUtf8(v));
        stdinTaken |= v == "-";
        if (listed.entries.empty()) throw InputError(v + ": the list file has no entries");
        o.entries.insert(o.entries.end(), listed.entries.begin(), listed.entries.end());
        // Only list files named by a path are recorded in o.listFiles.
        if (v != "-") o.listFiles.push_back(listed.file);
    };
    // Most handlers only collect values, while --from reads its list at once. The checks across
    // options and the parsing of numbers come after the scan, so the order of options on the line
    // does not matter to them.
    ParseCommand(CommandNamed("pack"), argv,
                 {
                     {"out", out.Setter("--out")},
                     {"title", title.Setter("--title")},
                     {"target-dir", targetDir.Setter("--target-dir")},
                     {"stub", stub.Setter("--stub")},
                     {"level", level.Setter("--level")},
                     {"zlib", Flag(zlib)},
                     {"jobs", jobs.Setter("--jobs")},
                     {"no-checksum", Flag(o.checksum, false)},
                     {"strip", Flag(strip)},
                     {"quiet", Flag(o.quiet)},
                     {"uninstall", Flag(o.uninstall)},
                     {"publisher", publisher.Setter("--publisher")},
                     {"product-version", productVersion.Setter("--product-version")},
                     {"system", addFile(Destination::System)},
                     {"from", addList},
                 },
                 addFile(Destination::Target));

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
    // --level is parsed only here, once the engine is known, because its range depends on it: the
    // upper bound and the default are MaxLevel of the chosen engine.
    o.compression.level = level.given ? ParseNumber("--level", level.value, 1, maxLevel) : maxLevel;
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
    o.jobs = jobs.given ? static_cast<unsigned>(ParseNumber("--jobs", jobs.value, 1, 256)) : (cores ? cores : 1);
    o.out = PathFromUtf8(out.value);
    if (stub.given) o.stub = PathFromUtf8(stub.value);
    if (stub.given && stub.value.empty()) throw UsageError("--stub: the path is empty");
    o.title = title.value;
    o.targetDir = targetDir.value;
    // All values were collected before this check, so --publisher may come before --uninstall on
    // the command line.
    if ((publisher.given || productVersion.given) && !o.uninstall)
        throw UsageError(std::string(publisher.given ? "--publisher" : "--product-version") +
                         " is what Apps & Features shows: it needs --uninstall");
    o.publisher = publisher.value;
    o.productVersion = productVersion.value;
    // With the setup on stdout, the summary goes where the messages go.
    return RunPack(o, o.toStdout ? std::cerr : std::cout, std::cerr);
}

// Shared by list and verify. argv[1] names the command and selects its table entry, and exactly
// one operand is accepted.
int Examine(const std::vector<std::string>& argv, bool verify) {
    const std::string cmd = argv[1];
    std::vector<std::string> files;
    // The empty handler map matches these commands' empty option tables; ParseCommand adds --help
    // itself.
    ParseCommand(CommandNamed(cmd), argv, {}, [&](const std::string& v) { files.push_back(v); });
    if (files.size() != 1) throw UsageError(cmd + " takes exactly one SETUP.exe");
    return verify ? RunVerify(PathFromUtf8(files[0]), std::cout, std::cerr)
                  : RunList(PathFromUtf8(files[0]), std::cout, std::cerr);
}

int CommandList(const std::vector<std::string>& argv) { return Examine(argv, false); }
int CommandVerify(const std::vector<std::string>& argv) { return Examine(argv, true); }

int CommandExtract(const std::vector<std::string>& argv) {
    ExtractOptions o;
    Once dir;
    std::vector<std::string> files;
    ParseCommand(CommandNamed("extract"), argv,
                 {
                     {"directory", dir.Setter("--directory")},
                     {"force", Flag(o.force)},
                     {"quiet", Flag(o.quiet)},
                 },
                 [&](const std::string& v) { files.push_back(v); });
    if (files.size() != 1) throw UsageError("extract takes exactly one SETUP.exe");
    if (dir.given && dir.value.empty()) throw UsageError("--directory: the path is empty");
    o.setup = PathFromUtf8(files[0]);
    // Without -C the files go below the current directory.
    o.directory = PathFromUtf8(dir.given ? dir.value : ".");
    return RunExtract(o, std::cout, std::cerr);
}

int Main(const std::vector<std::string>& argv) {
    LetFileSizeLimitFailWrites();
    try {
        if (argv.size() < 2) throw UsageError("no command given");
        const std::string& cmd = argv[1];
        // Help may be asked for in place of a command; ShowHelp throws HelpShown, which is caught
        // below.
        if (cmd == "-h" || cmd == "--help" || cmd == "help") ShowHelp();
        if (cmd == "--version" || cmd == "-V") {
            std::cout << VersionText();
            return Exit::Ok;
        }
        // A command is found only by its exact name.
        for (const CommandSpec& c : Commands())
            if (cmd == c.name) return c.run(argv);
        // A leading '-' means an option came before the command, which gets a message of its own.
        if (!cmd.empty() && cmd[0] == '-') throw UsageError("unknown option '" + cmd + "'; a command comes first");
        throw UsageError("unknown command '" + cmd + "'");
    } catch (const HelpShown&) {
        return Exit::Ok;
    } catch (const ToolError& e) {
        // stdout is flushed first, so output already produced appears before the message when both
        // go to the same place.
        std::cout.flush();
        std::cerr << "mksetup: " << e.what() << "\n";
        // Only usage errors add the pointer to --help.
        if (e.ExitCode() == Exit::Usage) std::cerr << "Try 'mksetup --help'.\n";
        return e.ExitCode();
    } catch (const std::bad_alloc&) {
        std::cerr << "mksetup: out of memory\n";
        return Exit::BadInput;
    } catch (const std::exception& e) {
        // The text goes through Printable, so control bytes in an exception's message cannot reach
        // the terminal.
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
        // The first call measures the UTF-8 size including the NUL, since length -1 asks for a
        // NUL-terminated conversion. The string gets n - 1 bytes, and a failed or empty conversion
        // yields an empty argument.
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
