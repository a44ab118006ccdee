// A tiny JSON writer for the driver's result lines and the inspector's
// reports. Output is UTF-8; wide strings are converted by hand so that an
// unpaired surrogate in a window text cannot break the line the harness
// parses (it becomes U+FFFD).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

class Json {
public:
    Json& Begin() { Sep(); out_ += '{'; first_.push_back(true); return *this; }
    Json& End() { out_ += '}'; first_.pop_back(); return *this; }
    Json& BeginArray() { Sep(); out_ += '['; first_.push_back(true); return *this; }
    Json& EndArray() { out_ += ']'; first_.pop_back(); return *this; }

    // Inside an object: the next value's name. Values written right after
    // Key() do not get a separator of their own.
    Json& Key(const char* k) {
        Sep();
        Quote(k);
        out_ += ':';
        afterKey_ = true;
        return *this;
    }

    Json& Str(const char* s) { Sep(); Quote(s); return *this; }
    Json& Str(const std::string& s) { Sep(); Quote(s.c_str(), s.size()); return *this; }
    Json& Str(const wchar_t* s, size_t n) { Sep(); QuoteWide(s, n); return *this; }
    Json& Str(const std::wstring& s) { return Str(s.data(), s.size()); }
    Json& Int(int64_t v) { Sep(); out_ += std::to_string(v); return *this; }
    Json& UInt(uint64_t v) { Sep(); out_ += std::to_string(v); return *this; }
    Json& Bool(bool v) { Sep(); out_ += v ? "true" : "false"; return *this; }
    Json& Null() { Sep(); out_ += "null"; return *this; }
    // A value that is already JSON text (a report made elsewhere).
    Json& Raw(const std::string& json) { Sep(); out_ += json.empty() ? "null" : json; return *this; }

    // Shorthands for object members.
    Json& Field(const char* k, const char* v) { return Key(k).Str(v); }
    Json& Field(const char* k, const std::string& v) { return Key(k).Str(v); }
    Json& Field(const char* k, const std::wstring& v) { return Key(k).Str(v); }
    Json& Field(const char* k, int64_t v) { return Key(k).Int(v); }
    Json& Field(const char* k, int v) { return Key(k).Int(v); }
    Json& Field(const char* k, long v) { return Key(k).Int(v); }
    Json& Field(const char* k, unsigned long v) { return Key(k).UInt(v); }
    Json& Field(const char* k, unsigned v) { return Key(k).UInt(v); }
    Json& Field(const char* k, uint64_t v) { return Key(k).UInt(v); }
    Json& Field(const char* k, bool v) { return Key(k).Bool(v); }

    const std::string& str() const { return out_; }
    std::string Take() { std::string s; s.swap(out_); first_.clear(); afterKey_ = false; return s; }

    static void AppendUtf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += (char)cp;
        } else if (cp < 0x800) {
            out += (char)(0xC0 | cp >> 6);
            out += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += (char)(0xE0 | cp >> 12);
            out += (char)(0x80 | (cp >> 6 & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        } else {
            out += (char)(0xF0 | cp >> 18);
            out += (char)(0x80 | (cp >> 12 & 0x3F));
            out += (char)(0x80 | (cp >> 6 & 0x3F));
            out += (char)(0x80 | (cp & 0x3F));
        }
    }

    static std::string ToUtf8(const wchar_t* s, size_t n) {
        std::string out;
        out.reserve(n);
        for (size_t i = 0; i < n; ++i) AppendUtf8(out, NextCodePoint(s, n, i));
        return out;
    }

private:
    void Sep() {
        if (afterKey_) { afterKey_ = false; return; }
        if (first_.empty()) return;
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }

    // Decodes the code point at s[i] (UTF-16), advancing i past a pair.
    static uint32_t NextCodePoint(const wchar_t* s, size_t n, size_t& i) {
        uint32_t c = (uint16_t)s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            uint32_t d = (uint16_t)s[i + 1];
            if (d >= 0xDC00 && d <= 0xDFFF) {
                ++i;
                return 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
            }
        }
        if (c >= 0xD800 && c <= 0xDFFF) return 0xFFFD;
        return c;
    }

    void Escape(uint32_t c) {
        switch (c) {
        case '"': out_ += "\\\""; return;
        case '\\': out_ += "\\\\"; return;
        case '\n': out_ += "\\n"; return;
        case '\r': out_ += "\\r"; return;
        case '\t': out_ += "\\t"; return;
        default: break;
        }
        // U+2028/2029 are valid JSON but break line-oriented readers in
        // some languages; escape them along with the control characters.
        if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029) {
            static const char hex[] = "0123456789abcdef";
            out_ += "\\u";
            out_ += hex[c >> 12 & 0xF];
            out_ += hex[c >> 8 & 0xF];
            out_ += hex[c >> 4 & 0xF];
            out_ += hex[c & 0xF];
            return;
        }
        AppendUtf8(out_, c);
    }

    void Quote(const char* s) {
        size_t n = 0;
        while (s[n]) ++n;
        Quote(s, n);
    }

    // Narrow strings are UTF-8 already (our own texts and converted input);
    // only the characters JSON reserves are escaped.
    void Quote(const char* s, size_t n) {
        out_ += '"';
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = (unsigned char)s[i];
            if (c < 0x80) Escape(c);
            else out_ += (char)c;
        }
        out_ += '"';
    }

    void QuoteWide(const wchar_t* s, size_t n) {
        out_ += '"';
        for (size_t i = 0; i < n; ++i) Escape(NextCodePoint(s, n, i));
        out_ += '"';
    }

    std::string out_;
    std::vector<bool> first_;
    bool afterKey_ = false;
};
