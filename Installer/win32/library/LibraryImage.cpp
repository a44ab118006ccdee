#include "LibraryImage.h"

#include <windows.h>

#include "archive/Crc32.h"
#include "common/ByteOrder.h"
#include "common/Texts.h"
#include "system/SystemError.h"

// ntdll's own, in every Windows since NT; no user-mode header declares it.
extern "C" __declspec(dllimport) LONG WINAPI RtlDecompressBuffer(USHORT format, UCHAR* out, ULONG outSize,
                                                                 const UCHAR* in, ULONG inSize, ULONG* written);

RunError UnpackLibraryImage(const uint8_t* resource, size_t size, Bytes& out) {
    const char* const source = Texts::SourceLibrary;
    const bool framed = size >= LibraryImageHeaderSize;
    const uint32_t length = framed ? LoadLE32(resource) : 0;
    Bytes image;
    if (!image.Resize(length)) return RunError::Make(ErrNo::OutOfMemory, Texts::ErrOutOfMemory, source);
    // Decompressed into exactly the recorded length: a damaged stream can
    // fail, end early or run on, and the status, the length written and the
    // CRC tell each.
    ULONG written = 0;
    if (!framed ||
        RtlDecompressBuffer(COMPRESSION_FORMAT_LZNT1, image.data(), length, resource + LibraryImageHeaderSize,
                            size - LibraryImageHeaderSize, &written) < 0 ||
        written != length || ContinueCrc32(0, image.data(), length) != LoadLE32(resource + 4))
        return RunError::Make(ErrNo::DataDamaged, Texts::ErrDataDamaged, source);
    out.Swap(image);
    return RunError::None();
}

RunError ReadLibraryImage(Bytes& out) {
    const char* const source = Texts::SourceLibrary;
    // In the program's language; a resource of another language would be
    // found as well, the system's search ending with "any language".
    HRSRC res = FindResourceExW(nullptr, L"EXE", L"PROG", MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
    if (!res) return RunError::Make(ErrNo::ResourceMissing, Texts::ErrResourceMissing, source);
    HGLOBAL data = LoadResource(nullptr, res);
    DWORD size = SizeofResource(nullptr, res);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return LastSystemError(source);
    return UnpackLibraryImage(static_cast<const uint8_t*>(bytes), size, out);
}
