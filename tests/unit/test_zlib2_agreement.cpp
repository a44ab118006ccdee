// zlib2's uncompress (libdeflate's decoder behind zlib's interface), built
// natively, against the host's zlib on the agreement corpus: the same status
// on every stream, the same bytes on every stream that inflates. The
// Windows-side test (tests/win/test_zlib2_agreement.cpp) runs the same tests
// through the built DLL.
#include <gtest/gtest.h>

#include "Zlib2AgreementTests.h"
#include "zlib2.h"

using namespace agreement;

struct NativeBuild {
    static constexpr const char* kWhat = "zlib2's decoder";
    static decltype(&zlib2_uncompress) Uncompress() { return &zlib2_uncompress; }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Zlib2Agreement, Corpus, NativeBuild);
