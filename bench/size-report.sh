#!/usr/bin/env bash
# Writes bench/size-report.md: where the bytes of the setup stub go.
#
#   bench/size-report.sh [BUILD_DIR] [OUT]
#
# BUILD_DIR is a build of the win32 preset (default build/win32); it must
# hold Installer/stub.exe (the linked stub with its symbols),
# Installer/stub-unpadded.exe (the stripped stub), Installer/stub.map,
# zlib2/zlib2.dll and zlib2/zlib2.image (what the stub carries of it). OUT
# defaults to bench/size-report.md; "-" prints to stdout.
#
# The report gives the stripped stub against ArchiveOffset and its room (in
# whole 512-byte steps and in the sections' last steps), what each measure
# to make it smaller gained (measured when it was made; the table is kept
# below), the stub's sections (objdump -h, plus the bytes each takes in the
# file), its imports, every resource, the biggest pieces of code and data and
# what each source file and library contributes, where bytes were found and
# where more may be, and zlib2.dll.
#
# The stub's own code is optimised at link time into one piece, which the
# link map shows as a whole. The report divides that piece by the symbols of
# the linked stub (nm) and finds each symbol's source file in the symbol
# tables of the stub's objects and libraries.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/win32}"
out="${2:-$root/bench/size-report.md}"
build="$(cd "$build" && pwd)"

stub="$build/Installer/stub-unpadded.exe"
linked="$build/Installer/stub.exe"
map="$build/Installer/stub.map"
dll="$build/zlib2/zlib2.dll"
image="$build/zlib2/zlib2.image"
header="$root/Installer/core/archive/ArchiveOffset.h"
for f in "$stub" "$linked" "$map" "$dll" "$image" "$header"; do
  [ -f "$f" ] || { echo "size-report: missing $f (build the win32 preset first)" >&2; exit 1; }
done

objdump=i686-w64-mingw32-objdump
nm=i686-w64-mingw32-nm
commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
dirty=""
git -C "$root" diff --quiet HEAD -- Installer zlib2 cmake 2>/dev/null ||
  dirty=" (with uncommitted changes under Installer/, zlib2/ or cmake/)"

# The objects the stub is made of: their sections name each function and
# datum (compiled with -ffunction-sections -fdata-sections).
objects=()
while IFS= read -r -d '' f; do objects+=("$f"); done < <(
  find "$build/Installer/CMakeFiles/stub.dir" -name '*.obj' -print0
  find "$build" -maxdepth 2 -name 'libquarvel_*.a' -print0)

report="$(python3 - "$stub" "$map" "$dll" "$header" "$commit$dirty" \
  <("$objdump" -h "$stub") <("$objdump" -h "$dll") <("$nm" -n "$linked") \
  <("$objdump" -h "${objects[@]}" 2>/dev/null) "$root" "$image" <<'PY'
import pathlib
import re
import struct
import subprocess
import sys

(stub_path, map_path, dll_path, header_path, commit, stub_objdump, dll_objdump,
 stub_nm, objects_objdump, root_dir, image_path) = sys.argv[1:12]


def kib(n):
    return f"{n:,} ({n / 1024:.1f} KiB)"


