/*
 * Converts between UTF-8, UTF-32 code points and Windows-1252, and formats text for messages.
 * Utf8ToArchiveText chains DecodeUtf8 and ToWindows1252 and turns each failure into an InputError
 * naming the byte or character. FromWindows1252 and WStrToUtf8 lead back to UTF-8 for output,
 * Printable guards what reaches a terminal, and Thousands and Hex32 format numbers.
 */
#include "Text.h"

#include <cstdio>

#include "Errors.h"
#include "archive/Windows1252.h"

namespace mksetup {

bool DecodeUtf8(const std::string& in, std::u32string& out, size_t& badOffset) {
    out.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        char32_t c;
        size_t len;
        char32_t min;
        // The lead byte fixes the sequence length and the smallest value that length may encode;
        // e.g. C0 80 decodes to 0, below min 0x80, and is refused as overlong.
        if (b < 0x80) { c = b; len = 1; min = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; len = 2; min = 0x80; }
        else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; len = 3; min = 0x800; }
        else if ((b & 0xF8) == 0xF0) { c = b & 0x07; len = 4; min = 0x10000; }
        else { badOffset = i; return false; }
        if (len > n - i) { badOffset = i; return false; }
        for (size_t k = 1; k < len; ++k) {
            // Every failure reports the lead byte's offset i, also when a later continuation byte
            // is the faulty one.
            if ((p[i + k] & 0xC0) != 0x80) { badOffset = i; return false; }
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { badOffset = i; return false; }
        out.push_back(c);
        i += len;
    }
    return true;
}

// The form is chosen by magnitude; e.g. U+20AC is below 0x10000 and becomes E2 82 AC.
std::string EncodeUtf8(const std::u32string& in) {
    std::string out;
    out.reserve(in.size());
    for (char32_t c : in) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool ToWindows1252(const std::u32string& text, std::string& out, size_t& badIndex) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // wchar_t is 16 bits on Windows; nothing beyond the BMP is in the code
        // page anyway.
        Bytes b;
        const wchar_t w = static_cast<wchar_t>(text[i]);
        // Each code point is encoded on its own and contributes the first byte EncodeWindows1252
        // returns, one byte per character, so badIndex is a character index, not a byte offset.
        if (text[i] > 0xFFFF || !EncodeWindows1252(&w, 1, b)) {
            badIndex = i;
            return false;
        }
        out += static_cast<char>(b.data()[0]);
    }
    return true;
}

std::u32string FromWindows1252(const std::string& bytes) {
    WStr w;
    DecodeWindows1252(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), w);
    std::u32string out;
    out.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) out += static_cast<char32_t>(w[i]);
    return out;
}

std::string DescribeCodePoint(char32_t c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    std::string s = buf;
    // The character itself is appended only outside C0, DEL and C1; e.g. U+000A gives just
    // "U+000A", while U+00E9 gives "U+00E9 'é'".
    if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) s += " '" + EncodeUtf8(std::u32string(1, c)) + "'";
    return s;
}

std::string Printable(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    auto escape = [&out](unsigned value) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", value);
        out += buf;
    };
    std::u32string one;
    size_t bad = 0;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        // The length comes from the lead byte alone, and DecodeUtf8 on just those bytes rejects
        // bad continuations, overlongs and surrogates. A rejected sequence costs only its lead
        // byte, which is escaped before the scan resumes at the next byte.
        const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || len > utf8.size() - i || !DecodeUtf8(utf8.substr(i, len), one, bad)) {
            escape(b);
            ++i;
            continue;
        }
        const char32_t c = one[0];
        // Decoded control characters are escaped by code point, so U+0085 (bytes C2 85) becomes
        // one "\x85", not two escapes.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) escape(static_cast<unsigned>(c));
        else out.append(utf8, i, len);
        i += len;
    }
    return out;
}

std::string WStrToUtf8(const WStr& s) {
    std::u32string u;
    for (size_t i = 0; i < s.size(); ++i) u += static_cast<char32_t>(static_cast<uint32_t>(s[i]) & 0x1FFFFF);
    return EncodeUtf8(u);
}

std::string Utf8ToArchiveText(const std::string& utf8, const std::string& what) {
    std::u32string u;
    size_t bad = 0;
    if (!DecodeUtf8(utf8, u, bad))
        throw InputError(what + ": not valid UTF-8 (byte " + std::to_string(bad) + ")");
    std::string out;
    if (!ToWindows1252(u, out, bad))
        throw InputError(what + ": " + DescribeCodePoint(u[bad]) + " at character " + std::to_string(bad + 1) +
                         " cannot be stored: the setup keeps texts in Windows-1252");
    return out;
}

std::string Thousands(uint64_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit whose remaining count is a multiple of three; for
        // "1234567" that is before indices 1 and 4.
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string Hex32(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", static_cast<unsigned>(v));
    return b;
}

}  // namespace mksetup
