// Owning wrappers for Win32 handles and COM objects: one owner, no copies,
// released on scope exit. Moving hands the ownership on.
#pragma once

#include <windows.h>
#include <unknwn.h>

// Each Traits supplies the handle type, the value that means none (Invalid), the test for a live
// handle (Valid) and the call that frees it (Close); the wrapper calls Close only on a handle that
// Valid accepts, so an owner that holds none frees nothing.
template <typename Traits>
class UniqueWin32 {
public:
    using Handle = typename Traits::Handle;
    UniqueWin32() = default;
    explicit UniqueWin32(Handle h) : h_(h) {}
    UniqueWin32(const UniqueWin32&) = delete;
    UniqueWin32& operator=(const UniqueWin32&) = delete;
    // release() leaves the source holding the none value, so its destructor frees nothing and the
    // handle is freed once, by the new owner.
    UniqueWin32(UniqueWin32&& o) noexcept : h_(o.release()) {}
    // The handle held before is freed first; on a move into itself, release() has already cleared
    // h_, so reset frees nothing and keeps the handle.
    UniqueWin32& operator=(UniqueWin32&& o) noexcept { reset(o.release()); return *this; }
    ~UniqueWin32() { reset(); }

    Handle get() const { return h_; }
    bool valid() const { return Traits::Valid(h_); }
    explicit operator bool() const { return valid(); }
    // The caller becomes the owner and must free the handle itself, or hand it on.
    Handle release() { Handle h = h_; h_ = Traits::Invalid(); return h; }
    void reset(Handle h = Traits::Invalid()) {
        if (Traits::Valid(h_)) Traits::Close(h_);
        h_ = h;
    }

private:
    Handle h_ = Traits::Invalid();
};

struct FileHandleTraits {  // CreateFile: INVALID_HANDLE_VALUE means none
    using Handle = HANDLE;
    static Handle Invalid() { return INVALID_HANDLE_VALUE; }
    // Null counts as none too, so a handle from a call that answers null on failure is not closed
    // either.
    static bool Valid(Handle h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void Close(Handle h) { CloseHandle(h); }
};
struct KernelHandleTraits {  // threads, events: null means none
    using Handle = HANDLE;
    static Handle Invalid() { return nullptr; }
    // INVALID_HANDLE_VALUE counts as none too, so neither failure value is ever passed to
    // CloseHandle.
    static bool Valid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(Handle h) { CloseHandle(h); }
};
struct ModuleTraits {
    using Handle = HMODULE;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { FreeLibrary(h); }
};
struct GdiObjectTraits {  // fonts, brushes, bitmaps
    using Handle = HGDIOBJ;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { DeleteObject(h); }
};
struct IconTraits {  // icons that LoadImage made for us (not LR_SHARED)
    using Handle = HICON;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { DestroyIcon(h); }
};
struct GlobalMemoryTraits {  // GlobalAlloc
    using Handle = HGLOBAL;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { GlobalFree(h); }
};
// The wrapper takes over the reference it is given without adding one, and Close releases exactly
// that one.
struct ComTraits {  // one reference to a COM object
    using Handle = IUnknown*;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { h->Release(); }
};

struct RegistryKeyTraits {  // RegOpenKeyEx, RegCreateKeyEx
    using Handle = HKEY;
    static Handle Invalid() { return nullptr; }
    static bool Valid(Handle h) { return h != nullptr; }
    static void Close(Handle h) { RegCloseKey(h); }
};

using UniqueFile = UniqueWin32<FileHandleTraits>;
using UniqueKernelHandle = UniqueWin32<KernelHandleTraits>;
using UniqueModule = UniqueWin32<ModuleTraits>;
using UniqueGdiObject = UniqueWin32<GdiObjectTraits>;
using UniqueIcon = UniqueWin32<IconTraits>;
using UniqueGlobalMemory = UniqueWin32<GlobalMemoryTraits>;
using UniqueComRef = UniqueWin32<ComTraits>;
using UniqueRegistryKey = UniqueWin32<RegistryKeyTraits>;