# ------------------------------------------------------------- what each measure gained
# Measured with the win32 preset at the commit before each measure and at
# its own commit: the stripped stub's bytes. File sections grow in steps of
# 512 bytes, so a measure that saves less than a step can show no gain on its
# own; the note then gives the bytes inside the section.
LEVERS = [
    ('Starting point: main after the zlib2.dll rebuild (libdeflate, 7,680 bytes)', 'e975cb6', None, 57856, ''),
    ('Code: arguments pushed instead of stored into a reserved frame '
     '(`-mno-accumulate-outgoing-args`, which needs `-mno-stack-arg-probe`; frames of a page, '
     '`alloca` and VLAs fail the build), stack kept at the 4-byte alignment Windows gives '
     '(`-mpreferred-stack-boundary=2`)', 'de949c3', 57856, 54272, '`.text` 27,188 → 23,764'),
    ('No C run-time: own entry point, no MinGW start-up, pseudo-relocation, TLS and `.CRT` '
     'code, no msvcrt.dll; heap, memory and string functions over kernel32 '
     '(`Installer/StubRuntime.cpp`); no `.CRT`, `.tls`, `.eh_frame` sections',
     '44326ba', 54272, 44544, '`.text` 23,764 → 18,156, `.idata` 3,812 → 2,832, `.reloc` 1,384 → 824'),
    ('Section layout (`cmake/stub.ld`): read-only data and the import tables inside `.text`, no '
     '`.data`: three sections, headers in 512 bytes', 'fbe6c28', 44544, 43008,
     '7 sections → 3; headers 1,024 → 512'),
    ('`WStr::FromInt` in 32-bit divisions: no 64-bit division-with-remainder routine', '6d31bbe',
     43008, 43008, '`.text` 25,552 → 25,104'),
    ('Link-time optimisation of the stub (`-flto`)', 'a41667c', 43008, 40960, '`.text` 25,104 → 23,232'),
    ('`ArchiveOffset` back to 44,032; the stub stripped after the link (same bytes)', 'ed266c8',
     40960, 40960, ''),
    ('`RunError::Make` from plain texts: no string temporaries at the call sites', 'cc18eb7',
     40960, 40448, '`.text` 23,232 → 22,752'),
    ('`ComputeCapacity` in integers (same results as in doubles): no x87 code', '50967db',
     40448, 39936, '`.text` 22,752 → 22,528'),
    ('Functions called once are not inlined (`-fno-inline-functions-called-once`)', '6cbe739',
     39936, 39936, '`.text` 22,528 → 22,208'),
    ('frmMain: controls by their table row, not searched by id; the picture\'s stream copies the '
     'resource (no `GlobalAlloc`/`Lock`/`Unlock`/`Free`)', '1556350', 39936, 39424,
     '`.text` 22,208 → 21,944'),
    ('frmMain: layout table in small fields (20 bytes a row, not 36)', 'ff36c3f', 39424, 39424,
     '`.text` 21,944 → 21,688'),
    ('`-Oz` instead of `-Os`, also for the code generated at link time', '28b9cdd', 39424, 39424,
     '`.text` 21,688 → 21,592'),
    ('Icon images with the colour table they use (`biClrUsed`: 90 and 251 entries, not 256), the same '
     'pixels', 'c92c396', 44032, 43520, '`.rsrc` 16,176 → 15,496 (icon images 3,600 → 2,916 bytes)'),
    ('The program\'s texts as UTF-8, widened where they are used (`WStr` from `const char*`), instead of '
     'wide literals; the whole-setup check\'s header fields in 32 bits', '9782374', 44544, 43520,
     '`.text` 26,912 → 25,888'),
    ('No 64-bit division: the file count checked against the bytes there by a multiplication; libgcc\'s '
     '`__udivdi3` no longer forced into the link', 'da294ae', 44032, 44032, '`.text` 26,464 → 26,176'),
    ('zlib2.dll carried LZNT1-compressed behind its length and CRC-32 (an optimal-parse encoder of our own, '
     '`zlib2/lznt1.py`), unpacked by ntdll\'s `RtlDecompressBuffer` and checked by its `RtlComputeCrc32`',
     'ec0a98d', 44032, 41984,
     '`.rsrc` 15,496 → 13,032 (library 7,680 → image 5,215 bytes), `.text` 26,528 → 26,664 (the unpacking, two '
     'ntdll imports; one step more)'),
    ('Icon images as PNG: a palette of the colours used with one transparent entry, no other chunk, the '
     'filters chosen line by line (`scripts/make-art.py`); the same pixels', '36988df', 41984, 40448,
     '`.rsrc` 13,032 → 11,680 (icon images 2,916 → 1,562 bytes); on its own at 7f8a4cc 44,032 → 42,496'),
    ('Constructors and destructors not decloned (`-fno-declone-ctor-dtor`): one body each, not a local copy in '
     'every file', '983392b', 40448, 39936, '`.text` 26,664 → 26,344'),
    ('The library resource found by one `FindResourceExW` (the system\'s search ends with any language '
     'anyway)', '2acd494', 39936, 39936, '`.text` 26,344 → 26,312'),
    ('The temporary names\' digits worked out, not read from a table', 'a987d39', 39936, 39936,
     '`.text` 26,312 → 26,280'),
    ('The run\'s roles: the archive, the library, the output file and the window answer the run themselves '
     '(the installation\'s 17 forwarding functions and its 24-slot table gone); the portable core and the '
     'Win32 layer in folders of their own', 'ba62875', 43520, 43008,
     '`.text` 29,324 → 29,260 with the roles, back to 29,324 with the trailer, the setup\'s header and the '
     'CRC in files of their own; `.reloc` 1,028 → 1,024, which ends exactly on its second step: the gain '
     'is that step, and one more relocated pointer takes it back'),
    ('The window\'s two pictures as two JPEGs in one resource that holds what they share once: the window '
     'puts each picture\'s JPEG together from four pieces (the head with the quantisation and Huffman '
     'tables, its size, the frame and scan headers, its scan; `Installer/res/pictures.h`); the same blocks '
     'and quantisation tables as before, so the same pixels, with one pair of Huffman tables made for both '
     'pictures and no JFIF marker (`scripts/make-art.py`)', 'c5aa50a', 43008, 42496,
     '`.rsrc` 11,680 → 11,264 (pictures 1,202 + 1,152 → 2,021 bytes, one resource less), `.text` 29,324 → '
     '29,388, `.reloc` 1,024 → 1,020'),
    ('The stub\'s checksum by ntdll\'s `RtlComputeCrc32`, which it already imports for the library image: its '
     'own slice-by-8 tables and their construction gone from the stub (the host programs keep them); measured '
     'with unattended installation in, over the budget', '46df0d0', 45568, 45056,
     '`.text` 31,904 → 31,744'),
    ('Strings without a capacity of their own: a string grows by reallocating to its length (the program builds '
     'none a character at a time), and two fields to set, move and clear cost less code than three wherever a '
     'string is made (the program object alone set some 20 of them field by field); within the step on its own', '4387727', 45056, 45056,
     '`.text` 31,680 → 31,296'),
    ('`WStr::c_str` out of line: inlined, each of its 44 callers carried the address of the empty string, and the '
     'loader relocated each', '4387727', 45056, 44032, '`.text` 31,296 → 31,168, `.reloc` 1,084 → 1,000'),
    ('A system error for a file, or with nothing named, and one for the last error, as functions of their own: '
     'no empty path built and no label pushed by every caller, `GetLastError` asked in one place', 'ec2c155',
     44032, 44032, '`.text` 31,168 → 31,008, `.reloc` 1,000 → 952: room inside the steps'),
    ('The program object value-initialised (no constructor of its own) and the archive reader\'s error source '
     'a text of the program\'s (`const char*`, no string made while the object is built): with no call in its '
     'construction the compiler clears the object in one go instead of some 70 fields one by one', 'bf7449e',
     44032, 43520, '`.text` 31,008 → 30,560 (the start-up 740 → 336 bytes)'),
    # Nothing steered, nothing cut halfway: the room it took. The first eight
    # measured on a branch of their own from 3198c2c (the stub then 44,032
    # bytes, 8 unused in `.text`), the others with the addition in (over
    # ArchiveOffset until the last of them).
    ('Data aligned as the ABI asks, not arrays to 32 bytes (`-malign-data=abi`); no partial inlining '
     '(`-fno-partial-inlining`)', 'f34e65f', 44032, 44032, '`.text` 31,224 → 31,076, `.reloc` 992 → 996'),
    ('The archive reader\'s reads go on while all is well and report into one error (`bool` and `RunError&`, '
     '`ByteSource::Read`), not an error made, moved and destroyed at each read; the setup\'s header and the '
     'trailer read the same way', 'a7e2afd', 44032, 43520, '`.text` 31,076 → 30,528, `.reloc` 996 → 1,000'),
    ('The pictures\' resource found with the neutral language (one import less); the icons\' sizes and kinds '
     'worked out from their index', '0d5da1d', 43520, 43520, '`.text` 30,528 → 30,480, `.reloc` 1,000 → 996'),
    ('Entry-name rules: one result filled where a fault is found, the device names one text, not a table of '
     'pointers', '247b947', 43520, 43520, '`.text` 30,480 → 30,400, `.reloc` 996 → 992'),
    ('Errors filled in place: the zlib status, the library\'s binding and a system error\'s description written '
     'into the error itself, not built beside it and copied in', '78887d8', 43520, 43008,
     '`.text` 30,400 → 30,128, `.reloc` 992 → 984'),
    ('Window: the controls\' captions in one block found by offset (the control table without pointers, 16 '
     'bytes a row), the decoded picture not asked for its type, the font\'s face name widened by '
     '`Utf8ToWide`', 'f654105', 43008, 43008, '`.text` 30,128 → 30,048, `.reloc` 984 → 968'),
    ('No tail merging, dominator walk or branches made conditional moves (`-fno-tree-tail-merge '
     '-fno-tree-dominator-opts -fno-ssa-phiopt`)', '410690b', 43008, 43008, '`.text` 30,048 → 29,936'),
    ('The checked trailer kept in the archive object, not on the checking thread\'s stack, which its 8-byte '
     'fields made the thread realign; the setup\'s header read without a frame pointer (its values within '
     'a byte\'s reach of the stack pointer)', '60ea3da', 43008, 43008, '`.text` 29,936 → 29,840'),
    ('The run\'s steps answer the next step\'s number in a register, their failure kept in the run\'s state, '
     'not a 36-byte result with an error made, moved and destroyed at each step', '23c8331', 46592, 46592,
     '`.text` 33,212 → 32,796'),
    ('The run asks the step observer only when there is one (the timing build of the benchmark): no empty '
     'error made and destroyed at each step; the engine\'s failures named and built in the run\'s state, '
     'not passed along by value', '82e8d9f', 46080, 45568, '`.text` 32,404 → 32,192, `.reloc` 1,044'),
    ('A folder\'s hold answers a system error code, the error naming its folder made once where the folders '
     'are entered', '565e9b6', 45568, 45568, '`.text` 32,192 → 32,096, `.reloc` 1,044 → 1,028'),
    ('A library\'s import names as their bytes in one buffer (ef20ce6, -28), the check filling the '
     'registration\'s error (3f234c5, -24), no memory for the names ending the program as for any string '
     '(d0774fb, -36); an empty path told without a trimmed copy of it (1138d1e, -76)', '1138d1e', 45056, 45056,
     '`.text` -164 in all, 31,912 → 31,800 for the last two'),
    ('The log\'s number of names (71a1310, -16) and the files\' attributes (bec2dd3, -36) read and set '
     'through 32-bit words: no stack aligned for 64-bit fields', 'bec2dd3', 44544, 44544,
     '`.text` 31,680 → 31,644 for the second'),
    ('The target pinned: held from its making to the end of the program and refused should it resolve '
     'elsewhere when entered again, instead of a second set of held folders kept for it', '985bbcd', 44544,
     44544, '`.text` 31,644 → 31,300, `.reloc` 1,008 → 1,004'),
    ('The waits at the end against one time limit, the tick count it ends at; a message widened once for the '
     'log and the box', '1ef86d8', 44544, 44032, '`.text` 31,300 → 31,232: the stub fits again, its last '
     'step full'),
]

