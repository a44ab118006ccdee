// zlib2's uncompress (libdeflate's decoder behind zlib's interface), built
// natively, against the host's zlib on the agreement corpus: the same status
// on every stream, the same bytes on every stream that inflates. The
// Windows-side test (tests/win/test_zlib2_agreement.cpp) runs the same corpus
// through the built DLL.
#include <gtest/gtest.h>
#include <zlib.h>

#include "AgreementCorpus.h"
#include "zlib2.h"

using namespace agreement;

namespace {

// The host's uLong is 64 bits wide; zlib2's lengths are 32.
int HostZlib(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen) {
    uLongf length = *destLen;
    int status = uncompress(dest, &length, source, sourceLen);
    *destLen = static_cast<uint32_t>(length);
    return status;
}

int Zlib2(uint8_t* dest, uint32_t* destLen, const uint8_t* source, uint32_t sourceLen) {
    return zlib2_uncompress(dest, destLen, source, sourceLen);
}

// Runs every case through both and reports each one where zlib2 answers
// otherwise than zlib, beyond the known differences. Returns zlib's statuses.
std::vector<int> ExpectAgreement(const std::vector<Case>& cases) {
    std::vector<int> zlibStatuses;
    for (const Case& c : cases) {
        Outcome zlib = Run(HostZlib, c);
        EXPECT_EQ(Fault(c, Run(Zlib2, c), zlib), "") << c.group << ": " << c.name;
        zlibStatuses.push_back(zlib.status);
    }
    return zlibStatuses;
}

TEST(Zlib2Agreement, ValidStreamsInflateToTheSameBytes) {
    std::vector<Case> cases = ValidStreams();
    std::vector<int> statuses = ExpectAgreement(cases);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(statuses[i], Z_OK) << "the corpus is wrong: " << cases[i].name;
}

TEST(Zlib2Agreement, TheRoomDecidesLikeZlib) {
    std::vector<int> statuses = ExpectAgreement(Rooms());
    // Exact, short, half, none (zlib's -3 there is a documented difference),
    // one byte, twice, empty content with no room and with one byte.
    EXPECT_EQ(statuses, (std::vector<int>{Z_OK, Z_BUF_ERROR, Z_BUF_ERROR, Z_DATA_ERROR, Z_BUF_ERROR, Z_OK, Z_OK, Z_OK}));
}

TEST(Zlib2Agreement, DamagedStreamsFailLikeZlib) {
    std::vector<Case> cases = Damaged();
    std::vector<int> statuses = ExpectAgreement(cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Bytes after a complete stream are not looked at; everything else is a fault.
        if (cases[i].name == "trailing bytes after the stream") EXPECT_EQ(statuses[i], Z_OK);
        else EXPECT_NE(statuses[i], Z_OK) << "the corpus itself is wrong";
    }
}

TEST(Zlib2Agreement, EveryTruncationFailsLikeZlib) {
    for (int status : ExpectAgreement(Truncations())) EXPECT_EQ(status, Z_DATA_ERROR);
}

TEST(Zlib2Agreement, BitFlipsFailLikeZlib) { ExpectAgreement(BitFlips()); }

}  // namespace
