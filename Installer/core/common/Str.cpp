/*
 * Growable wide strings and byte buffers on malloc'd storage. WStr keeps len_ characters plus a
 * terminating zero whenever buf_ is set, and a null buf_ reads as empty; its growth ends the
 * program through FatalOutOfMemory. Bytes reports a failed allocation by returning false and keeps
 * its old contents. Numbers are formatted through DivideBy10, which needs only 32-bit divisions.
 */
#include "Str.h"

#include <stdlib.h>
#include <string.h>
#include <wchar.h>

namespace {
void* CheckedRealloc(void* p, size_t bytes) {
    // Asking for at least one byte makes a null result mean only failure, since realloc of zero
    // bytes may return null.
    void* q = realloc(p, bytes ? bytes : 1);
    if (!q) FatalOutOfMemory();
    return q;
}
}  // namespace

WStr::WStr(const wchar_t* s) { if (s) Append(s, wcslen(s)); }
WStr::WStr(const wchar_t* s, size_t n) { Append(s, n); }
WStr::WStr(const WStr& o) { Append(o.c_str(), o.size()); }
WStr::WStr(WStr&& o) noexcept : buf_(o.buf_), len_(o.len_) {
    o.buf_ = nullptr; o.len_ = 0;
}
WStr& WStr::operator=(const WStr& o) {
    if (this != &o) { len_ = 0; Append(o.c_str(), o.size()); }
    return *this;
}
WStr& WStr::operator=(WStr&& o) noexcept {
    if (this != &o) {
        free(buf_);
        buf_ = o.buf_; len_ = o.len_;
        o.buf_ = nullptr; o.len_ = 0;
    }
    return *this;
}
WStr::~WStr() { free(buf_); }

// A moved-from or never-filled string has no buffer, so callers still get a terminated empty
// string.
__attribute__((noinline)) const wchar_t* WStr::c_str() const { return buf_ ? buf_ : L""; }

wchar_t* WStr::Extend(size_t n) {
    const size_t want = len_ + n + 1;
    // want <= n catches len_ + n + 1 wrapping around; the second test keeps the byte count from
    // overflowing.
    if (want <= n || want > (size_t)-1 / sizeof(wchar_t)) FatalOutOfMemory();
    buf_ = (wchar_t*)CheckedRealloc(buf_, want * sizeof(wchar_t));
    wchar_t* end = buf_ + len_;
    len_ += n;
    buf_[len_] = 0;
    return end;
}

WStr& WStr::Append(const wchar_t* s, size_t n) {
    wchar_t* end = Extend(n);
    if (n) memmove(end, s, n * sizeof(wchar_t));
    return *this;
}

WStr& WStr::operator+=(const wchar_t* s) { return s ? Append(s, wcslen(s)) : *this; }

WStr::WStr(const char* utf8) { *this += utf8; }

WStr& WStr::operator+=(const char* utf8) {
    const size_t old = len_;
    // A UTF-8 byte never yields more than one wide character, so strlen slots suffice; a two-byte
    // letter gives one character, and Truncate drops the spare slot.
    Truncate(old + Utf8ToWide(utf8, Extend(strlen(utf8))));
    return *this;
}

// A lead byte from 0xC0 on starts a sequence of two bytes, from 0xE0 on one
// of three; the bytes behind it carry six bits each.
size_t Utf8ToWide(const char* utf8, wchar_t* out) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8);
    wchar_t* w = out;
    while (*s) {
        unsigned c = *s++;
        if (c >= 0xC0) {
            // E.g. 0xC3 0xA4: 0xC3 & 0x1F = 3, then 3 << 6 | 0x24 = 0xE4.
            int more = c >= 0xE0 ? 2 : 1;
            c &= more == 2 ? 0x0F : 0x1F;
            for (; more && *s; --more) c = c << 6 | (*s++ & 0x3F);
        }
        *w++ = (wchar_t)c;
    }
    *w = 0;
    return (size_t)(w - out);
}

wchar_t* WStr::Reserve(size_t n) {
    buf_ = (wchar_t*)CheckedRealloc(buf_, (n + 1) * sizeof(wchar_t));
    // Zeroed, so the string holds n null characters until the caller fills them.
    memset(buf_, 0, (n + 1) * sizeof(wchar_t));
    len_ = n;
    return buf_;
}

void WStr::Truncate(size_t n) {
    if (n < len_) { len_ = n; buf_[len_] = 0; }
}

bool WStr::operator==(const WStr& o) const {
    return len_ == o.len_ && (len_ == 0 || memcmp(buf_, o.buf_, len_ * sizeof(wchar_t)) == 0);
}

namespace {
// Divides u by 10 and answers the remainder, in 32-bit divisions only: the
// high word, then the low word 16 bits at a time (each partial dividend stays
// below 10 * 65536). So the 32-bit stub needs no 64-bit division routine.
unsigned DivideBy10(unsigned long long& u) {
    // E.g. u = 2^32 + 5: qhi = 0; t = 65536, qmid = 6553, remainder 6; t = 6 << 16 | 5 = 393221,
    // qlo = 39322, remainder 1, giving 429496730 and 1.
    const uint32_t hi = (uint32_t)(u >> 32), lo = (uint32_t)u;
    const uint32_t qhi = hi / 10;
    uint32_t t = (hi % 10) << 16 | lo >> 16;
    const uint32_t qmid = t / 10;
    t = (t % 10) << 16 | (lo & 0xFFFF);
    const uint32_t qlo = t / 10;
    u = (unsigned long long)qhi << 32 | qmid << 16 | qlo;
    return t % 10;
}
}  // namespace

WStr WStr::FromInt(long long v) {
    wchar_t tmp[24];
    size_t i = sizeof(tmp) / sizeof(tmp[0]);
    // Negating in unsigned arithmetic also handles the most negative value.
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do { tmp[--i] = (wchar_t)(L'0' + DivideBy10(u)); } while (u);
    if (v < 0) tmp[--i] = L'-';
    return WStr(tmp + i, sizeof(tmp) / sizeof(tmp[0]) - i);
}

WStr operator+(const WStr& a, const WStr& b) {
    WStr r(a);
    r += b;
    return r;
}

Bytes::Bytes(Bytes&& o) noexcept : buf_(o.buf_), len_(o.len_) { o.buf_ = nullptr; o.len_ = 0; }
Bytes& Bytes::operator=(Bytes&& o) noexcept {
    if (this != &o) { free(buf_); buf_ = o.buf_; len_ = o.len_; o.buf_ = nullptr; o.len_ = 0; }
    return *this;
}
Bytes::~Bytes() { free(buf_); }

bool Bytes::Resize(size_t n) {
    if (n == len_) return true;
    if (n == 0) { Clear(); return true; }
    uint8_t* p = (uint8_t*)realloc(buf_, n);
    if (!p) return false;
    buf_ = p;
    len_ = n;
    return true;
}

bool Bytes::Assign(const void* p, size_t n) {
    Bytes tmp;
    if (!tmp.Resize(n)) return false;
    if (n) memcpy(tmp.buf_, p, n);
    Swap(tmp);
    return true;
}

void Bytes::Clear() { free(buf_); buf_ = nullptr; len_ = 0; }
void Bytes::Swap(Bytes& o) noexcept {
    uint8_t* b = buf_; buf_ = o.buf_; o.buf_ = b;
    size_t l = len_; len_ = o.len_; o.len_ = l;
}

#if !defined(_WIN32)
// Host builds (tools, tests) have no message box to show; the Windows
// programs define their own (system/EndProgram.cpp, the assembler's
// Platform.cpp).
void FatalOutOfMemory() { abort(); }
#endif
