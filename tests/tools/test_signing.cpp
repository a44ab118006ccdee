// Signed setups: scripts/sign-setup.sh signs with a throwaway certificate,
// osslsigncode accepts the signature, signing touches only the PE header's
// checksum and certificate entry and appends behind the file, and mksetup
// still finds and checks the archive and its trailer in front of it, whose
// checksum over the whole setup stays valid through signing and re-signing.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "Text.h"
#include "ToolHarness.h"
#include "archive/ArchiveTrailer.h"

using namespace harness;

namespace {

// Searches the PATH entries in order and returns the first executable match. It falls back to
// "/usr/bin:/bin" when PATH is unset and skips empty entries. It returns an empty path when
// nothing is found, which the SignedSetup constructor reports.
fs::path FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const fs::path candidate = fs::path(dir) / name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Reads four bytes little-endian; for example, bytes 78 56 34 12 give 0x12345678. The top byte is
// widened to uint32_t before the shift by 24, so a value of 0x80 or more is not shifted through
// signed int.
uint32_t U32At(const Buf& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Members are initialized in declaration order. dir must come first, because the three paths are
// built from it.
struct SignedSetup {
    TempDir dir;
    fs::path unsignedSetup = dir / "setup.exe", signedSetup = dir / "signed.exe", certs = dir / "certs";
    fs::path osslsigncode = FindProgram("osslsigncode");

    // Packs a 40,000-byte app.exe and a text file into setup.exe. packOptions go after the common
    // options and before the sources. EXPECT is used rather than ASSERT because a constructor
    // cannot return early through ASSERT.
    explicit SignedSetup(const std::vector<std::string>& packOptions = {}) {
        EXPECT_FALSE(osslsigncode.empty()) << "osslsigncode is not installed (scripts/setup-machine.sh installs it)";
        WriteFile(dir / "stub.exe", FakeStub());
        WriteFile(dir / "app.exe", RandomBytes(40000, 31));
        WriteText(dir / "liesmich.txt", "Hallo Welt\r\n");
        const std::vector<std::string> base = {"pack", "-q", "--out", unsignedSetup.string(), "--title", "Signiert",
                                               "--target-dir", "C:\\Programme\\Signiert", "--stub",
                                               (dir / "stub.exe").string()};
        Result pack = Tool(base + packOptions +
                           std::vector<std::string>{(dir / "app.exe").string(), (dir / "liesmich.txt").string()});
        EXPECT_EQ(pack.exitCode, 0) << pack.err;
    }

    // Without an output argument the script signs the input in place, as the in-place tests below
    // rely on. A given output path is appended as the last argument.
    Result Sign(const fs::path& in, const std::vector<std::string>& out = {}) {
        return Run("/bin/bash", std::vector<std::string>{QVA_SIGN_SCRIPT, "--self-signed", certs.string(),
                                                         in.string()} +
                                    out);
    }
    // Verifies against cert.pem in whichever certificate directory certs names at the time of the
    // call.
    Result Check(const fs::path& setup) {
        return Run(osslsigncode, {"verify", "-CAfile", (certs / "cert.pem").string(), "-in", setup.string()});
    }
};

TEST(Signing, KeepsTheArchiveAndItsTrailerAndAppendsBehindThem) {
    SignedSetup s;
    // The signed copy is written beside the unsigned setup, so the two can be compared byte by
    // byte.
    Result sign = s.Sign(s.unsignedSetup, {s.signedSetup.string()});
    ASSERT_EQ(sign.exitCode, 0) << sign.err;
    Result check = s.Check(s.signedSetup);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_TRUE(Contains(check.out, "Signature verification: ok")) << check.out;

    const Buf before = ReadFile(s.unsignedSetup), after = ReadFile(s.signedSetup);
    ASSERT_GT(after.size(), before.size());
    // In front of the end of the unsigned file only the header's checksum
    // and certificate-table entry changed, both far in front of the archive.
    const size_t pe = U32At(before, 0x3C), checksum = pe + 24 + 64, table = pe + 24 + 128;
    // Only the first before.size() bytes are compared. Everything behind them is what signing
    // appended.
    for (size_t i = 0; i < before.size(); ++i) {
        const bool patched = (i >= checksum && i < checksum + 4) || (i >= table && i < table + 8);
        if (!patched && after[i] != before[i]) {
            ADD_FAILURE() << "signing changed byte " << i;
            break;
        }
    }
    EXPECT_LT(table + 8, ArchiveOffset);
    // Behind it: zeros up to a multiple of eight, then the certificate table
    // that the header's entry points at.
    const uint32_t tableAt = U32At(after, table), tableSize = U32At(after, table + 4);
    EXPECT_EQ(tableAt % 8, 0u);
    EXPECT_GE(tableAt, before.size());
    // The padding in front of the table is fewer than eight bytes.
    EXPECT_LT(tableAt - before.size(), 8u);
    for (size_t i = before.size(); i < tableAt; ++i) EXPECT_EQ(after[i], 0) << i;
    // The certificate table ends exactly at the end of the signed file.
    EXPECT_EQ(static_cast<uint64_t>(tableAt) + tableSize, after.size());

    Result verify = Tool({"verify", s.signedSetup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "OK, 2 files")) << verify.out;
    EXPECT_TRUE(Contains(verify.out, "OK (the whole setup)")) << verify.out;
    Result list = Tool({"list", s.signedSetup.string()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_TRUE(Contains(list.out, "checksum    CRC-32 0x")) << list.out;
    // The count of appended bytes is formatted with thousands separators, as list prints it.
    const std::string behind = mksetup::Thousands(after.size() - before.size());
    EXPECT_TRUE(Contains(list.out, behind + " bytes follow the checksum trailer")) << list.out;
}

// Signing again, in place and with another certificate (a certificate
// table of another size), rewrites the same two header fields once more;
// the checksum over the whole setup stays the one pack wrote.
TEST(Signing, TheWholeSetupChecksumSurvivesSigningAndResigning) {
    SignedSetup s;
    // The CRC pack wrote is read once from the unsigned setup and must reappear after every round.
    const ReadSetup packed = Read(s.unsignedSetup);
    ASSERT_TRUE(packed.hasTrailer && packed.marked);
    char expected[64];
    // %08X gives eight uppercase hex digits, and 64 bytes hold the whole formatted message.
    std::snprintf(expected, sizeof expected, "checksum 0x%08X OK (the whole setup)", static_cast<unsigned>(packed.crc));
    const fs::path otherCerts = s.dir / "other-certs";
    const struct {
        const char* label;
        fs::path certs;
    } rounds[] = {{"signed", s.certs}, {"signed again", s.certs}, {"signed again by another", otherCerts}};
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.label);
        // Reassigning certs makes both Sign and Check use this round's certificate directory.
        s.certs = r.certs;
        // Each round signs in place, so the second and third rounds re-sign a file that is already
        // signed.
        Result sign = s.Sign(s.unsignedSetup);
        ASSERT_EQ(sign.exitCode, 0) << sign.err;
        Result check = s.Check(s.unsignedSetup);
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        Result verify = Tool({"verify", s.unsignedSetup.string()});
        EXPECT_EQ(verify.exitCode, 0) << verify.err;
        EXPECT_TRUE(Contains(verify.out, expected)) << verify.out;
    }
}

TEST(Signing, DamageInASignedSetupIsStillFound) {
    SignedSetup s;
    ASSERT_EQ(s.Sign(s.unsignedSetup, {s.signedSetup.string()}).exitCode, 0);
    const Buf good = ReadFile(s.signedSetup);
    // Signing appends only behind the file, so the trailer's position is taken from the unsigned
    // size.
    const size_t trailerAt = fs::file_size(s.unsignedSetup) - TrailerSize;
    // That offset is ArchiveOffset + 36, and the assertion below confirms it holds 2 for the two
    // packed files.
    const size_t fileCountAt = ArchiveOffset + 3 + 2 + 8 + 2 + 21;
    ASSERT_EQ(U32At(good, fileCountAt), 2u);
    const struct {
        const char* label;
        size_t at;
        uint8_t value;
        const char* message;
    } cases[] = {
        {"a letter of the title", ArchiveOffset + 5, 's', "checksum mismatch"},
        {"a byte of the stub", ArchiveOffset / 2, 0x5A, "checksum mismatch"},
        {"the mark", MarkAt + 2, 'v', "checksum mismatch"},
        {"the trailer's version", trailerAt + 7, '3', "unknown version"},
        // The walk ends behind the first entry; the trailer is found in
        // front of the certificate table.
        {"the file count lowered", fileCountAt, 1, "covers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Buf bytes = good;
        // Each case changes one byte in a fresh copy of the good signed setup.
        bytes[c.at] = c.value;
        WriteFile(s.dir / "bad.exe", bytes);
        Result verify = Tool({"verify", (s.dir / "bad.exe").string()});
        EXPECT_EQ(verify.exitCode, 1) << verify.out;
        EXPECT_TRUE(Contains(verify.err, c.message)) << verify.err;
        // The signature covers the archive as well.
        EXPECT_NE(s.Check(s.dir / "bad.exe").exitCode, 0);
    }
}

TEST(Signing, ASetupWithoutTrailerAndSigningAgainInPlace) {
    // --no-checksum packs without a trailer, so verify reports "no checksum" instead of a CRC.
    SignedSetup s({"--no-checksum"});
    ASSERT_EQ(s.Sign(s.unsignedSetup).exitCode, 0);  // in place
    Result verify = Tool({"verify", s.unsignedSetup.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_TRUE(Contains(verify.out, "no checksum")) << verify.out;
    // The size after the first signing is the reference for re-signing with the same certificate.
    const Buf once = ReadFile(s.unsignedSetup);

    // Signing a signed setup replaces its signature instead of adding one.
    Result again = s.Sign(s.unsignedSetup);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    Result check = s.Check(s.unsignedSetup);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_TRUE(Contains(check.out, "Number of verified signatures: 1")) << check.out;
    // An equal size shows the signature was replaced, not added.
    EXPECT_EQ(ReadFile(s.unsignedSetup).size(), once.size());
    EXPECT_EQ(Tool({"verify", s.unsignedSetup.string()}).exitCode, 0);
    // Only the inputs, the certificates and the setup remain, with no temporary or signed copy
    // left over.
    EXPECT_EQ(s.dir.List(), (std::vector<std::string>{"app.exe", "certs", "liesmich.txt", "setup.exe", "stub.exe"}));
}

// Exit code 2 marks the call without a file operand, and 1 marks everything else refused.
TEST(Signing, TheScriptRefusesWhatItCannotSign) {
    SignedSetup s;
    const struct {
        const char* label;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"no certificate", {s.unsignedSetup.string()}, 1},
        {"a key without its certificate", {"--key", "k.pem", s.unsignedSetup.string()}, 1},
        {"two sources", {"--self-signed", s.certs.string(), "--pkcs12", "c.p12", s.unsignedSetup.string()}, 1},
        {"no setup", {"--self-signed", s.certs.string(), (s.dir / "none.exe").string()}, 1},
        {"not a PE file", {"--self-signed", s.certs.string(), (s.dir / "liesmich.txt").string()}, 1},
        {"no file at all", {"--self-signed", s.certs.string()}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The script is called directly, so no --self-signed is added except where a case gives
        // it.
        Result r = harness::Run("/bin/bash", std::vector<std::string>{QVA_SIGN_SCRIPT} + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // Either prefix is accepted for the script's messages.
        EXPECT_TRUE(Contains(r.err, "sign-setup:") || Contains(r.err, "scripts/sign-setup.sh")) << r.err;
    }
    // Nothing was written beside the inputs.
    EXPECT_EQ(ReadFile(s.dir / "liesmich.txt"), (Buf{'H', 'a', 'l', 'l', 'o', ' ', 'W', 'e', 'l', 't', '\r', '\n'}));
    // No name containing ".signing-" may be left behind.
    for (const std::string& name : s.dir.List()) EXPECT_EQ(name.find(".signing-"), std::string::npos) << name;
}

TEST(Signing, AnOutputThatIsNoFileNameIsRefused) {
    SignedSetup s;
    const Buf unsignedBytes = ReadFile(s.unsignedSetup);
    fs::create_directory(s.dir / "out");
    WriteFile(s.dir / "elsewhere.exe", Buf{'x'});
    // A relative link target resolves inside the link's own directory, so link.exe points at
    // elsewhere.exe beside it.
    fs::create_symlink("elsewhere.exe", s.dir / "link.exe");
    const struct {
        const char* label;
        std::string out;
        const char* message;
    } cases[] = {
        {"an existing directory", (s.dir / "out").string(), "is a directory"},
        {"an existing directory, with a slash", (s.dir / "out").string() + "/", "is a directory"},
        {"a directory that does not exist", (s.dir / "none").string() + "/", "names a directory"},
        {"a symbolic link", (s.dir / "link.exe").string(), "is a symbolic link"},
        {"in a directory that does not exist", (s.dir / "none" / "signed.exe").string(), "its directory does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gives its output as the second argument to the script.
        Result r = s.Sign(s.unsignedSetup, {c.out});
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_TRUE(Contains(r.err, "sign-setup: " + c.out + ": " + c.message)) << r.err;
        // A refused run must not report anything as signed on stdout.
        EXPECT_FALSE(Contains(r.out, "signed")) << r.out;
    }
    // Nothing was written: not into the directory, not over the link, not
    // beside the inputs.
    EXPECT_TRUE(fs::is_empty(s.dir / "out"));
    EXPECT_TRUE(fs::is_symlink(s.dir / "link.exe"));
    EXPECT_EQ(ReadFile(s.dir / "elsewhere.exe"), Buf{'x'});
    EXPECT_EQ(ReadFile(s.unsignedSetup), unsignedBytes);
    EXPECT_FALSE(fs::exists(s.dir / "none"));
    EXPECT_EQ(s.dir.List(), (std::vector<std::string>{"app.exe", "elsewhere.exe", "liesmich.txt", "link.exe",
                                                      "out", "setup.exe", "stub.exe"}));
}

TEST(Signing, InPlaceThroughASymbolicLinkSignsTheFileBehindItAndKeepsTheLink) {
    SignedSetup s;
    // A chain of links, relative and from another directory, as a release
    // folder might keep "the latest setup".
    fs::create_directory(s.dir / "latest");
    // step.exe points at ../setup.exe, and Setup.exe points at step.exe, giving a chain of two
    // relative links.
    fs::create_symlink("../setup.exe", s.dir / "latest" / "step.exe");
    fs::create_symlink("step.exe", s.dir / "latest" / "Setup.exe");
    const fs::path link = s.dir / "latest" / "Setup.exe";

    // Signs in place through the top link, with no output argument.
    Result sign = s.Sign(link);
    ASSERT_EQ(sign.exitCode, 0) << sign.err;
    // Both links keep their exact relative targets, so signing wrote through the links rather than
    // replacing them.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path("step.exe"));
    EXPECT_EQ(fs::read_symlink(s.dir / "latest" / "step.exe"), fs::path("../setup.exe"));
    // The signature is checked on the real file behind the links.
    Result check = s.Check(s.unsignedSetup);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_TRUE(Contains(check.out, "Signature verification: ok")) << check.out;
    EXPECT_EQ(Tool({"verify", link.string()}).exitCode, 0);
    // No temporary file left on either side of the link.
    EXPECT_EQ(s.dir.List(), (std::vector<std::string>{"app.exe", "certs", "latest", "liesmich.txt", "setup.exe",
                                                      "stub.exe"}));
    std::vector<std::string> inLatest;
    // directory_iterator yields entries in no fixed order, so the names are sorted before
    // comparing.
    for (const auto& e : fs::directory_iterator(s.dir / "latest")) inLatest.push_back(e.path().filename().string());
    std::sort(inLatest.begin(), inLatest.end());
    EXPECT_EQ(inLatest, (std::vector<std::string>{"Setup.exe", "step.exe"}));
}

}  // namespace
