// Recognises the installer program that a setup starts with, and makes the
// copy of it that a setup carries.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "Platform.h"

namespace mksetup {

// Whether `image` begins with a PE32 program for i386: "MZ", e_lfanew
// pointing at "PE\0\0" inside the image, machine 0x14C and, when an optional
// header is present, its PE32 magic 0x10B. Sets `why` when not.
bool IsPe32I386(const std::vector<uint8_t>& image, std::string& why);

// The two fields of a PE32 header that signing rewrites after the setup is
// made: the checksum (4 bytes) and the certificate table's entry in the
// data directories (8 bytes). None when the optional header is not PE32, has
// fewer than five data directories or ends behind the first SetupHeaderLimit
// bytes: the installer then reads every byte as it stands.
std::vector<ByteRange> SignedFields(const std::vector<uint8_t>& image);

struct StubImage {
    std::vector<uint8_t> image;
    FileIdentity identity;  // the file read, which the setup must not replace
    std::vector<ByteRange> signedFields;
};

// Reads and checks the stub: a regular file holding a PE32 i386 image of
// exactly ArchiveOffset bytes, with no archive behind it, whose PE header
// lies behind the DOS header and whose bytes where the setup's mark goes are
// zeros or the mark already. Throws InputError naming the file.
StubImage LoadStub(const std::filesystem::path& path);

// The stub as a setup carries it: with the mark that announces a version-2
// checksum trailer in the DOS header's reserved words, or with zeros there
// for a setup without a trailer.
std::vector<uint8_t> SetupProgram(const StubImage& stub, bool marked);

}  // namespace mksetup
