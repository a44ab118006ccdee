// What the tool puts around the installer's name rules (whose table is
// tests/unit/test_path_rules.cpp): a name arrives as UTF-8, must fit the
// code page the setup keeps names in, is judged in the form the installer
// will decode, and must not have the form of a short name; then the names of
// a setup are checked against each other. In-process; test_refusals.cpp and
// test_examine.cpp run one name of each message kind through the binary.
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

        // The form of a Windows short name, in any component: at most eight
        // characters with a '~' that something follows, at most a dot and
        // three. Windows makes "PROGRA~1" and "AB12CD~1.TXT", Wine
        // "HAND~DD3.TXT"; on a drive with short names such a name may open
        // another file.
        {"HAND~DD3.TXT", nullptr, "the component 'HAND~DD3.TXT' has the form of a Windows short name"},
        {"sub/progra~1/x.txt", nullptr, "the component 'progra~1'"},
        {"AB12CD~1.TXT", nullptr, "short name"},
        {"~1", nullptr, "short name"},
        {"A~~~~XYZ.T", nullptr, "short name"},
        // ... and near misses: too long, a long extension, two dots, the '~'
        // last or behind the dot.
        {"HANDBUCH~1.TXT", "HANDBUCH~1.TXT", ""},
        {"a~1.text", "a~1.text", ""},
        {"a~1.tar.gz", "a~1.tar.gz", ""},
        {"a~.txt", "a~.txt", ""},
        {"a.b~1", "a.b~1", ""},
        {"~", "~", ""},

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

TEST(StoredNames, ALinuxFileNameWithABackslashIsNoName) {
    std::string why;
    EXPECT_TRUE(mksetup::CheckFileNameComponent("a b.txt", why));
    EXPECT_FALSE(mksetup::CheckFileNameComponent("a\\b.txt", why));
    EXPECT_TRUE(Contains(why, "'a\\b.txt' holds a backslash, which Windows reads as a folder separator")) << why;
}

// The names of one setup against each other, in the order of its entries,
// for one directory at a time, as Windows compares them.
TEST(StoredNames, ClashesWithAnEarlierEntry) {
    using Clash = mksetup::NameClash;
    const struct {
        std::vector<std::pair<bool, std::u32string>> names;  // to the system directory, name
        Clash::Kind kind;  // of the last name
        size_t other;      // the entry it clashes with
        std::u32string folder;
    } cases[] = {
        {{{false, U"Readme.txt"}, {false, U"README.TXT"}}, Clash::SameName, 0, U""},
        {{{false, U"Été.txt"}, {false, U"éTÉ.TXT"}}, Clash::SameName, 0, U""},
        {{{false, U"sub/x"}, {false, U"SUB\\X"}}, Clash::SameName, 0, U""},
        {{{false, U"ß"}, {false, U"SS"}}, Clash::None, 0, U""},
        {{{false, U"a.txt"}, {true, U"A.TXT"}}, Clash::None, 0, U""},
        {{{false, U"x"}, {false, U"Doc"}, {false, U"doc\\x.txt"}}, Clash::FolderIsFile, 1, U"doc"},
        {{{false, U"a\\b.txt"}, {false, U"x"}, {false, U"A"}}, Clash::FileIsFolder, 0, U"a"},
        {{{true, U"a"}, {true, U"A\\b\\c"}}, Clash::FolderIsFile, 0, U"A"},
        {{{false, U"a\\B\\c"}, {false, U"A\\b"}}, Clash::FileIsFolder, 0, U"a\\B"},
        {{{false, U"a\\b"}, {false, U"a\\c"}, {false, U"A\\D"}}, Clash::None, 0, U""},
        {{{false, U"a"}, {true, U"a\\b"}}, Clash::None, 0, U""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(mksetup::EncodeUtf8(c.names.back().second));
        mksetup::NameSet set;
        Clash last;
        for (size_t i = 0; i < c.names.size(); ++i) {
            last = set.Add(c.names[i].first, c.names[i].second);
            if (i + 1 < c.names.size()) EXPECT_EQ(last.kind, Clash::None) << i;
        }
        EXPECT_EQ(last.kind, c.kind);
        if (c.kind == Clash::None) continue;
        EXPECT_EQ(last.other, c.other);
        EXPECT_EQ(mksetup::EncodeUtf8(last.folder), mksetup::EncodeUtf8(c.folder));
    }
}

}  // namespace
