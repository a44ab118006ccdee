#include "StubImage.h"

#include <algorithm>
#include <cstring>

#include "Errors.h"
#include "Text.h"
#include "archive/ArchiveFormat.h"
#include "archive/ArchiveOffset.h"
#include "archive/ArchiveTrailer.h"
#include "common/ByteOrder.h"
#include "common/PeHeader.h"

namespace mksetup {

bool IsPe32I386(const std::vector<uint8_t>& image, std::string& why) {
    if (image.size() < DosHeaderSize || image[0] != 'M' || image[1] != 'Z') {
        why = "it is not a Windows program (no MZ header)";
        return false;
    }
    const uint32_t pe = LoadLE32(&image[PeHeaderPointerAt]);
    if (pe > image.size() || !IsPeHeader(image.data() + pe, image.size() - pe)) {
        why = "it is not a PE program (no PE signature where the MZ header points)";
        return false;
    }
    const uint8_t* header = image.data() + pe;
    const uint32_t machine = LoadLE16(header + PeMachineAt);
    if (machine != PeMachineI386) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "machine 0x%04X", machine);
        why = std::string("it is not a 32-bit x86 program (") + buf + ", the installer is i386)";
        return false;
    }
    if (LoadLE16(header + PeOptionalSizeAt) >= 2) {
        if (PeOptionalMagic(header, image.size() - pe) != Pe32Magic) {
            why = "it is not a PE32 image (its optional header is not the 32-bit form)";
            return false;
        }
    }
    return true;
}

// Read from the image by this tool's own reckoning, not with the installer's
// header reader, so that a fault in either shows when one checks the other.
std::vector<ByteRange> SignedFields(const std::vector<uint8_t>& image) {
    constexpr size_t optionalAt = 24, checksumAt = 64, directoryCountAt = 92, certificateEntryAt = 128;
    if (image.size() < 0x40) return {};
    const size_t pe = LoadLE32(&image[0x3C]);
    const size_t optional = pe + optionalAt, headerEnd = pe + optionalAt + certificateEntryAt + 8;
    // The installer looks for the header only in the file's first
    // SetupHeaderLimit bytes, where every real one lies.
    if (pe > SetupHeaderLimit || headerEnd > SetupHeaderLimit || headerEnd > image.size() ||
        std::memcmp(&image[pe], "PE\0\0", 4) != 0 || LoadLE16(&image[optional]) != 0x10B ||
        LoadLE32(&image[optional + directoryCountAt]) < 5)
        return {};
    return {{optional + checksumAt, 4}, {optional + certificateEntryAt, 8}};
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
    // The mark goes into the DOS header's reserved words; a program that
    // uses them, or whose PE header begins among them, is not our stub.
    const uint32_t pe = LoadLE32(&image[PeHeaderPointerAt]);
    if (pe < DosHeaderSize)
        throw InputError(label + ": not an installer stub: its PE header begins inside the DOS header (at byte " +
                         std::to_string(pe) + "), whose reserved words carry a setup's checksum mark");
    const uint8_t* mark = &image[SetupMarkAt];
    if (std::memcmp(mark, SetupMark, sizeof SetupMark) != 0 &&
        std::any_of(mark, mark + sizeof SetupMark, [](uint8_t b) { return b != 0; }))
        throw InputError(label + ": not an installer stub: bytes 0x28 to 0x2F of its DOS header (reserved words, "
                         "where a setup's checksum mark goes) are neither zeros nor the mark; pass the stub as "
                         "the build made it");
    stub.signedFields = SignedFields(image);
    return stub;
}

std::vector<uint8_t> SetupProgram(const StubImage& stub, bool marked) {
    std::vector<uint8_t> program = stub.image;
    for (size_t i = 0; i < sizeof SetupMark; ++i) program[SetupMarkAt + i] = marked ? SetupMark[i] : 0;
    return program;
}

}  // namespace mksetup
