#include "SetupHeader.h"

#include <string.h>

#include "common/ByteOrder.h"
#include "common/PeHeader.h"

// Without a frame pointer: its 160-byte buffer would put the values it keeps
// on the stack beyond a byte's reach from the frame pointer, a longer
// instruction each; addressed from the stack pointer they are within it
// (40 bytes less; every other function is smaller with the frame pointer).
__attribute__((optimize("omit-frame-pointer"))) bool ReadSetupHeader(ByteSource& src, SetupHeader& header,
                                                                     RunError& err) {
    header = SetupHeader();
    const uint64_t size = src.Size();
    // The DOS header up to its pointer to the PE header; then "PE\0\0", the
    // file header and the PE32 optional header up to and with its fifth data
    // directory, the certificate table (file offset, size).
    uint8_t h[4 + 20 + 128 + 8];
    if (size < DosHeaderSize) return true;
    if (!src.Read(SetupMarkAt, h, DosHeaderSize - SetupMarkAt, err)) return false;
    header.Marked = memcmp(h, SetupMark, sizeof SetupMark) == 0;
    const uint32_t pe = LoadLE32(h + PeHeaderPointerAt - SetupMarkAt);
    if (pe > SetupHeaderLimit - sizeof h || size < pe + sizeof h) return true;
    if (!src.Read(pe, h, sizeof h, err)) return false;
    // A PE32+ header's certificate entry lies beyond these bytes: only a
    // PE32 program's is found.
    const size_t table = PeDirectoryAt(h, sizeof h, PeCertificateDirectory);
    if (!table) return true;
    header.ChecksumAt = pe + PeChecksumAt;
    header.CertificateEntryAt = pe + table;
    header.CertificateTable = LoadLE32(h + table);
    header.CertificateSize = LoadLE32(h + table + 4);
    return true;
}

void ClearSignedFields(const SetupHeader& header, uint8_t* block, size_t n) {
    if (!header.ChecksumAt) return;  // no PE32 header: nothing to leave out
    if (header.ChecksumAt + 4 <= n) memset(block + header.ChecksumAt, 0, 4);
    if (header.CertificateEntryAt + 8 <= n) memset(block + header.CertificateEntryAt, 0, 8);
}

RunError FindSetupDataEnd(ByteSource& src, uint64_t& dataEnd) {
    dataEnd = src.Size();
    SetupHeader h;
    RunError err;
    ReadSetupHeader(src, h, err);
    // Only where signing puts it: a table that ends anywhere else is no
    // certificate table, and the bytes behind it are the setup's.
    if (err.ok() && h.CertificateTable && h.CertificateSize &&
        (uint64_t)h.CertificateTable + h.CertificateSize == dataEnd)
        dataEnd = h.CertificateTable;
    return err;
}
