// The tool's limits agree with the installer's, and the writer's field
// counts switch to the long form exactly where the reader expects it, and
// its checksum trailer passes the reader's check, the program in front
// included.
#include <gtest/gtest.h>

#include <algorithm>

#include "ArchiveWriter.h"
#include "StubImage.h"
#include "ToolHarness.h"
#include "Pack.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveTrailer.h"
#include "archive/Crc32.h"
#include "archive/Inflate.h"
#include "archive/Windows1252.h"

namespace {

TEST(Limits, LargestFileIsOneTheInstallerCanSize) {
    int32_t capacity = 0;
    EXPECT_TRUE(ComputeCapacity(static_cast<int32_t>(mksetup::MaxSizableFileSize), capacity, L"t").ok());
    EXPECT_TRUE(ComputeCapacity(static_cast<int32_t>(mksetup::MaxSizableFileSize + 1), capacity, L"t").failed());
}

TEST(Limits, FieldLengthsAroundTheLongFormReadBack) {
    for (size_t n : {size_t(0), size_t(1), size_t(65533), size_t(65534), size_t(65535), size_t(65536), size_t(131072)}) {
        SCOPED_TRACE(n);
        harness::MemorySink sink;
        mksetup::ArchiveWriter w(sink);
        const std::string title(n, 't');
        std::vector<uint8_t> data(n);
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7);
        w.WriteHeader(title, "C:\\x", 1);
        w.WriteEntry(std::string(n % 300 + 1, 'n'), 5, 1, data.data(), data.size());
        EXPECT_EQ(w.BytesWritten(), sink.bytes.size());
        EXPECT_EQ(sink.bytes[3] | sink.bytes[4] << 8, n < 65535 ? n : 65535u);

        MemoryByteSource src(sink.bytes.data(), sink.bytes.size());
        ArchiveReader reader(src, DecodeWindows1252, "t");
        ArchiveHeader h;
        ArchiveCheck check;
        ASSERT_TRUE(reader.Open(0, h, check).ok());
        ASSERT_EQ(check, ArchiveCheck::Ok);
        EXPECT_EQ(h.Title.size(), n);
        EXPECT_EQ(h.FileCount, 1);
        ArchiveEntry e;
        ASSERT_TRUE(reader.ReadEntry(e).ok());
        EXPECT_EQ(e.FileName.size(), n % 300 + 1);
        EXPECT_EQ(e.OriginalSize, 5);
        EXPECT_EQ(e.ToSystemDir, 1);
        EXPECT_TRUE(std::vector<uint8_t>(e.Data.data(), e.Data.data() + e.Data.size()) == data);
        EXPECT_EQ(reader.Position(), sink.bytes.size());

        // The writer's trailer (zlib's CRC) passes the installer's check.
        w.WriteTrailer();
        EXPECT_EQ(w.BytesWritten(), sink.bytes.size());
        EXPECT_EQ(w.ArchiveLength() + TrailerSize, sink.bytes.size());
        MemoryByteSource withTrailer(sink.bytes.data(), sink.bytes.size());
        TrailerCheck trailerCheck = TrailerCheck::Absent;
        ArchiveTrailer trailer;
        ASSERT_TRUE(
            CheckArchiveTrailer(withTrailer, 0, reader.Position(), L"t", trailerCheck, trailer).ok());
        EXPECT_EQ(trailerCheck, TrailerCheck::Ok);
        EXPECT_EQ(trailer.Crc32, w.SetupCrc32());
    }
}

// The writer reckons the signed fields' places by itself and sums with
// zlib; the installer finds them with its own header reader and sums with
// its own CRC. They agree on every byte: rewriting the two fields keeps the
// checksum, a byte next to either breaks it.
TEST(Limits, TheWholeSetupChecksumReadsExactlyTheSignedFieldsAsZeros) {
    constexpr size_t checksumAt = testbytes::FakeChecksumAt, certificateEntryAt = testbytes::FakeCertificateEntryAt;
    std::vector<uint8_t> program = harness::FakeStub();
    testbytes::PutU32(program, checksumAt, 0x0001A2B3);  // as the build stamps it
    harness::MemorySink sink;
    mksetup::ArchiveWriter w(sink);
    w.WriteProgram(program, mksetup::SignedFields(program));
    const std::vector<uint8_t> data = harness::RandomBytes(5000, 41);
    w.WriteHeader("T", "C:\\T", 1);
    w.WriteEntry("a.bin", 5000, 0, data.data(), data.size());
    const uint64_t end = w.BytesWritten();
    w.WriteTrailer();
    ASSERT_EQ(sink.bytes.size(), end + TrailerSize);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), sink.bytes.begin()));

    const struct {
        const char* label;
        size_t at;
        uint32_t value;
        TrailerCheck verdict;
    } cases[] = {
        {"as written", checksumAt, 0x0001A2B3, TrailerCheck::Ok},
        {"the checksum rewritten", checksumAt, 0xFFFFFFFF, TrailerCheck::Ok},
        {"the certificate table's offset", certificateEntryAt, static_cast<uint32_t>(end + 24), TrailerCheck::Ok},
        {"the certificate table's size", certificateEntryAt + 4, 0x5A8, TrailerCheck::Ok},
        {"the word in front of the checksum", checksumAt - 4, 0x01000000, TrailerCheck::ChecksumDiffers},
        {"the word behind the checksum", checksumAt + 4, 1, TrailerCheck::ChecksumDiffers},
        {"the word in front of the certificate entry", certificateEntryAt - 4, 0x01000000,
         TrailerCheck::ChecksumDiffers},
        {"the word behind the certificate entry", certificateEntryAt + 8, 1, TrailerCheck::ChecksumDiffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> bytes = sink.bytes;
        testbytes::PutU32(bytes, c.at, c.value);
        MemoryByteSource src(bytes.data(), bytes.size());
        TrailerCheck verdict = TrailerCheck::Absent;
        ArchiveTrailer trailer;
        ASSERT_TRUE(CheckArchiveTrailer(src, ArchiveOffset, end, L"t", verdict, trailer).ok());
        EXPECT_EQ(verdict, c.verdict);
        EXPECT_EQ(trailer.Version, TrailerVersionWhole);
        EXPECT_EQ(trailer.Crc32, w.SetupCrc32());
    }
}

}  // namespace
