// Recognises the installer program that a setup starts with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform.h"

namespace mksetup {

// Whether `image` begins with a PE32 program for i386: "MZ", e_lfanew
// pointing at "PE\0\0" inside the image, machine 0x14C and, when an optional
// header is present, its PE32 magic 0x10B. Sets `why` when not.
bool IsPe32I386(const std::vector<uint8_t>& image, std::string& why);

struct StubImage {
    std::vector<uint8_t> image;
    FileIdentity identity;  // the file read, which the setup must not replace
};

// Reads and checks the stub: a regular file holding a PE32 i386 image of
// exactly ArchiveOffset bytes, with no archive behind it. Throws InputError
// naming the file.
StubImage LoadStub(const std::filesystem::path& path);

}  // namespace mksetup