# Where this round's measures started (the stub had no room left).
ROUND_START = ('3198c2c', 44032)
# The first row of this round's measures in LEVERS: the round's gain is the
# sum of theirs, the additions they made room for having taken it.
ROUND_FIRST = 28

# Additions to the stub, and what they cost (bytes of the stripped stub at
# the commit before and at the commit named). Kept from the DPI awareness
# on; earlier additions show only in the row "this build" above.
ADDED = [
    ('Manifest: system DPI-aware (`dpiAware` true) and the supported systems Vista to 10/11, written '
     'without indentation, without the empty `description` and the default `uiAccess`; the window\'s '
     'two pictures stretched to their boxes at the screen\'s dpi (`CopyImage` to the scaled size)',
     'd9d81a4', 43520, 44032,
     '`.rsrc` 15,688 → 16,176 (manifest 792 → 1,277 bytes), `.text` 25,856 → 25,920'),
    ('The folders of an entry\'s name made below its directory before the open, a folder that cannot '
     'be made named in the recovery', 'c92c396', 43520, 44032, '`.text` 25,920 → 26,336'),
    ('Checksum trailer version 2 over the whole setup (the mark in the DOS header, the two signed '
     'fields left out) and the trailer\'s magic looked for from before the walk\'s end to the file\'s end',
     '35e9c26', 44032, 44544, '`.text` 26,336 → 26,912'),
    ('Messages: a refused name says which rule it breaks, error 48 its own text, a record that cannot be '
     'read named by number and name', 'c16451f', 43520, 44032, '`.text` 25,888 → 26,464'),
    ('Files replaced safely: a temporary name of its own, read-only files replaced, a library held '
     'against change from its write to its load', '1596d26', 44032, 44032, '`.text` 26,176 → 26,508'),
    ('An elevated setup in folders others can write: the folders below the target held from the directory '
     'down and never entered through a link or a short name, destinations opened as themselves and '
     'attributes changed through them, only files this run wrote registered and read back a block at a '
     'time, the setup\'s own file checked against the running image (`NtAreMappedFilesTheSame`), unmarked '
     'setups read as before, an unanswerable recovery ending the run; three new error texts',
     '6ec1f92', 39936, 43520,
     '`.text` 26,280 → 29,324, `.reloc` 928 → 1,028 (one step more)'),
    ('Folders and files asked for their attributes only (`FileBasicInfo`), not for the full '
     'information with the volume\'s serial number', 'ee2d76b', 43008, 43008,
     '`.text` 29,324 → 29,344, `.reloc` 1,024 → 1,020'),
    ('Unattended installation: the command line (`/S`, `/LOG=`, `/D=`), exit codes by kind of failure, the run\'s '
     'log (title, target, files written, registrations, messages, a failure with its step and entry, the exit '
     'code), the window as the user of a silent run; with the three measures above (all three needed for it to '
     'fit)', '4387727', 42496, 44032,
     '`.text` 29,388 → 31,168 (the addition some 2,450, the measures 672 less), `.reloc` 1,020 → 1,000'),
    ('Large products: the run on a thread of its own with the window\'s thread answering, showing its '
     'message boxes and ending the program, the whole-setup checksum on a thread of its own behind the window '
     'and awaited before the run starts, a progress bar moved by the archive\'s bytes as each file is written a megabyte at a time, '
     'the busy cursor; fitted by the run\'s outcomes valued as their exit codes, no event pump left in the run, '
     'the bar a row of the control table, and no import of its own for the waits and the bar\'s messages '
     '(`MsgWaitForMultipleObjects`, `SendMessageW`)', '88d1cd6', 43520, 44032,
     '`.text` 30,560 → 31,224, `.reloc` 952 → 992'),
    ('Nothing steered, nothing cut halfway: the log opened as itself (no link, no folder that is a link, no '
     'second hard link; one made through a link goes again), the command line\'s quotes left open, switches '
     'given twice, relative logs and device paths refused and silence read from the raw line, the path read '
     'once at the click, the file\'s making and its putting in place with its log line held against the end '
     '(a mutex the end waits for, answering sent messages), registrations that outlive their wait waited for '
     'at the end (exit code 7 after 10 s more), the target pinned from its making, the imports and '
     'delay-imports of a library checked against this run\'s libraries in its folder before its registration '
     '(a PE import reader), the bar full at the end, the log\'s "Geschrieben" only for what was, a run thread '
     'that cannot start reported; fitted by the measures above, 2,750 bytes of `.text` at first',
     '1ef86d8', 43008, 44032, '`.text` 31,224 → 33,972 at its first commit (71f1ca4), some 2,750 bytes; '
     'with the measures above 29,840 → 31,232 in the end, `.reloc` 968 → 1,000'),
    ('A product people can find and remove: the uninstall components (`qvuninst.dll`, `qvuninst.exe`), '
     '`mksetup --uninstall`; the uninstall data\'s reader in the portable core, which the stub does not call',
     '896bd12', 44032, 44032, 'none: the stub byte for byte the same; the components\' sizes are below'),
]

