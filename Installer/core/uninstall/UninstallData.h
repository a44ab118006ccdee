// What a product's uninstall needs to know of its setup: the title, the
// publisher and version Apps & Features shows, the uninstaller program, and
// every file the setup installs with its size and CRC-32. mksetup writes it
// behind the uninstall component's image (an overlay the loader never maps);
// the component reads it from its own file at its registration and keeps it
// where only administrators can write; the uninstaller reads it from there.
// Portable.
//
//   data     u32 version (1)
//            str title, str publisher, str product version
//            u32 uninstaller size, then its bytes
//            u32 entry count, then for each entry:
//              u8 destination (0 target directory, 1 system directory)
//              str name (as the archive stores it, decoded)
//              u32 size, u32 CRC-32 (zlib's) of the installed bytes
//   str      u16 length in UTF-16 units, then the UTF-16LE units
//   overlay  data, then 16 bytes: "QVAUNIN1", u32 length of data, u32 CRC-32
//            of data
//
// All numbers little-endian. Every length is checked against the bytes
// there; counts and lengths are capped.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/Str.h"

constexpr uint32_t UninstallDataVersion = 1;
constexpr size_t UninstallTrailerSize = 16;
constexpr uint32_t MaxUninstallEntries = 65535;
constexpr size_t MaxUninstallText = 32767;  // UTF-16 units of a name or title

struct UninstallEntry {
    bool toSystemDir;
    uint32_t size;
    uint32_t crc32;
    uint32_t nameAt, nameLength;  // where the name lies in the entries' names
};

class UninstallData {
public:
    WStr Title;
    WStr Publisher;       // "" when none was given
    WStr ProductVersion;  // "" when none was given
    Bytes Uninstaller;    // empty in the copy kept for the uninstaller itself

    size_t EntryCount() const { return entries_.size() / sizeof(UninstallEntry); }
    const UninstallEntry& Entry(size_t i) const { return reinterpret_cast<const UninstallEntry*>(entries_.data())[i]; }
    WStr EntryName(size_t i) const { return WStr(names_.c_str() + Entry(i).nameAt, Entry(i).nameLength); }
    // Without memory for it, the program ends (FatalOutOfMemory).
    void AddEntry(bool toSystemDir, const WStr& name, uint32_t size, uint32_t crc32);
    // Every entry's size, in KiB rounded up (Apps & Features' EstimatedSize).
    uint32_t EstimatedKiB() const;

private:
    Bytes entries_;  // UninstallEntry records
    WStr names_;     // the entries' names, one behind the other
};

// Reads the data (without the trailer) into `out`, which starts empty. False
// when the bytes are no data of this version, end early, hold more than the
// caps allow, or go on behind the data.
bool ParseUninstallData(const uint8_t* p, size_t n, UninstallData& out);

// Where the data lies in a file that ends with an overlay: `dataAt` and
// `dataLength`. False when the file does not end with the trailer, or the
// data's CRC-32 disagrees with it.
bool FindUninstallOverlay(const uint8_t* file, size_t n, size_t& dataAt, size_t& dataLength);

// Appends `in`'s data to `out`; with `trailer`, the trailer behind it (the
// overlay behind a component's image).
void BuildUninstallData(const UninstallData& in, Bytes& out, bool trailer);
