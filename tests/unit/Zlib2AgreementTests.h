// The agreement tests of zlib2's uncompress against zlib's own on the corpus
// of zlib2/AgreementCorpus.h, written once for the two programs that run
// them: the native unit test (zlib2's decoder built for the host, against the
// host's zlib) and the Windows-side test (the built zlib2.dll, against
// MinGW's static zlib). Each instantiates the suite with a type that says
// what is under test:
//
//   struct Zlib2 {
//       static constexpr const char* kWhat = "...";  // named when it is missing
//       static F Uncompress();  // zlib2's uncompress, or nullptr when it is missing
//   };
//
//   INSTANTIATE_TYPED_TEST_SUITE_P(Zlib2Agreement, Corpus, Zlib2);
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

#include "AgreementCorpus.h"

namespace agreement {

// Runs every case through `zlib2` and through zlib's uncompress and reports
// each one where zlib2 answers otherwise than zlib, beyond the known
// differences. Returns zlib's statuses, so that a test can hold the corpus to
// what its cases are meant to be: a corpus gone wrong would otherwise pass as
// agreement.
template <class Uncompress>
std::vector<int> ExpectAgreement(Uncompress zlib2, const std::vector<Case>& cases) {
    std::vector<int> zlibStatuses;
    for (const Case& c : cases) {
        Outcome zlib = Run(ZlibUncompress, c);
        EXPECT_EQ(Fault(c, Run(zlib2, c), zlib), "") << c.group << ": " << c.name;
        zlibStatuses.push_back(zlib.status);
    }
    return zlibStatuses;
}

template <class Zlib2>
class Corpus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Zlib2::Uncompress(), nullptr) << "cannot load " << Zlib2::kWhat; }
    static std::vector<int> Expect(const std::vector<Case>& cases) {
        return ExpectAgreement(Zlib2::Uncompress(), cases);
    }
};

TYPED_TEST_SUITE_P(Corpus);

TYPED_TEST_P(Corpus, ValidStreamsInflateToTheSameBytes) {
    std::vector<Case> cases = ValidStreams();
    std::vector<int> statuses = this->Expect(cases);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(statuses[i], Z_OK) << "the corpus is wrong: " << cases[i].name;
}

TYPED_TEST_P(Corpus, TheRoomDecidesLikeZlib) {
    std::vector<int> statuses = this->Expect(Rooms());
    // Exact, short, half, none (zlib's -3 there is a documented difference),
    // one byte, twice, empty content with no room and with one byte.
    EXPECT_EQ(statuses, (std::vector<int>{Z_OK, Z_BUF_ERROR, Z_BUF_ERROR, Z_DATA_ERROR, Z_BUF_ERROR, Z_OK, Z_OK, Z_OK}));
}

TYPED_TEST_P(Corpus, DamagedStreamsFailLikeZlib) {
    std::vector<Case> cases = Damaged();
    std::vector<int> statuses = this->Expect(cases);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // Bytes after a complete stream are not looked at; everything else is a fault.
        if (cases[i].name == "trailing bytes after the stream") EXPECT_EQ(statuses[i], Z_OK);
        else EXPECT_NE(statuses[i], Z_OK) << "the corpus itself is wrong";
    }
}

TYPED_TEST_P(Corpus, EveryTruncationFailsLikeZlib) {
    for (int status : this->Expect(Truncations())) EXPECT_EQ(status, Z_DATA_ERROR);
}

TYPED_TEST_P(Corpus, BitFlipsFailLikeZlib) { this->Expect(BitFlips()); }

REGISTER_TYPED_TEST_SUITE_P(Corpus, ValidStreamsInflateToTheSameBytes, TheRoomDecidesLikeZlib,
                            DamagedStreamsFailLikeZlib, EveryTruncationFailsLikeZlib, BitFlipsFailLikeZlib);

}  // namespace agreement