# Measured and left out (bytes of the stripped stub, against the build of
# the commit named).
LEFT_OUT = [
    ('`-fomit-frame-pointer`', 'e975cb6', 57856, 58368, '`.text` grows: addressing through ESP takes longer instructions'),
    ('`-fno-jump-tables`', 'de949c3', 54272, 54272, 'no change'),
    ('Read-only data in a section of its own (`.rdata` beside `.text`)', '28b9cdd', 39424, 40448,
     'one section more: headers need 1,024 bytes, and one more partly filled section'),
    ('Calls through import thunks instead of the import table (`DECLSPEC_IMPORT` empty)', '1556350', 39424, 39424,
     '`.text` +544, `.reloc` -248'),
    ('`-ffunction-sections` also at link time (a link map by function)', 'a41667c', 40960, 40960,
     '`.text` +176: every function aligned to 4 bytes; the report reads the symbols instead'),
    ('No ASLR (`--disable-dynamicbase`, no `.reloc`)', '28b9cdd', 39424, 38400,
     'an installer that runs elevated keeps ASLR; the goal is reached without giving it up'),
    ('The library image\'s CRC-32 by the stub\'s own `Crc32` tables instead of ntdll\'s `RtlComputeCrc32`',
     'ec0a98d', 41984, 41984, '`.text` +196 (26,664 → 26,860): the tables\' code out of line, a second allocation'),
    ('The library image\'s CRC-32 by `ComputeCrc32` over a `MemoryByteSource`', 'ec0a98d', 41984, 42496,
     '`.text` +388, measured on a first version of the unpacking'),
    ('zlib2.dll\'s export directory inside its `.text` (one section less, 7,680 → 7,168 bytes), before the '
     'library was compressed', '7f8a4cc', 44032, 43520,
     'pays only uncompressed: see the next row'),
    ('The same with the library compressed', '36988df', 40448, 40448,
     'the image shrinks by 70 bytes only (5,215 → 5,145; padding compresses to nearly nothing), `.rsrc` stays '
     'in its step; ld fills the export directory entry only from a section named `.edata`, so the DLL would need '
     'it patched after the link; `.reloc` cannot join `.text` at all (ld 2.40: "base relocation for section '
     '`.text\' above .reloc section")'),
    ('The window\'s pictures losslessly as GIF or run-length BMP (RLE8/RLE4), which `OleLoadPicture` reads',
     'cc5f704', 43008, 43008,
     'not possible: the pixels the JPEGs decode to have 696 (computer) and 1,157 (line) colours, more than a '
     'palette holds; as 24-bit BMPs (3,126 + 6,254 bytes) `.rsrc` would grow to 18,704 bytes, the stub to '
     'some 50,176'),
    ('The two JPEGs each re-encoded on their own (no JFIF marker, tables in one segment each, one pair of '
     'Huffman tables for all components): 1,125 + 1,094 bytes', 'cc5f704', 43008, 43008,
     '`.rsrc` 11,680 → 11,544 stays in its step; each JPEG still carries its own tables'),
    ('JPEGs that decode to the same pixels with other coefficients', 'cc5f704', 43008, 43008,
     'none to be had: zeroing or shrinking any one coefficient changes a pixel (libjpeg\'s integer IDCT, tried '
     'for every one), but for 14 of the line\'s, whose change lands in its blocks\' rows below the picture: '
     '2 bytes'),
    ('Progressive or arithmetic-coded JPEGs', 'cc5f704', 43008, 43008,
     'progressive: 1,449 + 1,380 bytes, larger; arithmetic coding: 1,134 + 862 bytes, which `OleLoadPicture` '
     'on Windows does not decode'),
    ('The two pictures as one 544 x 8 JPEG (the line\'s blocks, then the computer\'s in four bands of 8 rows), '
     'cut apart by the window with GDI (`BitBlt` between two memory DCs) before the stretch', 'cc5f704', 43008,
     43008, '`.rsrc` 11,680 → 11,264 as well (2,021 bytes), but the cutting costs `.text` +332 (four GDI '
     'imports, two memory DCs) and takes `.reloc` over its step (1,024 → 1,036); the measure taken gets the '
     'same `.rsrc` for `.text` +64'),
    ('Manifest without its line breaks (26 bytes) and without `standalone="yes"` (17 bytes), which no XML '
     'reader needs', 'c5aa50a', 42496, 42496,
     '`.rsrc` 11,264 → 11,221 stays in its step; the manifest is left as it is written'),
    ('GCC options measured on 3198c2c with `-malign-data=abi`: `-fno-tree-vectorize`, `-fno-ipa-cp-clone`, '
     '`-fno-unroll-loops`, `-mno-sse`, `-fno-schedule-insns2`, `-falign-*=1`, `-f(no-)shrink-wrap-separate`, '
     '`-fno-tree-pre`, `-f(no-)ipa-icf`, `-fno-tree-sra`, `-fno-reorder-blocks` and others change nothing; '
     '`-fipa-pta`, `-fno-ipa-cp`, `-fno-ivopts`, `-fconserve-stack`, `-fno-tree-switch-conversion`, '
     '`-fno-crossjumping`, `-fno-inline-small-functions`, `-fno-tree-forwprop`, smaller inlining limits and '
     'others grow `.text` (+12 to +1,608)', 'c30189a', 44032, 44032, 'none gains; each alone measured'),
    ('`RunError`\'s source as a pointer to the program\'s own text instead of a string of its own', 'bb79c2a',
     45056, 45056, '`.text` +44: the source widened where it is shown costs more than the string it spares'),
    ('A library\'s imports followed through this run\'s own libraries in turn (what they import from the '
     'folder checked as well)', '3c32272', 46592, 47104, '`.text` +180 (the names of each library\'s imports '
     'kept, a walk with the libraries seen); left for the room it takes: the loader finds those through a '
     'library of the product, which the publisher put there'),
    ('A second set of held folders, one for the system directory and one for the target, each keeping its '
     'directory held', '985bbcd', 44544, 44544, '`.text` +344 against the target pinned alone'),
    ('No frame pointer on 19 more large functions (as on the setup\'s header reader)', '60ea3da', 43008, 43008,
     'each +4 to +72 (a frame over 128 bytes makes every local take a 4-byte offset), but the banner\'s '
     'procedure (-4)'),
    ('`.rsrc` one step smaller', '60ea3da', 43008, 43008, 'needs 509 bytes: the manifest has some 186 to '
     'spare (XML declaration, line breaks, the program\'s own identity), the version block and the resource '
     'list are fixed by tests, the images already compressed'),
]

