// Small owned strings and byte buffers for the setup stub.
//
// The stub links statically with MinGW; std::string/std::wstring would pull the
// C++ exception runtime (~150 KB) into it, so it carries these instead. They
// allocate with malloc and never throw. A failed allocation of a string is
// fatal (there is nothing sensible to show without memory); a byte buffer
// reports it, since file contents can be large and that case must reach the
// installation run's recovery dialog.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Owned, NUL-terminated wide-character string.
class WStr {
public:
    WStr() = default;
    WStr(const wchar_t* s);  // NOLINT: implicit from literals keeps call sites short
    WStr(const wchar_t* s, size_t n);
    // The program's own texts (Texts.h), UTF-8 with characters below U+10000.
    WStr(const char* utf8);  // NOLINT: implicit, as from wide literals
    WStr(const WStr& o);
    WStr(WStr&& o) noexcept;
    WStr& operator=(const WStr& o);
    WStr& operator=(WStr&& o) noexcept;
    ~WStr();

    // Out of line: inlined, every caller would carry the address of the
    // empty string, and the loader would relocate each.
    const wchar_t* c_str() const;
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    wchar_t operator[](size_t i) const { return buf_[i]; }
    wchar_t last() const { return len_ ? buf_[len_ - 1] : 0; }

    WStr& Append(const wchar_t* s, size_t n);
    WStr& operator+=(const WStr& o) { return Append(o.c_str(), o.size()); }
    WStr& operator+=(const wchar_t* s);
    WStr& operator+=(const char* utf8);
    WStr& operator+=(wchar_t c) { return Append(&c, 1); }
    // Writable buffer of n characters (plus terminator), zero-filled, for
    // APIs that fill a caller's buffer; call Truncate afterwards.
    wchar_t* Reserve(size_t n);
    void Truncate(size_t n);

    bool operator==(const WStr& o) const;
    bool operator!=(const WStr& o) const { return !(*this == o); }
    bool operator==(const wchar_t* s) const { return *this == WStr(s); }

    static WStr FromInt(long long v);

private:
    // Makes the string n characters longer (their values unset) and answers
    // where they begin.
    wchar_t* Extend(size_t n);

    // No capacity of its own: a string grows by reallocating to its new
    // length. The program builds no string a character at a time, and two
    // fields to set, move and clear cost less code than three wherever a
    // string is made.
    wchar_t* buf_ = nullptr;
    size_t len_ = 0;
};

// Decodes UTF-8 text (characters below U+10000) into `out`, which has room
// for as many characters as the text has bytes, and a terminator. Answers
// the characters written. Allocates nothing.
size_t Utf8ToWide(const char* utf8, wchar_t* out);

WStr operator+(const WStr& a, const WStr& b);

// Owned byte buffer. Allocation failure is reported, never fatal.
class Bytes {
public:
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    Bytes(Bytes&& o) noexcept;
    Bytes& operator=(Bytes&& o) noexcept;
    ~Bytes();

    // Resizes to n bytes, keeping the first ones. New bytes are not set: every
    // caller fills them (a read, an inflation, a copy), and setting them first
    // would write each byte of a large entry twice. False when memory runs
    // out; the buffer is then unchanged.
    bool Resize(size_t n);
    bool Assign(const void* p, size_t n);
    void Clear();
    void Swap(Bytes& o) noexcept;

    uint8_t* data() { return buf_; }
    const uint8_t* data() const { return buf_; }
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }

private:
    uint8_t* buf_ = nullptr;
    size_t len_ = 0;
};

// Called when a string allocation fails; ends the process.
[[noreturn]] void FatalOutOfMemory();
