/*
 * Writes and reads the uninstall data described in the header. BuildUninstallData appends
 * little-endian fields through FieldWriter, and ParseUninstallData reads them back in the same
 * order through FieldReader. FindUninstallOverlay finds the data by the 16-byte trailer at a
 * file's end and checks its CRC before anything is parsed. UninstallData keeps its entries as
 * packed records in one byte buffer and all names one behind the other in one string, with each
 * record giving its name's offset and length.
 */
#include "UninstallData.h"

#include <string.h>

#include "archive/Crc32.h"
#include "common/ByteOrder.h"

namespace {
// Exactly eight bytes with no terminator, compared and written by sizeof.
const char kMagic[8] = {'Q', 'V', 'A', 'U', 'N', 'I', 'N', '1'};

// Reads the fields of the data in order; once a field does not fit in what
// is left, every later read fails too.
class FieldReader {
public:
    FieldReader(const uint8_t* p, size_t n) : p_(p), left_(n) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return ok_ && left_ == 0; }

    // Once a take fails, ok_ stays false and every later take returns nullptr, so a caller may
    // read several fields and check ok() once.
    const uint8_t* Take(size_t n) {
        if (!ok_ || n > left_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* at = p_;
        p_ += n;
        left_ -= n;
        return at;
    }
    uint32_t U32() {
        const uint8_t* b = Take(4);
        return b ? LoadLE32(b) : 0;
    }
    // A count above MaxUninstallText, say 40000, fails the reader before its units are taken, so
    // the oversized text is never copied.
    bool Text(WStr& out) {
        const uint8_t* b = Take(2);
        const size_t units = b ? LoadLE16(b) : 0;
        if (units > MaxUninstallText) ok_ = false;
        const uint8_t* s = Take(2 * units);
        if (!s) return false;
        wchar_t* w = out.Reserve(units);
        for (size_t i = 0; i < units; ++i) w[i] = static_cast<wchar_t>(LoadLE16(s + 2 * i));
        return true;
    }

private:
    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
};

// Appends to a byte buffer; without memory the program ends, as for a string.
class FieldWriter {
public:
    explicit FieldWriter(Bytes& out) : out_(out) {}
    uint8_t* Put(size_t n) {
        const size_t at = out_.size();
        if (!out_.Resize(at + n)) FatalOutOfMemory();
        return out_.data() + at;
    }
    void U32(uint32_t v) { StoreLE32(Put(4), v); }
    void Text(const WStr& s) {
        // Longer text is cut to MaxUninstallText units, so the count fits the u16 field and passes
        // the reader's cap: 40000 units are written as 32767.
        const size_t units = s.size() < MaxUninstallText ? s.size() : MaxUninstallText;
        uint8_t* b = Put(2 + 2 * units);
        b[0] = static_cast<uint8_t>(units);
        b[1] = static_cast<uint8_t>(units >> 8);
        for (size_t i = 0; i < units; ++i) {
            b[2 + 2 * i] = static_cast<uint8_t>(s[i]);
            b[3 + 2 * i] = static_cast<uint8_t>(s[i] >> 8);
        }
    }

private:
    Bytes& out_;
};
}  // namespace

// The name's offset is the length of names_ before the append, which is the offset EntryName later
// slices from.
void UninstallData::AddEntry(bool toSystemDir, const WStr& name, uint32_t size, uint32_t crc32) {
    const size_t at = entries_.size();
    if (!entries_.Resize(at + sizeof(UninstallEntry))) FatalOutOfMemory();
    UninstallEntry e = {toSystemDir, size, crc32, static_cast<uint32_t>(names_.size()),
                        static_cast<uint32_t>(name.size())};
    memcpy(entries_.data() + at, &e, sizeof e);
    names_ += name;
}

uint32_t UninstallData::EstimatedKiB() const {
    uint64_t bytes = 0;
    for (size_t i = 0; i < EntryCount(); ++i) bytes += Entry(i).size;
    // Rounds up, so 1025 bytes give 2 KiB; the 64-bit sum cannot wrap over many large entries, and
    // the result is then clamped to 32 bits.
    const uint64_t kib = (bytes + 1023) / 1024;
    return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}

bool ParseUninstallData(const uint8_t* p, size_t n, UninstallData& out) {
    FieldReader r(p, n);
    if (r.U32() != UninstallDataVersion) return false;
    r.Text(out.Title);
    r.Text(out.Publisher);
    r.Text(out.ProductVersion);
    const uint32_t uninstallerSize = r.U32();
    const uint8_t* uninstaller = r.Take(uninstallerSize);
    // ok() is checked first, so the nullptr from a failed take is never passed to Assign.
    if (!r.ok() || !out.Uninstaller.Assign(uninstaller, uninstallerSize)) return false;
    const uint32_t count = r.U32();
    // Checked before the loop, so a count of 70000 fails without any entry being read.
    if (count > MaxUninstallEntries) return false;
    for (uint32_t i = 0; i < count && r.ok(); ++i) {
        const uint8_t* destination = r.Take(1);
        WStr name;
        r.Text(name);
        const uint32_t size = r.U32();
        const uint32_t crc = r.U32();
        // Checking ok() here also covers the take of destination, because every later read fails
        // after a failed one; only 0 and 1 are accepted.
        if (!r.ok() || *destination > 1) return false;
        out.AddEntry(*destination == 1, name, size, crc);
    }
    // Bytes left over behind the last entry make the data invalid.
    return r.AtEnd();
}

bool FindUninstallOverlay(const uint8_t* file, size_t n, size_t& dataAt, size_t& dataLength) {
    if (n < UninstallTrailerSize) return false;
    const uint8_t* trailer = file + n - UninstallTrailerSize;
    if (memcmp(trailer, kMagic, sizeof kMagic) != 0) return false;
    const uint32_t length = LoadLE32(trailer + 8);
    // Comparing against n minus the trailer keeps dataAt from underflowing; with n = 100 and
    // length = 84, dataAt is 0.
    if (length > n - UninstallTrailerSize) return false;
    dataAt = n - UninstallTrailerSize - length;
    dataLength = length;
    return ContinueCrc32(0, file + dataAt, length) == LoadLE32(trailer + 12);
}

void BuildUninstallData(const UninstallData& in, Bytes& out, bool trailer) {
    const size_t start = out.size();
    FieldWriter w(out);
    w.U32(UninstallDataVersion);
    w.Text(in.Title);
    w.Text(in.Publisher);
    w.Text(in.ProductVersion);
    w.U32(static_cast<uint32_t>(in.Uninstaller.size()));
    if (!in.Uninstaller.empty()) memcpy(w.Put(in.Uninstaller.size()), in.Uninstaller.data(), in.Uninstaller.size());
    w.U32(static_cast<uint32_t>(in.EntryCount()));
    for (size_t i = 0; i < in.EntryCount(); ++i) {
        const UninstallEntry& e = in.Entry(i);
        *w.Put(1) = e.toSystemDir ? 1 : 0;
        w.Text(in.EntryName(i));
        w.U32(e.size);
        w.U32(e.crc32);
    }
    if (!trailer) return;
    // The length and CRC cover only the bytes this call appended from start, so out may already
    // hold an image in front of them.
    const size_t length = out.size() - start;
    const uint32_t crc = ContinueCrc32(0, out.data() + start, length);
    uint8_t* t = w.Put(UninstallTrailerSize);
    memcpy(t, kMagic, sizeof kMagic);
    StoreLE32(t + 8, static_cast<uint32_t>(length));
    StoreLE32(t + 12, crc);
}