# Where the bytes of the stub were found, and where more may be: kept by
# hand beside the tables above, for whoever needs room next.
FOUND = [
    'zlib2.dll compressed with LZNT1 and unpacked by the system (2,465 bytes of `.rsrc`, at 136 bytes of '
    '`.text`)',
    'the icon images as PNG (1,354 bytes of `.rsrc`)',
    'the window\'s two JPEGs in one resource, their tables stored once (416 bytes of `.rsrc`, at 64 bytes of '
    '`.text`)',
    'code: GCC\'s size-minded options, no C run-time, three sections, link-time optimisation, constructors '
    'not decloned (rows above)',
    'texts as UTF-8, no 64-bit division, no x87 code, small layout rows (rows above)',
    'for unattended installation: the system\'s CRC-32 for the checksum, strings without a capacity, '
    '`c_str` out of line (672 bytes of `.text`, 84 of `.reloc`)',
    'for large products: the run\'s outcomes valued as their exit codes, the event pump gone from the run, '
    'waits and messages through functions the stub imports already (some 120 bytes of `.text`)',
    'for nothing steered, nothing cut halfway: errors filled where they arise rather than made, moved and '
    'destroyed along a chain (the archive reader, the run\'s steps, the held folders, system errors: some '
    '1,300 bytes of `.text`), size options (260), no stack realigned for 64-bit fields (130), the target '
    'pinned rather than a second set of held folders (344)',
]
MORE = [
    'the roles the run talks to (`RunOutput`, `RunArchive`, `RunLibrary`) answer with an error by value, '
    'which each step moves into the run\'s state and destroys: writing into the run\'s error would spare that '
    'at some ten call sites',
    'the error source "Quarvel.Installation" is pushed by each of its callers, with a relocation each; the '
    'objects that report it could supply it once',
    'the step table `kSteps`: 33 function pointers, each 4 bytes and a 2-byte base relocation; an index or a '
    'switch would need neither',
    'the start-up realigns its stack for the program object\'s 64-bit fields (some 10 bytes)',
    'imports (2,948 bytes for 89 functions): each costs 10 bytes beside its name; a function used once may '
    'have a cheaper neighbour',
    'the manifest (1,277 bytes): 43 bytes of line breaks and `standalone`, which change nothing Windows reads '
    '(measured above); the version block (612 bytes) holds only what Explorer shows; the string literals '
    '(about 2 KB) are the German texts',
    'zlib2.dll\'s five base relocations keep a `.reloc` section of its own (compressed, some 20 bytes)',
]


