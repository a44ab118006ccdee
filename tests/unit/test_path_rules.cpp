#include <gtest/gtest.h>

#include "TestBytes.h"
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

TEST(TrimBlanks, RemovesOnlyBlanks) {
    struct Case { const wchar_t* in; const wchar_t* out; };
    const Case cases[] = {{L"", L""}, {L"   ", L""}, {L"  a b  ", L"a b"}, {L"\ta\t", L"\ta\t"}, {L"x", L"x"}};
    for (const Case& c : cases) EXPECT_EQ(W(TrimBlanks(WStr(c.in))), c.out) << c.in;
}

TEST(ContainedNames, RefusesNamesThatLeaveTheirDirectory) {
    struct Case { const wchar_t* name; bool ok; };
    const Case cases[] = {
        {L"readme.txt", true},
        {L"sub\\file.dll", true},
        {L"sub/file.dll", true},
        {L"a..b.txt", true},
        {L".hidden", true},
        {L"dir\\.\\x", true},
        {L"..\\escape.txt", false},
        {L"../escape.txt", false},
        {L"sub\\..\\..\\x", false},
        {L"sub\\..", false},
        {L"..", false},
        {L".. \\x", false},
        {L"...\\x", false},
        {L"C:\\Windows\\x.dll", false},
        {L"C:x.dll", false},
        {L"\\Windows\\x.dll", false},
        {L"/etc/x", false},
        {L"\\\\server\\share\\x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsContainedRelativeName(WStr(c.name)), c.ok) << c.name;
}
