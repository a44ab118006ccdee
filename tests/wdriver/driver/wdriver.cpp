// wdriver: drives and inspects Windows programs for the end-to-end tests.
//
//   wdriver.exe SCRIPT   runs the commands in SCRIPT (UTF-8, one per line)
//   wdriver.exe -        reads commands from stdin, answering each at once
//
// Every command gives one line of JSON on stdout. See README.md for the
// commands. The driver never stops at a failed command: it reports it
// ({"ok":false,"error":...}) and goes on, so the test decides what matters.
//
// This file reads the lines and writes the answers. Driver runs one line:
// CommandLine splits it, the command groups (WindowCommands,
// DumpCommands, ControlCommands, KeyCommands, MouseCommands,
// ProcessCommands, FileHoldCommands) carry it out on the window that Target
// holds; HookChannel is the channel to wdhook.dll inside the program.
#include <windows.h>

#include <string>

#include "Driver.h"
#include "Json.h"
#include "Text.h"

namespace {

void WriteLine(HANDLE out, const std::string& s) {
    std::string line = s + "\n";
    DWORD written = 0;
    WriteFile(out, line.data(), (DWORD)line.size(), &written, nullptr);
}

void ReadAll(HANDLE h, std::string& out) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
}

// Interactive: answers each line as it comes, so the harness can act
// between two commands (check files, take a screenshot). Ends at the end of
// the input or on the line "quit".
void RunInteractive(Driver& driver, HANDLE out) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buf[4096];
    DWORD n = 0;
    int number = 0;
    bool eof = false;
    while (!eof) {
        if (!ReadFile(in, buf, sizeof buf, &n, nullptr) || n == 0) {
            eof = true;
            if (pending.empty()) break;
            pending += '\n';
        } else {
            pending.append(buf, n);
        }
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            ++number;
            if (line == "quit") { eof = true; break; }
            std::string result = driver.Run(Widen(line), number);
            if (!result.empty()) WriteLine(out, result);
        }
    }
}

// A whole script file (UTF-8, with or without a byte order mark).
bool RunScript(Driver& driver, const std::wstring& path, HANDLE out) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    std::string text;
    ReadAll(f, text);
    CloseHandle(f);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    int number = 0;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++number;
        std::string result = driver.Run(Widen(line), number);
        if (!result.empty()) WriteLine(out, result);
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc != 2) {
        WriteLine(out, "{\"line\":0,\"cmd\":\"\",\"ok\":false,\"error\":\"usage: wdriver.exe SCRIPT | wdriver.exe -\"}");
        return 2;
    }
    Driver driver;
    std::string initError;
    if (!driver.Init(initError)) {
        Json j;
        j.Begin().Field("line", 0).Field("cmd", "").Field("ok", false).Field("error", "init-failed")
            .Field("detail", initError).End();
        WriteLine(out, j.Take());
        return 2;
    }
    std::wstring source = argv[1];
    if (source == L"-") {
        RunInteractive(driver, out);
    } else if (!RunScript(driver, source, out)) {
        WriteLine(out, "{\"line\":0,\"cmd\":\"\",\"ok\":false,\"error\":\"cannot open the script\"}");
        return 2;
    }
    driver.Finish();
    return 0;
}