# ------------------------------------------------------------- PE reading
class PE:
    def __init__(self, path):
        self.data = open(path, 'rb').read()
        d = self.data
        pe = struct.unpack_from('<I', d, 0x3C)[0]
        nsec = struct.unpack_from('<H', d, pe + 6)[0]
        optsize = struct.unpack_from('<H', d, pe + 20)[0]
        opt = pe + 24
        self.image_base = struct.unpack_from('<I', d, opt + 28)[0]
        self.file_align = struct.unpack_from('<I', d, opt + 36)[0]
        self.dll_characteristics = struct.unpack_from('<H', d, opt + 70)[0]
        ndirs = struct.unpack_from('<I', d, opt + 92)[0]
        self.dirs = [struct.unpack_from('<II', d, opt + 96 + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsec):
            off = opt + optsize + 40 * i
            name = d[off:off + 8].rstrip(b'\0').decode('latin-1')
            vsize, va, rawsize, rawptr = struct.unpack_from('<IIII', d, off + 8)
            self.sections.append((name, vsize, va, rawsize, rawptr))
        self.headers = self.sections[0][4] if self.sections else len(d)

    def offset(self, rva):
        for _, vsize, va, rawsize, rawptr in self.sections:
            if va <= rva < va + max(vsize, rawsize):
                return rva - va + rawptr
        raise ValueError(hex(rva))

    def cstring(self, rva):
        p = self.offset(rva)
        return self.data[p:self.data.index(b'\0', p)].decode('latin-1')

    def imports(self):
        """(dll, [function names]) in the order of the import directory."""
        rva, _ = self.dirs[1] if len(self.dirs) > 1 else (0, 0)
        out = []
        while rva:
            lookup, _, _, name, first = struct.unpack_from('<IIIII', self.data, self.offset(rva))
            if not name:
                break
            funcs = []
            t = self.offset(lookup or first)
            while True:
                entry = struct.unpack_from('<I', self.data, t)[0]
                if not entry:
                    break
                funcs.append(f'#{entry & 0xFFFF}' if entry & 0x80000000 else self.cstring(entry + 2))
                t += 4
            out.append((self.cstring(name), funcs))
            rva += 20
        return out

    def resources(self):
        """(type, name, language, size) for every resource."""
        rva, size = self.dirs[2] if len(self.dirs) > 2 else (0, 0)
        if not rva:
            return []
        base = self.offset(rva)
        d = self.data
        out = []

        def label(entry_id):
            if entry_id & 0x80000000:
                p = base + (entry_id & 0x7FFFFFFF)
                n = struct.unpack_from('<H', d, p)[0]
                return '"' + d[p + 2:p + 2 + 2 * n].decode('utf-16-le') + '"'
            return entry_id

        def entries(off):
            named, ids = struct.unpack_from('<HH', d, off + 12)
            for i in range(named + ids):
                yield struct.unpack_from('<II', d, off + 16 + 8 * i)

        for tid, toff in entries(base):
            for nid, noff in entries(base + (toff & 0x7FFFFFFF)):
                for lid, loff in entries(base + (noff & 0x7FFFFFFF)):
                    _, rsize = struct.unpack_from('<II', d, base + loff)
                    out.append((label(tid), label(nid), lid, rsize))
        return out


TYPES = {3: 'icon (3)', 14: 'icon group (14)', 16: 'version (16)', 24: 'manifest (24)',
         10: 'RCDATA (10)'}


def objdump_sections(text):
    rows = []
    for line in text.splitlines():
        m = re.match(r'\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+', line)
        if m:
            rows.append((m.group(1), int(m.group(2), 16)))
    return rows


def section_table(pe, objdump_text):
    lines = ['| Section | Size (objdump -h) | Bytes in the file |', '|---|---:|---:|']
    raw = {name[:8]: rawsize for name, _, _, rawsize, _ in pe.sections}
    for name, size in objdump_sections(objdump_text):
        lines.append(f'| `{name}` | {size:,} | {raw.get(name[:8], 0):,} |')
    lines.append(f'| headers | | {pe.headers:,} |')
    return '\n'.join(lines)


# ------------------------------------------------------------- link map
def parse_map(path):
    """Input sections placed in the image: [size, section, object, first symbol, address]."""
    lines = open(path, encoding='utf-8', errors='replace').read().splitlines()
    try:
        start = next(i for i, l in enumerate(lines) if l.startswith('Linker script and memory map'))
    except StopIteration:
        start = 0
    pieces = []
    pending = None  # input section name waiting for its address line
    current = None
    for line in lines[start:]:
        if not line.startswith(' ') or line.startswith(' *'):
            pending = None
            continue
        m = re.match(r'^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        if m:
            current = [int(m.group(3), 16), m.group(1), m.group(4), None, int(m.group(2), 16)]
            pieces.append(current)
            pending = None
            continue
        m = re.match(r'^ (\S+)$', line)
        if m:
            pending = m.group(1)
            continue
        m = re.match(r'^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$', line)
        if m:
            current = [int(m.group(2), 16), pending or '.text', m.group(3), None, int(m.group(1), 16)]
            pieces.append(current)
            pending = None
            continue
        m = re.match(r'^\s+0x([0-9a-f]+)\s{2,}(\S.*)$', line)
        if m and current is not None and current[3] is None and '=' not in m.group(2):
            current[3] = m.group(2).strip()
    return [p for p in pieces if p[0] > 0 and p[4] != 0]


def is_lto(obj):
    return '.ltrans' in obj


def contributor(obj):
    """libfoo.a(member.o) -> libfoo.a; a path -> its file name."""
    m = re.match(r'^(.*?)\(([^)]*)\)$', obj)
    if m:
        lib = m.group(1).rsplit('/', 1)[-1]
        return m.group(2) if lib == 'objects.a' else lib
    if obj == 'dll stuff':
        return 'linker (base relocations)'
    return obj.rsplit('/', 1)[-1]


def output_section(name):
    base = name.split('$')[0]
    for s in ('.text', '.rdata', '.idata', '.rsrc', '.reloc', '.data', '.bss'):
        if base.startswith(s):
            return s
    return base


# ------------------------------------------------------------- symbols
CLONE = re.compile(r'\.(lto_priv|isra|constprop|part|cold)\.\d+')


def plain(name):
    """A name as the compiler wrote it into a section name: without the
    stdcall suffix and the clone suffixes of the optimiser."""
    name = re.sub(r'@\d+$', '', name)
    return CLONE.sub('', name)


def symbol_key(symbol):
    """A COFF symbol without its leading underscore, as a section names it."""
    return plain(symbol[1:] if symbol.startswith('_') else symbol)


def demangle_all(names):
    """Demangles C++ names in one c++filt run; unchanged where it cannot."""
    if not names:
        return {}
    try:
        res = subprocess.run(['c++filt'], input='\n'.join(names), capture_output=True, text=True,
                             check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return {n: n for n in names}
    return dict(zip(names, res)) if len(res) == len(names) else {n: n for n in names}


def linked_symbols(path):
    """(address, name) of the linked stub's code and data symbols."""
    out = []
    for line in open(path):
        m = re.match(r'^([0-9a-f]{8}) [tTrRdDbB] (\S+)$', line.strip())
        if m and not m.group(2).startswith('.'):
            out.append((int(m.group(1), 16), m.group(2)))
    return out


def object_sections(path):
    """Function or datum name -> (source file, bytes), from `objdump -h` of
    the stub's objects: each is in a section .text$NAME or .rdata$NAME."""
    found = {}
    src = ''
    for line in open(path):
        m = re.match(r'^(\S+?)(?:\.obj)?:\s+file format', line)
        if m:
            src = m.group(1).rsplit('/', 1)[-1]
            continue
        m = re.match(r'^\s*\d+\s+\.(?:text|rdata|data)\$(\S+)\s+([0-9a-f]+)\s', line)
        if m:
            found.setdefault(plain(m.group(1)), (src, int(m.group(2), 16)))
    return found


def split_lto_pieces(pieces, symbols, known):
    """Divides the link-time-optimised pieces by the symbols inside them:
    [size, kind, name, source file]. A datum takes its own size where its
    object tells it; the bytes between data are unnamed constants (string
    literals)."""
    out = []
    for size, sec, obj, _, addr in pieces:
        if not is_lto(obj):
            continue
        kind = 'data' if output_section(sec) == '.rdata' else 'code'
        unnamed = 'string literals and other unnamed constants' if kind == 'data' else 'unnamed code'
        end = addr + size
        inside = sorted({(a, n) for a, n in symbols if addr <= a < end})
        at = addr
        for i, (a, n) in enumerate(inside):
            if a > at:
                out.append([a - at, kind, unnamed, None])
            nxt = inside[i + 1][0] if i + 1 < len(inside) else end
            src, own = known.get(symbol_key(n), ('', None))
            length = min(nxt - a, own) if kind == 'data' and own else nxt - a
            if length > 0:
                out.append([length, kind, n, src])
            at = a + length
        if end > at:
            out.append([end - at, kind, unnamed, None])
    names = demangle_all(sorted({symbol_key(p[2]) for p in out if p[2].startswith('_')}))
    for p in out:
        if p[2].startswith('_'):
            p[2] = names.get(symbol_key(p[2]), p[2])
    return out


# ------------------------------------------------------------- report
offset = int(re.search(r'#define QVA_ARCHIVE_OFFSET (\d+)', open(header_path).read()).group(1))
stub = PE(stub_path)
dll = PE(dll_path)
size = len(stub.data)
headroom = offset - size

out = []
out.append('# Size report: setup stub')
out.append('')
out.append(f'Generated by `bench/size-report.sh` from commit {commit}. Sizes in bytes.')
out.append('')
out.append('## Stub against ArchiveOffset')
out.append('')
# The file grows in steps of its file alignment, each section by whole
# steps: the room is what lies between the stub and ArchiveOffset in whole
# steps, and what each section leaves unused in its last step (code added
# to .text fits there without growing the file). cmake/PadStub.cmake prints
# the same on every build.
step = stub.file_align
spare = [(name, max(rawsize - vsize, 0)) for name, vsize, _, rawsize, _ in stub.sections]
out.append('| | Bytes |')
out.append('|---|---:|')
out.append(f'| stub, stripped and unpadded (`Installer/stub-unpadded.exe`) | {kib(size)} |')
out.append(f'| ArchiveOffset (`Installer/core/archive/ArchiveOffset.h`) | {offset:,} |')
if headroom >= 0:
    out.append(f'| room to ArchiveOffset | **{headroom:,}** ({headroom // step} whole steps of {step}) |')
for name, b in spare:
    out.append(f'| unused in the last step of `{name}` | **{b:,}** |')
out.append('')
if headroom < 0:
    out.append(f'The stub has outgrown ArchiveOffset by {-headroom:,} bytes; the build fails.')
else:
    out.append(f'The stub fits in front of ArchiveOffset; the build pads it with zeros to exactly that size. '
               f'Its sections grow in steps of {step} bytes: an addition fits without a new step as long as '
               'its section has the bytes unused above, and each whole step to ArchiveOffset takes one more.')
out.append('')
flags = stub.dll_characteristics
kept = [n for bit, n in ((0x40, 'DYNAMIC_BASE (ASLR, with its `.reloc`)'), (0x100, 'NX_COMPAT (DEP)'))
        if flags & bit]
out.append(f'Security flags of the stub: {", ".join(kept) if kept else "none"}.')
out.append('')

out.append('## What each measure gained')
out.append('')
out.append('Measured with the win32 preset at the commit before each measure and at its own commit '
           '(stripped stub). Sections of the file grow in steps of 512 bytes, so a measure can gain '
           'less than a step without changing the file; the last column gives the sections.')
out.append('')
out.append('| Measure | Commit | Bytes before | Bytes after | Gain | In the sections |')
out.append('|---|---|---:|---:|---:|---|')
for name, rev, before, after, note in LEVERS:
    b = f'{before:,}' if before is not None else ''
    g = f'{before - after:,}' if before is not None else ''
    out.append(f'| {name} | {rev} | {b} | {after:,} | {g} | {note} |')
first, last = LEVERS[0][3], LEVERS[-1][3]
out.append(f'| **all measures** | | **{first:,}** | **{last:,}** | **{first - last:,}** | |')
round_gain = sum(before - after for _, _, before, after, _ in LEVERS[ROUND_FIRST:])
out.append(f'| **this round\'s measures**, from {ROUND_START[0]} | | **{ROUND_START[1]:,}** | **{last:,}** | '
           f'**{round_gain:,}** | the sum of their gains, the room the additions below took |')
if size != last:
    out.append(f'| this build | {commit} | {last:,} | {size:,} | {last - size:,} | |')
out.append('')
out.append('Additions, and what they cost (a row for each, as it lands: the bytes of the stripped stub '
           'before and after, and the sections it grew in; one that fits into the unused bytes of its sections\' '
           'last steps costs the file nothing):')
out.append('')
out.append('| Addition | Commit | Bytes before | Bytes after | Cost | In the sections |')
out.append('|---|---|---:|---:|---:|---|')
for name, rev, before, after, note in ADDED:
    if before is None:
        out.append(f'| {name} | {rev} | | | | {note} |')
    else:
        out.append(f'| {name} | {rev} | {before:,} | {after:,} | {after - before:,} | {note} |')
out.append('')
out.append('Measured and left out:')
out.append('')
out.append('| Measure | Against | Bytes with | Bytes without | Why left out |')
out.append('|---|---|---:|---:|---|')
for name, rev, without, with_, why in LEFT_OUT:
    out.append(f'| {name} | {rev} | {with_:,} | {without:,} | {why} |')
out.append('')

out.append('## Sections of the stub')
out.append('')
out.append(section_table(stub, open(stub_objdump).read()))
out.append('')

pieces = parse_map(map_path)
out.append('## Imports of the stub')
out.append('')
idata = {}
for sz, sec, obj, _, _ in pieces:
    if output_section(sec) == '.idata':
        idata[contributor(obj)] = idata.get(contributor(obj), 0) + sz
out.append('| Library | Functions | Bytes of import tables (link map) |')
out.append('|---|---:|---:|')
total_funcs = 0
for name, funcs in stub.imports():
    lib = 'lib' + name.lower().rsplit('.', 1)[0] + '.a'
    total_funcs += len(funcs)
    out.append(f'| {name} | {len(funcs)} | {idata.get(lib, 0):,} |')
out.append(f'| **all** | **{total_funcs}** | **{sum(idata.values()):,}** |')
out.append('')

res = stub.resources()
out.append('## Resources of the stub')
out.append('')
out.append('| Type | Name | Language | Bytes |')
out.append('|---|---|---:|---:|')
for t, n, lang, rsize in sorted(res, key=lambda r: -r[3]):
    tname = TYPES.get(t, str(t))
    out.append(f'| {tname} | {n} | {lang} | {rsize:,} |')
rsrc = next((s for s in stub.sections if s[0] == '.rsrc'), None)
total = sum(r[3] for r in res)
out.append(f'| **all resource data** | | | **{total:,}** |')
if rsrc:
    out.append(f'| `.rsrc` in the file (data, directory, alignment) | | | {rsrc[3]:,} |')
out.append('')

symbols = linked_symbols(stub_nm)
known = object_sections(objects_objdump)
parts = split_lto_pieces(pieces, symbols, known)
# A function that its own object had inlined everywhere has no section there;
# its definition in the sources names the file.
sources = {f.name: f.read_text(encoding='utf-8', errors='replace')
           for f in pathlib.Path(root_dir, 'Installer').rglob('*.cpp')}
for p in parts:
    if p[3] == '' and '(' in p[2]:
        qualified = p[2].replace('(anonymous namespace)::', '').split('(')[0]
        if '::' in qualified:
            found = [name for name, text in sources.items() if qualified + '(' in text]
            if len(found) == 1:
                p[3] = found[0]
for sz, sec, obj, sym, _ in pieces:
    s = output_section(sec)
    if is_lto(obj) or s not in ('.text', '.rdata', '.data'):
        continue
    parts.append([sz, 'data' if s in ('.rdata', '.data') else 'code', sym or '', contributor(obj)])
out.append('## Biggest pieces of code and data')
out.append('')
out.append('The installer\'s code is optimised at link time into one piece of the link map '
           '(`Installer/stub.map`); it is divided here by the symbols of the linked stub '
           '(`Installer/stub.exe`), each ending where the next begins. A function that the '
           'optimiser inlined counts with its caller.')
out.append('')
out.append('| Bytes | Kind | Symbol | From |')
out.append('|---:|---|---|---|')
merged = {}
for sz, kind, sym, src in parts:
    if src is None:  # the unnamed stretches, counted together
        merged[(kind, sym)] = merged.get((kind, sym), 0) + sz
rows = [p for p in parts if p[3] is not None]
rows += [[sz, kind, sym + ' (all)', ''] for (kind, sym), sz in merged.items()]
for sz, kind, sym, src in sorted(rows, key=lambda p: -p[0])[:30]:
    symtxt = sym.replace('|', '\\|')
    if len(symtxt) > 80:
        symtxt = symtxt[:77] + '...'
    out.append(f'| {sz:,} | {kind} | {symtxt} | {src} |')
out.append('')

out.append('## Contribution by source file or library')
out.append('')
agg = {}
for sz, kind, _, src in parts:
    key = ('(unnamed: string literals, jump tables)' if src is None
           else src or '(functions the objects had inlined: file not named)')
    row = agg.setdefault(key, {'code': 0, 'data': 0})
    row[kind] += sz
for sz, sec, obj, _, _ in pieces:
    s = output_section(sec)
    if s in ('.idata', '.reloc', '.rsrc'):
        row = agg.setdefault(contributor(obj), {'code': 0, 'data': 0})
        row['data'] += sz
out.append('| From | Code | Data | Total |')
out.append('|---|---:|---:|---:|')
for key, row in sorted(agg.items(), key=lambda kv: -sum(kv[1].values())):
    tot = row['code'] + row['data']
    if tot < 32:
        continue
    out.append(f'| {key} | {row["code"]:,} | {row["data"]:,} | {tot:,} |')
out.append('')

out.append('## Where bytes were found, where more may be')
out.append('')
out.append('Found:')
out.append('')
for line in FOUND:
    out.append(f'- {line}')
out.append('')
out.append('Where more may be:')
out.append('')
for line in MORE:
    out.append(f'- {line}')
out.append('')

reloc = next((s[3] for s in stub.sections if s[0] == '.reloc'), 0)
out.append('## What is left to trade')
out.append('')
out.append('| What | Bytes | Why it stays |')
out.append('|---|---:|---|')
out.append(f'| `.reloc` base relocations | {reloc:,} | they let the stub load at a random base (ASLR); '
           'an installer that runs elevated keeps that |')
out.append(f'| resources | {rsrc[3] if rsrc else 0:,} | version block and manifest as they are; the icons, '
           'the pictures and the library image already compressed |')
out.append('')

out.append('## zlib2.dll (carried LZNT1-compressed as resource "EXE"/"PROG")')
out.append('')
image = pathlib.Path(image_path).stat().st_size
out.append(f'File size: {kib(len(dll.data))}; the image the stub carries (length, CRC-32, LZNT1 stream, '
           f'`zlib2/lznt1.py`): {kib(image)}.')
out.append('')
out.append(section_table(dll, open(dll_objdump).read()))
out.append('')

# The uninstall components live outside the stub: a setup packed with
# --uninstall carries them as its first entry, compressed like any file.
build_dir = pathlib.Path(map_path).parent.parent
components = [('`qvuninst.dll`', 'the registration component, the first entry of a setup packed with `--uninstall`',
               build_dir / 'components' / 'uninstall' / 'qvuninst.dll'),
              ('`qvuninst.exe`', 'the uninstaller, carried inside the component\'s uninstall data',
               build_dir / 'components' / 'uninstall' / 'uninstaller' / 'qvuninst.exe')]
out.append('## The uninstall components (outside the stub)')
out.append('')
out.append('They cost the stub nothing. A setup with `--uninstall` grows by the component, the uninstaller '
           'and the list of its files, compressed as its other entries are.')
out.append('')
out.append('| File | What | Bytes |')
out.append('|---|---|---:|')
for name, what, path in components:
    size = f'{path.stat().st_size:,}' if path.exists() else '(not built)'
    out.append(f'| {name} | {what} | {size} |')
out.append('')
print('\n'.join(out))
PY
)"

if [ "$out" = "-" ]; then
  printf '%s\n' "$report"
else
  printf '%s\n' "$report" > "$out"
  echo "size-report: wrote $out"
fi
