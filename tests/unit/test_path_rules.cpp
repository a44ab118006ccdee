#include <gtest/gtest.h>

#include <string>

#include "TestBytes.h"
#include "archive/Windows1252.h"
#include "system/PathRules.h"

using testbytes::W;

TEST(AddBackslash, ExaminesOnlyTheLastCharacter) {
    struct Case { const wchar_t* in; const wchar_t* out; };
    const Case cases[] = {
        {L"", L"\\"},
        {L"C:\\Programme", L"C:\\Programme\\"},
        {L"C:\\Programme\\", L"C:\\Programme\\"},
        {L"C:\\", L"C:\\"},
        {L"C:/Programme/", L"C:/Programme/\\"},
        {L"C:\\a\\\\", L"C:\\a\\\\"},
        {L" C:\\x ", L" C:\\x \\"},
    };
    for (const Case& c : cases) EXPECT_EQ(W(AddBackslash(WStr(c.in))), c.out) << c.in;
}

TEST(IsBlank, OnlyBlanksCount) {
    struct Case { const wchar_t* in; bool blank; };
    const Case cases[] = {{L"", true}, {L"   ", true}, {L"  a b  ", false}, {L"\t", false}, {L" \t ", false}, {L"x", false}};
    for (const Case& c : cases) EXPECT_EQ(IsBlank(WStr(c.in)), c.blank) << c.in;
}

