// What the tool puts in front of the installer's name rules (whose table is
// tests/unit/test_path_rules.cpp): a name arrives as UTF-8, must fit the
// code page the setup keeps names in, and is judged in the form the
// installer will decode. In-process; test_refusals.cpp runs one name of each
// message kind through the binary.
#include "NameRules.h"
#include "Text.h"
#include "ToolHarness.h"

using namespace harness;

namespace {

TEST(StoredNames, TakenAsUtf8AndJudgedInTheSetupsCodePage) {
    const struct {
        std::string utf8;
        const char* stored;  // Windows-1252; nullptr: refused
        const char* why;     // words from the reason, for a refused name
    } cases[] = {
        // Both separators are stored as "\"; € has a code outside Latin-1.
        {"Ärger €.txt", "\xC4rger \x80.txt", ""},
        {"sub/dir\\x.txt", "sub\\dir\\x.txt", ""},

        // Characters whose code the installer's rules refuse.
        {"COM¹.txt", nullptr, "the component 'COM¹.txt' is a reserved device name"},
        {"a\xC2\x81", nullptr, "the control character U+0081"},

        // Outside the code page, reported before any rule the name might
        // break as well.
        {"中文.txt", nullptr, "U+4E2D '中' at character 1 cannot be stored: the setup keeps names in Windows-1252"},
        {"中:x", nullptr, "U+4E2D"},
        {"x\xF0\x9F\x98\x80", nullptr, "U+1F600 '\xF0\x9F\x98\x80' at character 2"},  // beyond 16 bits

        // Not UTF-8: a cut sequence, a surrogate, overlong "." and "/".
        {"ok\xC3", nullptr, "not valid UTF-8 (byte 2)"},
        {"a\xED\xA0\x80", nullptr, "not valid UTF-8 (byte 1)"},
        {"\xC0\xAE\xC0\xAE\xC0\xAFx", nullptr, "not valid UTF-8 (byte 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(mksetup::Printable(c.utf8));
        mksetup::StoredName out;
        std::string why;
        const bool ok = mksetup::CheckStoredName(c.utf8, out, why);
        if (c.stored) {
            EXPECT_TRUE(ok) << why;
            EXPECT_EQ(out.cp1252, c.stored);
            EXPECT_EQ(out.hasSubdirectory, out.cp1252.find('\\') != std::string::npos);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(Contains(why, c.why)) << why;
        }
    }
}

}  // namespace
