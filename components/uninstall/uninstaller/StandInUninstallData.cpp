/*
 * Reads the uninstall data: a little-endian record of a version, three counted UTF-16 strings, the
 * uninstaller's bytes and the file entries. FindUninstallOverlay finds those bytes at a file's end
 * by the 16-byte tail behind them and checks their CRC-32. ParseUninstallData then walks them with
 * Reader, whose every read first checks that it stays inside the bytes. It keeps the entries in
 * UninstallEntries, an array grown by realloc and filled by placement new.
 */
#include "StandInUninstallData.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include "archive/Crc32.h"
#include "common/ByteOrder.h"

// The items were built by placement new in realloc'd memory, so each is destroyed by hand before
// the block is freed.
UninstallEntries::~UninstallEntries() {
    for (size_t i = 0; i < count_; ++i) items_[i].~UninstallEntry();
    free(items_);
}

bool UninstallEntries::Add(UninstallEntry&& e) {
    // When realloc fails, the old block and `e` stay as they were, and so does the list.
    void* grown = realloc(static_cast<void*>(items_), (count_ + 1) * sizeof(UninstallEntry));
    if (!grown) return false;
    // WStr holds a pointer and a length and nothing that points into itself:
    // moved bytewise by realloc, it stays whole.
    items_ = static_cast<UninstallEntry*>(grown);
    new (&items_[count_]) UninstallEntry(static_cast<UninstallEntry&&>(e));
    ++count_;
    return true;
}

namespace {
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    // `at` never passes `n`, so `n - at` cannot wrap, where `at + k` could overflow.
    bool Need(size_t k) const { return k <= n - at; }
    bool U8(uint8_t& v) {
        if (!Need(1)) return false;
        v = p[at++];
        return true;
    }
    bool U32(uint32_t& v) {
        if (!Need(4)) return false;
        v = LoadLE32(p + at);
        at += 4;
        return true;
    }
    bool Str(WStr& s) {
        // A string is a 16-bit count of UTF-16 units, then the units. A count above 32767, or one
        // reaching past the bytes, refuses the data.
        if (!Need(2)) return false;
        const size_t units = LoadLE16(p + at);
        at += 2;
        if (units > 32767 || !Need(2 * units)) return false;
        wchar_t* w = s.Reserve(units);
        for (size_t i = 0; i < units; ++i) w[i] = static_cast<wchar_t>(LoadLE16(p + at + 2 * i));
        s.Truncate(units);
        at += 2 * units;
        return true;
    }
};
}  // namespace

// Fails on any short field, on a version other than 1, on more than 65535 entries, or when bytes
// are left over behind the last entry. `out` may then hold what was read before the failure.
bool ParseUninstallData(const uint8_t* p, size_t n, UninstallData& out) {
    Reader r{p, n};
    uint32_t version, size, count;
    if (!r.U32(version) || version != 1 || !r.Str(out.title) || !r.Str(out.publisher) ||
        !r.Str(out.productVersion) || !r.U32(size) || !r.Need(size) || !out.uninstaller.Assign(p + r.at, size))
        return false;
    r.at += size;
    if (!r.U32(count) || count > 65535) return false;
    for (uint32_t i = 0; i < count; ++i) {
        UninstallEntry e;
        uint8_t where;
        if (!r.U8(where) || !r.Str(e.name) || !r.U32(e.size) || !r.U32(e.crc32)) return false;
        e.toSystemDir = where != 0;
        if (!out.entries.Add(static_cast<UninstallEntry&&>(e))) return false;
    }
    return r.at == n;
}

bool FindUninstallOverlay(const uint8_t* file, size_t n, size_t& dataAt, size_t& dataLength) {
    // The last 16 bytes are the 8-byte mark, then the data's length at n - 8, then its CRC-32 at n
    // - 4. The data lies directly before them: with n = 100 and length 20, the data is bytes 64 to
    // 83.
    if (n < 16 || memcmp(file + n - 16, "QVAUNIN1", 8) != 0) return false;
    const size_t length = LoadLE32(file + n - 8);
    if (length > n - 16) return false;
    dataAt = n - 16 - length;
    dataLength = length;
    return ContinueCrc32(0, file + dataAt, length) == LoadLE32(file + n - 4);
}
