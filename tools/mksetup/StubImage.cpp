#include "StubImage.h"

#include <cstring>

#include "Errors.h"
#include "Text.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"

namespace mksetup {
namespace {
uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
}  // namespace

bool IsPe32I386(const std::vector<uint8_t>& image, std::string& why) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        why = "it is not a Windows program (no MZ header)";
        return false;
    }
    const uint32_t pe = U32(image, 0x3C);
    if (pe > image.size() || image.size() - pe < 24 || std::memcmp(&image[pe], "PE\0\0", 4) != 0) {
        why = "it is not a PE program (no PE signature where the MZ header points)";
        return false;
    }
    const uint32_t machine = U16(image, pe + 4);
    if (machine != 0x14C) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "machine 0x%04X", machine);
        why = std::string("it is not a 32-bit x86 program (") + buf + ", the installer is i386)";
        return false;
    }
    const uint32_t optionalSize = U16(image, pe + 20);
    if (optionalSize >= 2) {
        if (image.size() - pe - 24 < 2 || U16(image, pe + 24) != 0x10B) {
            why = "it is not a PE32 image (its optional header is not the 32-bit form)";
            return false;
        }
    }
    return true;
}

StubImage LoadStub(const std::filesystem::path& path) {
    const std::string label = PathToUtf8(path);
    InputFile in(path, label, "stub");
    StubImage stub;
    stub.identity = in.Identity();
    std::vector<uint8_t>& image = stub.image;
    // Read a little more than the stub may hold, to tell a setup from a stub.
    image.resize(ArchiveOffset + 3);
    image.resize(in.Read(image.data(), image.size()));
    std::string why;
    if (!IsPe32I386(image, why)) throw InputError(label + ": not an installer stub: " + why);
    if (image.size() > ArchiveOffset) {
        if (image.size() >= ArchiveOffset + 3 && std::memcmp(&image[ArchiveOffset], ArchiveMagic, 3) == 0)
            throw InputError(label + ": this is a finished setup (it already carries an archive at byte " +
                             Thousands(ArchiveOffset) + "); pass the bare stub");
        throw InputError(label + ": the stub is larger than " + Thousands(ArchiveOffset) +
                         " bytes; a stub must be exactly ArchiveOffset bytes (build it with the win32 preset)");
    }
    if (image.size() != ArchiveOffset)
        throw InputError(label + ": the stub is " + Thousands(image.size()) + " bytes; it must be exactly " +
                         Thousands(ArchiveOffset) + " bytes (ArchiveOffset), padded by the build");
    return stub;
}

}  // namespace mksetup