// The one table of entry names. Each name is given as the bytes an archive
// stores and goes through the installer's own Windows-1252 decoding, so a
// NUL or an undefined code inside a stored name is tested as it arrives.
TEST(EntryNames, OnlyNamesWindowsWritesAsGivenAndBelowTheirDirectory) {
    struct Case { std::string stored; NameFault fault; size_t at; };
    const std::string longComponent(255, 'x');
    const Case cases[] = {
        // Accepted, including near misses of every rule.
        {"readme.txt", NameFault::None, 0},
        {"sub\\file.dll", NameFault::None, 0},
        {"sub/file.dll", NameFault::None, 0},
        {"a..b.txt", NameFault::None, 0},
        {".hidden", NameFault::None, 0},
        {" leading blank", NameFault::None, 0},
        {"x..y", NameFault::None, 0},
        {"CONSOLE.txt", NameFault::None, 0},
        {"COM10", NameFault::None, 0},
        {"LPT", NameFault::None, 0},
        {"xcon", NameFault::None, 0},
        {"nul-device.txt", NameFault::None, 0},
        {"COM\xB4", NameFault::None, 0},        // an acute accent, not a digit
        {"\x80 \xC4rger.txt", NameFault::None, 0},  // "€ Ärger.txt"
        {longComponent, NameFault::None, 0},
        {std::string(128, 'a') + "\\" + std::string(127, 'b'), NameFault::None, 0},  // 256 characters

        // Absolute, or leaving the directory.
        {"", NameFault::Empty, 0},
        {"\\Windows\\x.dll", NameFault::Rooted, 0},
        {"/etc/x", NameFault::Rooted, 0},
        {"\\\\server\\share\\x", NameFault::Rooted, 0},
        {"C:\\Windows\\x.dll", NameFault::DriveLetter, 0},
        {"C:x.dll", NameFault::DriveLetter, 0},
        {"..", NameFault::ClimbsUp, 0},
        {"..\\escape.txt", NameFault::ClimbsUp, 0},
        {"../escape.txt", NameFault::ClimbsUp, 0},
        {"sub\\..\\..\\x", NameFault::ClimbsUp, 4},
        {"sub\\..", NameFault::ClimbsUp, 4},
        {"a\\..\\..\\b", NameFault::ClimbsUp, 2},
        {".. \\x", NameFault::ClimbsUp, 0},
        {"...\\x", NameFault::ClimbsUp, 0},

        // A NUL would end the name early for Windows: ".." NUL "x" opens the
        // directory above.
        {std::string("..\0x", 4), NameFault::ControlCharacter, 2},
        {std::string("a.txt\0.exe", 10), NameFault::ControlCharacter, 5},
        {"tab\there", NameFault::ControlCharacter, 3},
        {"a\x01" "b", NameFault::ControlCharacter, 1},
        {"esc\x1B[2J", NameFault::ControlCharacter, 3},
        {"del\x7F", NameFault::ControlCharacter, 3},
        {"a\x7F", NameFault::ControlCharacter, 1},
        {"undefined\x81", NameFault::ControlCharacter, 9},  // decodes to U+0081

        // Alternate data streams and characters Windows refuses.
        {"a.txt:s", NameFault::ReservedCharacter, 5},
        {"ab:c", NameFault::ReservedCharacter, 2},
        {"..:s", NameFault::ReservedCharacter, 2},
        {"ads.txt::$DATA", NameFault::ReservedCharacter, 7},
        {"a<b", NameFault::ReservedCharacter, 1},
        {"a>b", NameFault::ReservedCharacter, 1},
        {"a\"b", NameFault::ReservedCharacter, 1},
        {"a|b", NameFault::ReservedCharacter, 1},
        {"a?b", NameFault::ReservedCharacter, 1},
        {"a*b", NameFault::ReservedCharacter, 1},

        // Names Windows would write under another name, or not at all.
        {"a//b", NameFault::EmptyComponent, 2},
        {"sub\\", NameFault::EmptyComponent, 4},
        {"a/", NameFault::EmptyComponent, 2},
        {"trail. ", NameFault::TrailingDotOrBlank, 0},
        {"name.", NameFault::TrailingDotOrBlank, 0},
        {"name ", NameFault::TrailingDotOrBlank, 0},
        {"dir.\\x", NameFault::TrailingDotOrBlank, 0},
        {"dir\\.\\x", NameFault::TrailingDotOrBlank, 4},
        {" ", NameFault::TrailingDotOrBlank, 0},

        // Devices, in any directory and with any extension.
        {"CON", NameFault::DeviceName, 0},
        {"nul", NameFault::DeviceName, 0},
        {"AUX", NameFault::DeviceName, 0},
        {"prn.txt", NameFault::DeviceName, 0},
        {"COM1.txt", NameFault::DeviceName, 0},
        {"COM1", NameFault::DeviceName, 0},
        {"com0", NameFault::DeviceName, 0},
        {"com0.txt", NameFault::DeviceName, 0},
        {"LPT9.log", NameFault::DeviceName, 0},
        {"lpt9.log", NameFault::DeviceName, 0},
        {"nul.tar.gz", NameFault::DeviceName, 0},
        {"aux .txt", NameFault::DeviceName, 0},
        {"COM\xB9.txt", NameFault::DeviceName, 0},  // superscript one
        {"lpt\xB3", NameFault::DeviceName, 0},      // superscript three
        {"CONIN$", NameFault::DeviceName, 0},
        {"sub\\prn", NameFault::DeviceName, 4},

        // Lengths the installer cannot create.
        {longComponent + "y", NameFault::ComponentTooLong, 0},
        {longComponent + "yy", NameFault::TooLong, 0},
        {std::string(128, 'a') + "\\" + std::string(128, 'b'), NameFault::TooLong, 0},
        {std::string(40000, 'n'), NameFault::TooLong, 0},
    };
    for (const Case& c : cases) {
        WStr name;
        ASSERT_TRUE(DecodeWindows1252(reinterpret_cast<const uint8_t*>(c.stored.data()), c.stored.size(), name));
        ASSERT_EQ(name.size(), c.stored.size());
        const NameCheck check = CheckEntryName(name.c_str(), name.size());
        const std::string shown = c.stored.size() > 80 ? c.stored.substr(0, 20) + "..." : c.stored;
        EXPECT_EQ(static_cast<int>(check.fault), static_cast<int>(c.fault)) << shown;
        EXPECT_EQ(check.at, c.at) << shown;
        // The offending component lies inside the name and holds the fault.
        EXPECT_LE(check.componentStart + check.componentLength, name.size()) << shown;
        if (check.componentLength) {
            EXPECT_GE(check.at, check.componentStart) << shown;
            EXPECT_LT(check.at, check.componentStart + check.componentLength) << shown;
        }
        EXPECT_EQ(IsContainedRelativeName(name), c.fault == NameFault::None) << shown;
    }
}
