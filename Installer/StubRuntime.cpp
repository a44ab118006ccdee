// What the stub takes from no C run-time library.
//
// The stub starts at its own entry point (Program.cpp) and links no C
// run-time: no start-up code, no msvcrt.dll. What the installer's code and
// the compiler still call is here: the heap functions over the process heap,
// the memory and string functions, and the C++ operators that the virtual
// destructors refer to. Only the stub links this file; the Windows-side test
// programs and benchmarks use MinGW's normal run-time instead.
//
// This file is compiled without loop-pattern recognition, so that the
// compiler cannot turn a loop below back into a call of the function it is in.
#include <windows.h>

#include <stddef.h>

extern "C" {

void* malloc(size_t n) { return HeapAlloc(GetProcessHeap(), 0, n ? n : 1); }

void free(void* p) {
    if (p) HeapFree(GetProcessHeap(), 0, p);
}

void* realloc(void* p, size_t n) {
    if (!p) return malloc(n);
    return HeapReAlloc(GetProcessHeap(), 0, p, n ? n : 1);
}

// `rep movsb` and `rep stosb`: a few bytes each, and fast for large blocks.
void* memcpy(void* dest, const void* src, size_t n) {
    void* d = dest;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memset(void* dest, int c, size_t n) {
    void* d = dest;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

// Overlapping blocks: a destination above the source is copied from the end
// backwards.
void* memmove(void* dest, const void* src, size_t n) {
    if (dest <= src || static_cast<const char*>(src) + n <= dest) return memcpy(dest, src, n);
    void* d = static_cast<char*>(dest) + n - 1;
    const void* s = static_cast<const char*>(src) + n - 1;
    __asm__ volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return dest;
}

int memcmp(const void* a, const void* b, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(a);
    const unsigned char* q = static_cast<const unsigned char*>(b);
    for (; n; --n, ++p, ++q)
        if (*p != *q) return *p - *q;
    return 0;
}

size_t strlen(const char* s) {
    const char* e = s;
    while (*e) ++e;
    return static_cast<size_t>(e - s);
}

size_t wcslen(const wchar_t* s) {
    const wchar_t* e = s;
    while (*e) ++e;
    return static_cast<size_t>(e - s);
}

// Called through a vtable slot whose function is not defined: cannot happen
// in a program that compiles, so it only ends the process.
void __cxa_pure_virtual() { ExitProcess(255); }

}  // extern "C"

void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
