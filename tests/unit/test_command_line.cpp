// The setup's command line for unattended installation: what it reads, and
// what it does not understand.
#include <gtest/gtest.h>

#include <string>

#include "TestBytes.h"
#include "system/CommandLine.h"
#include "common/ExitCode.h"
#include "install/RunRoles.h"

using testbytes::W;

namespace {

struct Parsed {
    bool understood;
    CommandLine line;
    std::wstring offending;
};

Parsed Parse(const std::wstring& text) {
    Parsed p;
    WStr offending;
    p.understood = ParseCommandLine(text.c_str(), p.line, offending);
    p.offending = W(offending);
    return p;
}

TEST(CommandLine, ReadsTheSwitchesAsDeploymentToolsWriteThem) {
    const struct {
        const wchar_t* line;
        bool silent;
        const wchar_t* log;     // null: no /LOG=
        const wchar_t* target;  // null: no /D=
    } cases[] = {
        {L"setup.exe", false, nullptr, nullptr},
        {L"\"C:\\Downloads\\mein setup.exe\"", false, nullptr, nullptr},
        {L"\"C:\\Downloads\\mein setup.exe\" /S", true, nullptr, nullptr},
        {L"setup.exe /s", true, nullptr, nullptr},
        {L"setup.exe\t/S  ", true, nullptr, nullptr},
        {L"setup.exe /S /D=C:\\Pfad mit Leerzeichen\\Ziel", true, nullptr, L"C:\\Pfad mit Leerzeichen\\Ziel"},
        {L"setup.exe /d=c:\\ziel  ", false, nullptr, L"c:\\ziel"},
        {L"setup.exe /D=\\\\server\\freigabe\\Ziel /S", false, nullptr, L"\\\\server\\freigabe\\Ziel /S"},
        {L"setup.exe /LOG=C:\\setup.log /S", true, L"C:\\setup.log", nullptr},
        {L"setup.exe /log=\"C:\\Protokolle\\setup 1.log\" /S", true, L"C:\\Protokolle\\setup 1.log", nullptr},
        {L"setup.exe /LOG=\\\\server\\protokolle\\x.log /D=D:\\", false, L"\\\\server\\protokolle\\x.log", L"D:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + wcslen(c.line)));
        const Parsed p = Parse(c.line);
        EXPECT_TRUE(p.understood);
        EXPECT_TRUE(p.offending.empty());
        EXPECT_EQ(p.line.Silent, c.silent);
        EXPECT_EQ(p.line.HasLog, c.log != nullptr);
        EXPECT_EQ(W(p.line.LogPath), c.log ? c.log : L"");
        EXPECT_EQ(p.line.HasTarget, c.target != nullptr);
        EXPECT_EQ(W(p.line.Target), c.target ? c.target : L"");
    }
}

// Anything not understood is named, the first of it; the switches around it
// are read all the same, so that a silent run stays silent.
TEST(CommandLine, NamesWhatItDoesNotUnderstand) {
    const struct {
        const wchar_t* line;
        const wchar_t* offending;
        bool silent;
    } cases[] = {
        {L"setup.exe /VERYSILENT", L"/VERYSILENT", false},
        {L"setup.exe /S /SUPPRESSMSGBOXES", L"/SUPPRESSMSGBOXES", true},
        {L"setup.exe /X /S", L"/X", true},
        {L"setup.exe S", L"S", false},
        {L"setup.exe /SS", L"/SS", false},
        {L"setup.exe /LOG=", L"/LOG=", false},
        {L"setup.exe /D=Ziel", L"/D=Ziel", false},
        {L"setup.exe /S /D=..\\Ziel", L"/D=..\\Ziel", true},
        {L"setup.exe /D=C:Ziel", L"/D=C:Ziel", false},
        {L"setup.exe /D=\\Ziel", L"/D=\\Ziel", false},
        {L"setup.exe /D=\"C:\\Ziel\"", L"/D=\"C:\\Ziel\"", false},
        {L"setup.exe /D=", L"/D=", false},
        {L"setup.exe /D=\\\\?\\C:\\Ziel", L"/D=\\\\?\\C:\\Ziel", false},
        {L"setup.exe eins zwei", L"eins", false},
        // Quotes go around a value, not around a switch.
        {L"setup.exe \"/LOG=C:\\a b.log\"", L"\"/LOG=C:\\a b.log\"", false},
        // A quote left open would take the rest of the line, /S included.
        {L"setup.exe /LOG=\"C:\\a b.log /S", L"/LOG=\"C:\\a b.log /S", false},
        {L"setup.exe /S /LOG=\"C:\\a.log", L"/LOG=\"C:\\a.log", true},
        // Given twice, neither is taken.
        {L"setup.exe /S /s", L"/s", true},
        {L"setup.exe /LOG=C:\\a.log /LOG=C:\\b.log", L"/LOG=C:\\b.log", false},
        // A log is taken against no working directory: elevated, that is
        // often the system's own folder.
        {L"setup.exe /LOG=setup.log /S", L"/LOG=setup.log", true},
        {L"setup.exe /LOG=..\\setup.log", L"/LOG=..\\setup.log", false},
        {L"setup.exe /LOG=\\\\.\\C:\\setup.log", L"/LOG=\\\\.\\C:\\setup.log", false},
        // Device paths pass by the system's checks of a path.
        {L"setup.exe /D=\\\\.\\C:\\Ziel", L"/D=\\\\.\\C:\\Ziel", false},
        {L"setup.exe /S /D=\\\\.\\PhysicalDrive0", L"/D=\\\\.\\PhysicalDrive0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + wcslen(c.line)));
        const Parsed p = Parse(c.line);
        EXPECT_FALSE(p.understood);
        EXPECT_EQ(p.offending, c.offending);
        EXPECT_EQ(p.line.Silent, c.silent);
    }
}

TEST(CommandLine, SilenceIsFoundWithoutReadingTheRest) {
    EXPECT_TRUE(CommandLineAsksSilence(L"setup.exe /S"));
    EXPECT_TRUE(CommandLineAsksSilence(L"\"C:\\x\\setup.exe\" /s /D=C:\\Ziel"));
    EXPECT_FALSE(CommandLineAsksSilence(L"setup.exe"));
    EXPECT_FALSE(CommandLineAsksSilence(L"setup.exe /SS /LOG=a.log"));
    EXPECT_FALSE(CommandLineAsksSilence(L"setup.exe/S"));
    // In a line refused for a quote left open, the /S it swallowed counts.
    EXPECT_TRUE(CommandLineAsksSilence(L"setup.exe \"/LOG=C:\\a b.log /S"));
    EXPECT_TRUE(CommandLineAsksSilence(L"setup.exe \"/LOG=C:\\a.log /S\""));
}

// A /LOG= not understood opens no log: its path stays empty, so that
// nothing is created relative to the working directory.
TEST(CommandLine, ALogNotUnderstoodHasNoPath) {
    for (const wchar_t* line : {L"setup.exe /LOG=setup.log", L"setup.exe /LOG=\\\\?\\C:\\x.log"}) {
        const Parsed p = Parse(line);
        EXPECT_FALSE(p.understood);
        EXPECT_TRUE(p.line.HasLog);
        EXPECT_TRUE(W(p.line.LogPath).empty());
    }
}

TEST(ExitCode, ZeroOnlyWhenEveryEntryWasInstalled) {
    EXPECT_EQ(ExitCodeFor(RunOutcome::Completed, false), 0u);
    EXPECT_EQ(ExitCodeFor(RunOutcome::Completed, true), ExitCode::FailureIgnored);
    EXPECT_EQ(ExitCodeFor(RunOutcome::Aborted, false), ExitCode::StepFailed);
    EXPECT_EQ(ExitCodeFor(RunOutcome::Aborted, true), ExitCode::StepFailed);
    EXPECT_EQ(ExitCodeFor(RunOutcome::LibraryFailed, false), ExitCode::LibraryFailed);
    EXPECT_EQ(ExitCodeFor(RunOutcome::Damaged, false), ExitCode::Damaged);
    // Each kind of failure its own code.
    const unsigned codes[] = {ExitCode::Installed,     ExitCode::EndedByUser, ExitCode::CommandLine,
                              ExitCode::Damaged,       ExitCode::LibraryFailed, ExitCode::StepFailed,
                              ExitCode::FailureIgnored, ExitCode::RegistrationUnfinished};
    for (size_t i = 0; i < sizeof codes / sizeof *codes; ++i)
        for (size_t j = 0; j < i; ++j) EXPECT_NE(codes[i], codes[j]);
}

}  // namespace
