#include <gtest/gtest.h>

#include "TestBytes.h"
#include "TestSources.h"
#include "archive/ArchiveFormat.h"
#include "archive/Windows1252.h"

using namespace testbytes;

// Verdicts by name in a failed expectation.
void PrintTo(ArchiveCheck check, std::ostream* os) {
    static const char* const names[] = {"Ok", "BadMagic", "Truncated", "BadFileCount"};
    *os << names[static_cast<int>(check)];
}

namespace {

// An archive placed behind some stub bytes, as in a real setup.
struct Archive {
    static constexpr uint64_t kOffset = 100;
    Buf bytes = Buf(kOffset, 0xCC);
    void Add(const Buf& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
};

struct Opened {
    MemoryByteSource src;
    ArchiveReader reader;
    ArchiveHeader header;
    ArchiveCheck check = ArchiveCheck::Truncated;
    RunError err;
    explicit Opened(const Buf& b)
        : src(b.data(), b.size()), reader(src, DecodeWindows1252, "test") {
        err = reader.Open(Archive::kOffset, header, check);
    }
};

TEST(ArchiveHeader, FieldOffsetsForTwelveByteTitleAndTwentyBytePath) {
    Archive a;
    a.Add(Header("Produkt 2000", "C:\\Programme\\Demo123", 1));
    ASSERT_EQ(a.bytes.size() - Archive::kOffset, 39u + 4u);  // FileCount at 39, entry at 43
    Entry(a.bytes, "a.txt", 3, 0, {1, 2, 3});
    Opened o(a.bytes);
    ASSERT_TRUE(o.err.ok());
    ASSERT_EQ(o.check, ArchiveCheck::Ok);
    EXPECT_EQ(W(o.header.Title), L"Produkt 2000");
    EXPECT_EQ(W(o.header.TargetPath), L"C:\\Programme\\Demo123");
    EXPECT_EQ(o.header.FileCount, 1);
    EXPECT_EQ(o.reader.Position(), Archive::kOffset + 43);
}

TEST(ArchiveHeader, EmptyTitleAndPathPutFirstEntryAtElevenBytes) {
    Archive a;
    a.Add(Header("", "", 0));
    Opened o(a.bytes);
    ASSERT_EQ(o.check, ArchiveCheck::Ok);
    EXPECT_TRUE(o.header.Title.empty());
    EXPECT_TRUE(o.header.TargetPath.empty());
    EXPECT_EQ(o.header.FileCount, 0);
    EXPECT_EQ(o.reader.Position(), Archive::kOffset + 11);
}

TEST(ArchiveHeader, TextIsDecodedFromWindows1252) {
    Archive a;
    a.Add(Header("Gr\xF6\xDF" "e \x80", "C:\\M\xFCll", 0));
    Opened o(a.bytes);
    ASSERT_EQ(o.check, ArchiveCheck::Ok);
    EXPECT_EQ(W(o.header.Title), L"Gr\u00f6\u00dfe \u20ac");
    EXPECT_EQ(W(o.header.TargetPath), L"C:\\M\u00fcll");
}

TEST(ArchiveHeader, MagicMustMatchExactly) {
    struct Case { const char* name; Buf archive; };
    Buf tooShort = {'Q', 'V'};
    Buf lower = Header("T", "P", 0, "qva");
    Buf qvx = Header("T", "P", 0, "QVX");
    Buf garbage(40, 0x5A);
    for (const Case& c : {Case{"two bytes", tooShort}, Case{"lower case", lower}, Case{"QV+other", qvx},
                          Case{"garbage", garbage}, Case{"nothing", Buf()}}) {
        Archive a;
        a.Add(c.archive);
        Opened o(a.bytes);
        EXPECT_TRUE(o.err.ok()) << c.name;
        EXPECT_EQ(o.check, ArchiveCheck::BadMagic) << c.name;
    }
}

TEST(ArchiveHeader, CutShortArchivesAreRefusedAtEveryCut) {
    Archive a;
    a.Add(Header("Titel", "C:\\Ziel", 2));
    Entry(a.bytes, "eins.txt", 5, 0, Buf(20, 7));
    Entry(a.bytes, "zwei.txt", 5, 1, Buf(30, 8));
    {
        Opened whole(a.bytes);
        ASSERT_EQ(whole.check, ArchiveCheck::Ok);
    }
    // Every cut between the magic and the last byte must be refused.
    for (size_t cut = Archive::kOffset + 3; cut < a.bytes.size(); ++cut) {
        Buf b(a.bytes.begin(), a.bytes.begin() + cut);
        Opened o(b);
        EXPECT_TRUE(o.err.ok()) << cut;
        EXPECT_NE(o.check, ArchiveCheck::Ok) << "cut at " << cut;
    }
}

// A read that the source fails is reported with the source's error, wherever
// it fails. Only the program's own "input past end" means that the archive is
// cut short; the system's error of the same number (a full print spool) is a
// failure of the source like any other.
TEST(ArchiveHeader, FailedReadsAreReportedUnlessTheyMeanTheArchiveEnds) {
    Archive a;
    a.Add(Header("Titel", "C:\\Ziel", 1));
    const uint64_t count = a.bytes.size() - 4;
    const uint64_t entry = a.bytes.size();
    Entry(a.bytes, "eins.txt", 5, 0, Buf(20, 7));
    const struct {
        const char* where;
        uint64_t at;
    } places[] = {{"the magic", Archive::kOffset},
                  {"the title", Archive::kOffset + 3},
                  {"the file count", count},
                  {"the first record", entry}};
    const struct {
        long number;
        ErrorKind kind;
        bool reported;
    } failures[] = {{62, ErrorKind::System, true}, {5, ErrorKind::System, true}, {62, ErrorKind::Own, false}};
    for (const auto& place : places)
        for (const auto& failure : failures) {
            SCOPED_TRACE(testing::Message() << place.where << ", error " << failure.number
                                            << (failure.kind == ErrorKind::System ? " of the system" : ""));
            SparseSource src(a.bytes);
            src.FailReadsIn(place.at, place.at + 1, -1, failure.number, failure.kind);
            ArchiveReader reader(src, DecodeWindows1252, "t");
            ArchiveHeader header;
            ArchiveCheck check = ArchiveCheck::Ok;
            const RunError err = reader.Open(Archive::kOffset, header, check);
            if (failure.reported) {
                EXPECT_EQ(err.Number, failure.number);
                EXPECT_EQ(err.Kind, ErrorKind::System);
            } else {
                EXPECT_TRUE(err.ok());
                EXPECT_NE(check, ArchiveCheck::Ok);
            }
        }
}

// The verdict names the fault, and `mksetup verify` reports it by name: a
// count that the bytes behind the header cannot hold, at nine bytes a record
// at the least, is a bad count; a count they could hold whose records run out
// before it is reached is an archive cut short.
TEST(ArchiveHeader, FileCountBeyondTheBytesIsBadAndRecordsRunningOutAreACut) {
    // Two records of 30 bytes: 60 bytes, which could hold six by the count's
    // measure but not seven.
    struct Case { int32_t count; ArchiveCheck verdict; };
    const Case cases[] = {
        {-1, ArchiveCheck::BadFileCount},       {INT32_MIN, ArchiveCheck::BadFileCount},
        {7, ArchiveCheck::BadFileCount},        {1000000, ArchiveCheck::BadFileCount},
        {INT32_MAX, ArchiveCheck::BadFileCount}, {3, ArchiveCheck::Truncated},
        {6, ArchiveCheck::Truncated},           {2, ArchiveCheck::Ok},
    };
    for (const Case& c : cases) {
        Archive a;
        a.Add(Header("T", "P", c.count));
        Entry(a.bytes, "x", 20, 0, Buf(20, 1));
        Entry(a.bytes, "y", 20, 0, Buf(20, 2));
        ASSERT_EQ(a.bytes.size() - Archive::kOffset, 13u + 60u);  // header, records
        Opened o(a.bytes);
        EXPECT_TRUE(o.err.ok()) << c.count;
        EXPECT_EQ(o.check, c.verdict) << "file count " << c.count;
    }
}

TEST(ArchiveHeader, BytesBehindTheLastEntryAreIgnored) {
    Archive a;
    a.Add(Header("T", "P", 1));
    Entry(a.bytes, "x", 1, 0, {9});
    a.Add(Buf(50, 0xEE));
    Opened o(a.bytes);
    EXPECT_EQ(o.check, ArchiveCheck::Ok);
}

// The walk's end is where a checksum trailer would begin: behind the last
// record the count names, whatever follows, and without moving the place
// where reading the entries starts.
TEST(ArchiveHeader, WalkEndsBehindTheLastCountedRecord) {
    const struct {
        const char* label;
        int32_t count;    // stored file count
        size_t records;   // records written
        size_t walked;    // records the walk steps over
        size_t junk;      // bytes behind the records
    } cases[] = {
        {"no entries", 0, 0, 0, 0},
        {"no entries, bytes behind", 0, 0, 0, 25},
        {"three entries", 3, 3, 3, 0},
        {"three entries, bytes behind", 3, 3, 3, 40},
        {"a count lower than the records", 2, 3, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Archive a;
        a.Add(Header("T", "P", c.count));
        const size_t first = a.bytes.size();
        std::vector<size_t> ends = {first};
        for (size_t i = 0; i < c.records; ++i) {
            // The middle record has long fields (name and data of 65,535 bytes
            // and more), so that both count forms are stepped over.
            const bool longForm = i == 1;
            Entry(a.bytes, longForm ? std::string(65535, 'n') : "x", 1, 0, Buf(longForm ? 70000 : 3, 9));
            ends.push_back(a.bytes.size());
        }
        a.Add(Buf(c.junk, 0xEE));
        Opened o(a.bytes);
        ASSERT_EQ(o.check, ArchiveCheck::Ok);
        EXPECT_EQ(o.reader.WalkEnd(), ends[c.walked]);
        EXPECT_EQ(o.reader.Position(), first);
    }
}

TEST(ArchiveEntry, FieldsAreReadAsStoredIncludingSystemDirFlags) {
    Archive a;
    a.Add(Header("T", "P", 4));
    Entry(a.bytes, "ziel.txt", 1234, 0, {1, 2, 3});
    Entry(a.bytes, "sys1.dll", -5, 1, {4});
    Entry(a.bytes, "sys255.dll", INT32_MAX, 255, {5, 6});
    Entry(a.bytes, "", 0, 0, {});  // empty name and data are read like any other
    Opened o(a.bytes);
    ASSERT_EQ(o.check, ArchiveCheck::Ok);
    struct Want { const wchar_t* name; int32_t size; uint8_t flag; Buf data; };
    const Want want[] = {{L"ziel.txt", 1234, 0, {1, 2, 3}},
                         {L"sys1.dll", -5, 1, {4}},
                         {L"sys255.dll", INT32_MAX, 255, {5, 6}},
                         {L"", 0, 0, {}}};
    for (const Want& w : want) {
        ArchiveEntry e;
        ASSERT_TRUE(o.reader.ReadEntry(e).ok()) << w.name;
        EXPECT_EQ(W(e.FileName), w.name);
        EXPECT_EQ(e.OriginalSize, w.size);
        EXPECT_EQ(e.ToSystemDir, w.flag);
        EXPECT_EQ(V(e.Data), w.data);
    }
    EXPECT_EQ(o.reader.Position(), a.bytes.size());
}

TEST(ArchiveEntry, LongFieldsRoundTripAtTheFormBoundary) {
    for (size_t size : {size_t(0), size_t(1), size_t(65534), size_t(65535), size_t(70000)}) {
        Buf data(size);
        for (size_t i = 0; i < size; ++i) data[i] = (uint8_t)(i * 7 + 3);
        std::string name(size > 65534 ? 65535 : 10, 'n');
        Archive a;
        a.Add(Header("T", "P", 1));
        Entry(a.bytes, name, (int32_t)size, 0, data);
        Opened o(a.bytes);
        ASSERT_EQ(o.check, ArchiveCheck::Ok) << size;
        ArchiveEntry e;
        ASSERT_TRUE(o.reader.ReadEntry(e).ok()) << size;
        EXPECT_EQ(V(e.Data), data) << size;
        EXPECT_EQ(e.FileName.size(), name.size());
        EXPECT_EQ(e.OriginalSize, (int32_t)size);
        // The record ends where its data ends, in either form.
        EXPECT_EQ(o.reader.Position(), a.bytes.size()) << size;
    }
}

// A count of 65,535 is always the long form's marker, never a plain count of
// 65,535 bytes: a record written that way (no 32-bit length behind the count)
// reads its first data bytes as the length and is refused as cut short.
TEST(ArchiveEntry, CountOf65535IsTheMarkerNeverAPlainCount) {
    Archive a;
    a.Add(Header("T", "P", 1));
    Field(a.bytes, Of("x"));
    U32(a.bytes, 65535);
    U8(a.bytes, 0);
    U16(a.bytes, 0xFFFF);
    a.Add(Buf(65535, 'n'));  // read as a length: 0x6E6E6E6E bytes
    Opened o(a.bytes);
    EXPECT_TRUE(o.err.ok());
    EXPECT_EQ(o.check, ArchiveCheck::Truncated);
}

TEST(ArchiveEntry, ReadingTwiceFillsWithTheNextRecord) {
    Archive a;
    a.Add(Header("T", "P", 2));
    Entry(a.bytes, "first", 1, 0, {1});
    Entry(a.bytes, "second", 2, 0, {2, 2});
    Opened o(a.bytes);
    ArchiveEntry e;
    ASSERT_TRUE(o.reader.ReadEntry(e).ok());
    EXPECT_EQ(W(e.FileName), L"first");
    ASSERT_TRUE(o.reader.ReadEntry(e).ok());
    EXPECT_EQ(W(e.FileName), L"second");
    EXPECT_EQ(V(e.Data), (Buf{2, 2}));
}

// A source whose bytes can shrink after the archive was opened, as when the
// file is replaced under a running setup.
class ShrinkingSource : public ByteSource {
public:
    explicit ShrinkingSource(const Buf& b) : bytes_(b) {}
    uint64_t Size() const override { return size_ ? size_ : bytes_.size(); }
    RunError ReadAt(uint64_t pos, void* dst, size_t n) override {
        if (pos + n > Size()) return RunError::Make(62, L"past end", L"src");
        memcpy(dst, bytes_.data() + pos, n);
        return RunError::None();
    }
    void Shrink(uint64_t size) { size_ = size; }

private:
    Buf bytes_;
    uint64_t size_ = 0;
};

TEST(ArchiveEntry, FailedReadLeavesPositionAtRecordStart) {
    Archive a;
    a.Add(Header("T", "P", 2));
    Entry(a.bytes, "one", 1, 0, {1});
    size_t secondStart = a.bytes.size();
    Entry(a.bytes, "two", 4, 0, {1, 2, 3, 4});
    ShrinkingSource src(a.bytes);
    ArchiveReader reader(src, DecodeWindows1252, "t");
    ArchiveHeader h;
    ArchiveCheck check;
    ASSERT_TRUE(reader.Open(Archive::kOffset, h, check).ok());
    ASSERT_EQ(check, ArchiveCheck::Ok);
    ArchiveEntry e;
    ASSERT_TRUE(reader.ReadEntry(e).ok());
    src.Shrink(a.bytes.size() - 2);  // cut inside the second record's data
    RunError err = reader.ReadEntry(e);
    EXPECT_TRUE(err.failed());
    EXPECT_EQ(reader.Position(), secondStart);
    src.Shrink(0);  // the bytes are back: a retry reads the whole record
    ASSERT_TRUE(reader.ReadEntry(e).ok());
    EXPECT_EQ(W(e.FileName), L"two");
    EXPECT_EQ(V(e.Data), (Buf{1, 2, 3, 4}));
}

// Passing over records by their counts: the next read finds the record
// behind, whatever the skipped record's size, and no content is read.
TEST(ArchiveEntry, SkipPassesOverOneRecordByItsCountsAlone) {
    const uint64_t kGigabyte = 1u << 30;
    Buf b(Archive::kOffset, 0xCC);
    Buf h = Header("T", "P", 4);
    b.insert(b.end(), h.begin(), h.end());
    Entry(b, "", 0, 0, {});
    Entry(b, "lang", 70000, 1, Buf(70000, 5));
    // A record of a gigabyte whose content is never stored.
    Field(b, Of("riesig.bin"));
    U32(b, 0x7FFFFFFF);
    U8(b, 0);
    U16(b, 0xFFFF);
    U32(b, (uint32_t)kGigabyte);
    const uint64_t gapAt = b.size();
    Entry(b, "last", 1, 0, {9});
    SparseSource src(b, gapAt, kGigabyte);
    src.FailReadsIn(gapAt, gapAt + kGigabyte, -1, 1450);  // content is off limits
    ArchiveReader reader(src, DecodeWindows1252, "t");
    ArchiveHeader header;
    ArchiveCheck check;
    ASSERT_TRUE(reader.Open(Archive::kOffset, header, check).ok());
    ASSERT_EQ(check, ArchiveCheck::Ok);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.SkipEntry().ok()) << i;
    EXPECT_EQ(src.FailedReads(), 0) << "content was read";
    ArchiveEntry e;
    ASSERT_TRUE(reader.ReadEntry(e).ok());
    EXPECT_EQ(W(e.FileName), L"last");
    EXPECT_EQ(reader.Position(), src.Size());
    EXPECT_TRUE(reader.SkipEntry().failed()) << "nothing behind the last record";
    EXPECT_EQ(reader.Position(), src.Size());
}

TEST(ArchiveEntry, FailedSkipLeavesThePositionForAnotherTry) {
    Archive a;
    a.Add(Header("T", "P", 2));
    const size_t first = a.bytes.size();
    Entry(a.bytes, "one", 1, 0, {1});
    Entry(a.bytes, "two", 1, 0, {2});
    SparseSource src(a.bytes);
    ArchiveReader reader(src, DecodeWindows1252, "t");
    ArchiveHeader header;
    ArchiveCheck check;
    ASSERT_TRUE(reader.Open(Archive::kOffset, header, check).ok());
    // The data count of the first record cannot be read, once.
    src.FailReadsIn(first + 2 + 3 + 5, first + 2 + 3 + 5 + 2, 1, 1117);
    RunError err = reader.SkipEntry();
    EXPECT_EQ(err.Number, 1117);
    EXPECT_EQ(reader.Position(), first);
    ASSERT_TRUE(reader.SkipEntry().ok());
    ArchiveEntry e;
    ASSERT_TRUE(reader.ReadEntry(e).ok());
    EXPECT_EQ(W(e.FileName), L"two");
}

}  // namespace
