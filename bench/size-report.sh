#!/usr/bin/env bash
# Writes bench/size-report.md: where the bytes of the setup stub go.
#
#   bench/size-report.sh [BUILD_DIR] [OUT]
#
# BUILD_DIR is a build of the win32 preset (default build/win32); it must
# hold Installer/stub-unpadded.exe, Installer/stub.map and zlib2/zlib2.dll.
# OUT defaults to bench/size-report.md; "-" prints to stdout.
#
# The report gives the unpadded stub against ArchiveOffset and the offset
# this build calls for (the smallest multiple of 4096 that leaves at least
# 4 KiB of headroom), the stub's sections (objdump -h, plus the bytes each
# takes in the file), every resource, the biggest pieces of code and data
# from the link map, what each library contributes, and zlib2.dll.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/win32}"
out="${2:-$root/bench/size-report.md}"
build="$(cd "$build" && pwd)"

stub="$build/Installer/stub-unpadded.exe"
map="$build/Installer/stub.map"
dll="$build/zlib2/zlib2.dll"
header="$root/Installer/archive/ArchiveOffset.h"
for f in "$stub" "$map" "$dll" "$header"; do
  [ -f "$f" ] || { echo "size-report: missing $f (build the win32 preset first)" >&2; exit 1; }
done

objdump=i686-w64-mingw32-objdump
commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
dirty=""
git -C "$root" diff --quiet HEAD -- Installer zlib2 2>/dev/null || dirty=" (with uncommitted changes under Installer/ or zlib2/)"

report="$(python3 - "$stub" "$map" "$dll" "$header" "$commit$dirty" \
  <("$objdump" -h "$stub") <("$objdump" -h "$dll") <<'PY'
import re
import struct
import subprocess
import sys

stub_path, map_path, dll_path, header_path, commit, stub_objdump, dll_objdump = sys.argv[1:8]


def kib(n):
    return f"{n:,} ({n / 1024:.1f} KiB)"


# ------------------------------------------------------------- PE reading
class PE:
    def __init__(self, path):
        self.data = open(path, 'rb').read()
        d = self.data
        pe = struct.unpack_from('<I', d, 0x3C)[0]
        nsec = struct.unpack_from('<H', d, pe + 6)[0]
        optsize = struct.unpack_from('<H', d, pe + 20)[0]
        opt = pe + 24
        self.file_align = struct.unpack_from('<I', d, opt + 36)[0]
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
    """Input sections placed in the image: (size, section, object, first symbol)."""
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
        if m and pending:
            current = [int(m.group(2), 16), pending, m.group(3), None, int(m.group(1), 16)]
            pieces.append(current)
            pending = None
            continue
        m = re.match(r'^\s+0x([0-9a-f]+)\s{2,}(\S.*)$', line)
        if m and current is not None and current[3] is None and '=' not in m.group(2):
            current[3] = m.group(2).strip()
    pieces = [p for p in pieces if p[0] > 0 and p[4] != 0]
    label_pieces(pieces)
    return pieces


def contributor(obj):
    """libfoo.a(member.o) -> libfoo.a; the stub's own objects (CMake's
    objects.a) by file; a path -> its file name."""
    m = re.match(r'^(.*?)\(([^)]*)\)$', obj)
    if m:
        lib = m.group(1).rsplit('/', 1)[-1]
        return m.group(2) if lib == 'objects.a' else lib
    if obj == 'dll stuff':
        return 'linker (base relocations)'
    return obj.rsplit('/', 1)[-1]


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


def label_pieces(pieces):
    """Names pieces without a symbol in the map (static functions) after
    their section: .text$_ZN...E -> the demangled function."""
    wanted = {}
    for i, p in enumerate(pieces):
        if p[3] is None and '$' in p[1]:
            suffix = p[1].split('$', 1)[1]
            if suffix != 'zzz':
                wanted[i] = suffix
    names = demangle_all(sorted(set(wanted.values())))
    for i, suffix in wanted.items():
        pieces[i][3] = names.get(suffix, suffix)


def short_obj(obj):
    m = re.match(r'^(.*?)\(([^)]*)\)$', obj)
    if m:
        return m.group(1).rsplit('/', 1)[-1] + '(' + m.group(2) + ')'
    return obj.rsplit('/', 1)[-1]


def output_section(name):
    base = name.split('$')[0]
    if base.startswith('.text'):
        return '.text'
    if base.startswith('.rdata'):
        return '.rdata'
    return base


