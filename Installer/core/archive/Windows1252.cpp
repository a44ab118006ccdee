#include "Windows1252.h"

// The 32 characters that Windows-1252 places at 0x80..0x9F; 0 marks the five
// codes it leaves undefined (Windows maps those to the same C1 control code).
static const uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool DecodeWindows1252(const uint8_t* p, size_t n, WStr& out) {
    WStr s;
    wchar_t* w = s.Reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint8_t c = p[i];
        w[i] = (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80]) ? (wchar_t)kCp1252High[c - 0x80] : (wchar_t)c;
    }
    out = static_cast<WStr&&>(s);
    return true;
}

bool EncodeWindows1252(const wchar_t* s, size_t n, Bytes& out) {
    Bytes b;
    if (!b.Resize(n)) return false;
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = (uint32_t)s[i];
        int code = -1;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            code = (int)c;
        } else if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] == 0) {
            code = (int)c;  // the five undefined codes stand for themselves
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] && kCp1252High[k] == c) { code = 0x80 + k; break; }
        }
        if (code < 0) return false;
        b.data()[i] = (uint8_t)code;
    }
    out.Swap(b);
    return true;
}
