// The PE header of a Windows program or library, read from bytes in memory:
// the few fields that the setup's checksum and certificate
// (archive/ArchiveTrailer), the library check before self-registration
// (system/PeLibrary) and the assembler's check of the stub need. Portable;
// nothing beyond the bytes given is read.
//
//   DOS header      "MZ" at 0; at 0x3C the file offset of the PE header (uint32)
//   PE header       "PE\0\0", then the 20-byte file header: the machine
//                   (uint16) at 4, the optional header's size (uint16) at 20
//   optional header at PE header + 24: its magic (uint16), 0x10B for PE32,
//                   0x20B for PE32+; the checksum (uint32) at 64; the number
//                   of data directories (uint32) at 92 (PE32) or 108 (PE32+),
//                   the directories behind it, 8 bytes each (address, size):
//                   the exports first, the certificate table fifth (its
//                   address a file offset)
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr size_t DosHeaderSize = 0x40;
constexpr size_t PeHeaderPointerAt = 0x3C;  // in the DOS header
// From the PE header:
constexpr size_t PeMachineAt = 4;
constexpr size_t PeOptionalSizeAt = 20;
constexpr size_t PeOptionalHeaderAt = 24;
constexpr size_t PeChecksumAt = PeOptionalHeaderAt + 64;  // in PE32 and PE32+ alike

constexpr uint16_t PeMachineI386 = 0x14C;
constexpr uint16_t Pe32Magic = 0x10B;
constexpr uint16_t Pe32PlusMagic = 0x20B;
constexpr unsigned PeExportDirectory = 0;
constexpr unsigned PeCertificateDirectory = 4;

// Whether the `n` bytes at `pe` begin with the signature and a whole file
// header.
bool IsPeHeader(const uint8_t* pe, size_t n);

// The optional header's magic; 0 when the bytes are no PE header or end
// before it.
uint16_t PeOptionalMagic(const uint8_t* pe, size_t n);

// Where data directory `index` lies, from the PE header; 0 when the bytes
// are no PE32 or PE32+ header, the header has fewer directories, or the
// bytes end inside that one.
size_t PeDirectoryAt(const uint8_t* pe, size_t n, unsigned index);