# ------------------------------------------------------------- report
offset = int(re.search(r'#define QVA_ARCHIVE_OFFSET (\d+)', open(header_path).read()).group(1))
stub = PE(stub_path)
dll = PE(dll_path)
size = len(stub.data)
headroom = offset - size
needed = -(-(size + 4096) // 4096) * 4096

out = []
out.append('# Size report: setup stub')
out.append('')
out.append(f'Generated by `bench/size-report.sh` from commit {commit}. '
           'Sizes in bytes.')
out.append('')
out.append('## Stub against ArchiveOffset')
out.append('')
out.append('| | Bytes |')
out.append('|---|---:|')
out.append(f'| stub, unpadded (`Installer/stub-unpadded.exe`) | {kib(size)} |')
out.append(f'| ArchiveOffset now (`Installer/archive/ArchiveOffset.h`) | {offset:,} |')
out.append(f'| headroom now | {headroom:,} |')
out.append(f'| ArchiveOffset this build calls for (smallest multiple of 4096 with at least 4 KiB headroom) | **{needed:,}** ({needed - size:,} headroom) |')
out.append('')
if headroom < 0:
    out.append(f'The stub has outgrown ArchiveOffset by {-headroom:,} bytes.')
elif headroom < 4096:
    out.append(f'Less than 4 KiB of headroom: raise ArchiveOffset to {needed:,}.')
elif needed < offset:
    out.append(f'ArchiveOffset could come down to {needed:,}.')
else:
    out.append('ArchiveOffset fits this build.')
out.append('')

out.append('## Sections of the stub')
out.append('')
out.append(section_table(stub, open(stub_objdump).read()))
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

pieces = parse_map(map_path)
code = [p for p in pieces if output_section(p[1]) in ('.text', '.rdata', '.data', '.eh_frame')]
out.append('## Biggest pieces from the link map')
out.append('')
out.append('Input sections placed in the stub (`Installer/stub.map`), named by the first '
           'symbol in them where the map gives one.')
out.append('')
out.append('| Bytes | Section | Symbol | From |')
out.append('|---:|---|---|---|')
for sz, sec, obj, sym, _ in sorted(code, key=lambda p: -p[0])[:30]:
    symtxt = (sym or '').replace('|', '\\|')
    if len(symtxt) > 70:
        symtxt = symtxt[:67] + '...'
    out.append(f'| {sz:,} | `{output_section(sec)}` | {symtxt} | {short_obj(obj)} |')
out.append('')

out.append('## Contribution by library or object')
out.append('')
agg = {}
for sz, sec, obj, _, _ in pieces:
    key = contributor(obj)
    row = agg.setdefault(key, {})
    s = output_section(sec)
    row[s] = row.get(s, 0) + sz
cols = ['.text', '.rdata', '.data', '.eh_frame']
out.append('| From | ' + ' | '.join(f'`{c}`' for c in cols) + ' | other | total |')
out.append('|---|' + '---:|' * (len(cols) + 2))
for key, row in sorted(agg.items(), key=lambda kv: -sum(kv[1].values())):
    tot = sum(row.values())
    if tot < 64:
        continue
    other = tot - sum(row.get(c, 0) for c in cols)
    out.append(f'| {key} | ' + ' | '.join(f'{row.get(c, 0):,}' for c in cols) +
               f' | {other:,} | {tot:,} |')
out.append('')

# Bytes that the stub carries without running them: unwind tables (the stub
# uses no exceptions) and base relocations (an EXE is loaded at its
# preferred base unless it opts into ASLR).
eh = sum(p[0] for p in pieces if output_section(p[1]) == '.eh_frame')
reloc = next((s[3] for s in stub.sections if s[0] == '.reloc'), 0)
out.append('## Candidates for trimming')
out.append('')
out.append('| What | Bytes | How |')
out.append('|---|---:|---|')
out.append(f'| `.eh_frame` unwind tables | {eh:,} | `-fno-asynchronous-unwind-tables` on every stub '
           'library; the MinGW start-up objects still bring some, which only a linker script '
           'without `KEEP(*(.eh_frame*))` drops (as zlib2/CMakeLists.txt does) |')
out.append(f'| `.reloc` base relocations | {reloc:,} | `-Wl,--disable-dynamicbase,--disable-reloc-section` '
           '(gives up ASLR for the stub) |')
out.append('')

out.append('## zlib2.dll (embedded as resource "EXE"/"PROG")')
out.append('')
out.append(f'File size: {kib(len(dll.data))}.')
out.append('')
out.append(section_table(dll, open(dll_objdump).read()))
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
