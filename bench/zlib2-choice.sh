#!/usr/bin/env bash
# Benchmark (not a test): which build of zlib2.dll the stub carries. Compares
# libdeflate's decompressor and zlib's own inflate, both built from the source
# in third_party/ (zlib2/CMakeLists.txt), and the former build on Debian's
# libz.a, by
#   - size of the DLL (every byte of it is in every setup),
#   - agreement with zlib's uncompress on the corpus of zlib2/AgreementCorpus.h,
#   - inflate speed under the same Wine on the same setup, rounds taking the
#     builds in turn, best round counted.
# Writes bench/zlib2-choice.md.
#
#   bench/zlib2-choice.sh [OUT]        ROUNDS=5 by default
#
# Needs: scripts/build.sh tool win32 (dist/mksetup, build/win32); builds the
# comparison DLLs itself.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
work="$root/build/zlib2-choice"
out="${1:-$root/bench/zlib2-choice.md}"
rounds="${ROUNDS:-5}"
build="$root/build/win32"
[ -x "$root/dist/mksetup" ] && [ -d "$build" ] || { echo "build first: scripts/build.sh tool win32" >&2; exit 1; }

labels=(zlib2 zlib2-libdeflate-O2 zlib2-libdeflate-dispatch zlib2-zlib zlib2-zlib-O2 zlib2-debian-libz)
cmake --build --preset win32 --target "${labels[@]}" zlib2_choice >/dev/null

rm -rf "$work/payload" "$work/setup.exe"
mkdir -p "$work/payload" "$work/dll"
for l in "${labels[@]}"; do cp "$build/zlib2/$l.dll" "$work/dll/$l.dll"; done

# Payload: many small text-like files, some program code (Wine's own i386
# DLLs from Debian's wine32 package), and one large file half text, half
# random bytes. Fixed seed.
python3 - "$work/payload" <<'PY'
import os, random, shutil, sys
d = sys.argv[1]; rnd = random.Random(20261213)
words = [w.encode() for w in "setup archiv datei verzeichnis installation bibliothek system fenster text bild".split()]
def text(n):
    out = bytearray()
    while len(out) < n: out += rnd.choice(words) + b" "
    return bytes(out[:n])
for i in range(300):
    open(os.path.join(d, "klein%04d.txt" % i), "wb").write(text(rnd.randint(200, 16000)))
n = 4 * 1024 * 1024
open(os.path.join(d, "gross.bin"), "wb").write(text(n // 2) + rnd.getrandbits(8 * (n // 2)).to_bytes(n // 2, "little"))
wine = "/usr/lib/i386-linux-gnu/wine/i386-windows"
for name in ("kernelbase.dll", "user32.dll", "comctl32.dll", "ole32.dll"):
    if os.path.exists(os.path.join(wine, name)):
        shutil.copy(os.path.join(wine, name), os.path.join(d, name))
PY
(cd "$work/payload" && "$root/dist/mksetup" pack --out "$work/setup.exe" --title "Benchmark" \
   --target-dir 'C:\Bench\Setup' $(ls) >/dev/null)
mksetup_version=$("$root/dist/mksetup" --version 2>/dev/null | head -1 || echo "?")

# A Wine session of its own on a private Xvfb, the way the tests get theirs:
# a copy of the prefix template, with time limits and retries on the way.
. "$root/scripts/wine-session.sh"
trap wine_session_stop EXIT
wine_session_start
winpath() { echo "Z:${1//\//\\}"; }
args=()
for l in "${labels[@]}"; do args+=("$l=$(winpath "$work/dll/$l.dll")"); done
wine_limited 3600 wine "$build/bench/zlib2_choice.exe" "$(winpath "$work/setup.exe")" "$rounds" "${args[@]}" \
  > "$work/results.tsv" 2> "$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }
wine_version=$(wine --version 2>/dev/null || echo "?")

for l in "${labels[@]}"; do
  i686-w64-mingw32-objdump -h "$work/dll/$l.dll" | awk '/^ *[0-9]+ /{printf "%s ", $2}' > "$work/dll/$l.sections"
  i686-w64-mingw32-objdump -p "$work/dll/$l.dll" | awk '/DLL Name:/{printf "%s ", $3}' > "$work/dll/$l.imports"
done

commit="$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
git -C "$root" diff --quiet HEAD -- zlib2 third_party bench 2>/dev/null || commit="$commit (with uncommitted changes)"
python3 - "$work" "$out" "$commit" "$wine_version" "$mksetup_version" "$rounds" "${labels[@]}" <<'PY'
import os, sys, datetime
work, out, commit, wine, mksetup, rounds = sys.argv[1:7]
labels = sys.argv[7:]
describe = {
    'zlib2': "libdeflate 1.14, portable C, `-Os` (**the installer's build**)",
    'zlib2-libdeflate-O2': "libdeflate 1.14, portable C, `-O2`",
    'zlib2-libdeflate-dispatch': "libdeflate 1.14 as its own build makes it for i386: BMI2 decoder, SSE2/AVX2 Adler-32, CPU dispatch; `-Os`",
    'zlib2-zlib': "zlib 1.2.13 inflate from source, `-Os`",
    'zlib2-zlib-O2': "zlib 1.2.13 inflate from source, `-O2`",
    'zlib2-debian-libz': "before: Debian's whole `libz.a` (zlib 1.2.13, `-O2`) on msvcrt.dll",
}
cases, speed, cpu, payload = [], {l: [] for l in labels}, '', None
for line in open(os.path.join(work, 'results.tsv'), encoding='utf-8', errors='replace'):
    f = line.rstrip('\r\n').split('\t')
    if f[0] == 'case':
        group, name, zs, zl, reason = f[1:6]
        rest = f[6:]
        per = [tuple(rest[i:i + 4]) for i in range(0, 4 * len(labels), 4)]
        cases.append((group, name, int(zs), int(zl), reason, per))
    elif f[0] == 'speed':
        speed[f[1]].append(float(f[3]))
    elif f[0] == 'cpu':
        cpu = ', '.join(f[1:])
    elif f[0] == 'payload':
        payload = tuple(int(x) for x in f[1:4])

def size(l): return os.path.getsize(os.path.join(work, 'dll', l + '.dll'))
def text(l, ext): return open(os.path.join(work, 'dll', l + '.' + ext)).read().strip()

o = []
o.append('# zlib2.dll: which inflate the stub carries')
o.append('')
o.append(f'Generated by `bench/zlib2-choice.sh` on {datetime.date.today()} from commit {commit}. '
         f'{wine}, 32-bit Wine under qemu-i386 (CPU as the emulator reports it: {cpu}); '
         'absolute times are far slower than on Windows, compare the ratios.')
o.append('')
o.append('## Size and speed')
o.append('')
n, packed, content = payload
o.append(f'Speed: every entry of one setup made by `mksetup` ({mksetup}): {n} files, {content:,} bytes, '
         f'{packed:,} bytes compressed (300 text-like files of 200 B to 16 KB, four of Wine\'s i386 DLLs, '
         f'one 4 MiB file half text, half random bytes), each inflated by `uncompress` into the installer\'s '
         f'buffer (stored size + 1 % + 12). {rounds} rounds; each round takes the builds in turn; '
         'the best round counts.')
o.append('')
best = {l: min(speed[l]) for l in labels}
ref = best['zlib2-zlib'] if 'zlib2-zlib' in best else None
o.append('| Build | DLL bytes | Sections | Imports | Best ms | MB/s | Time vs. zlib `-Os` |')
o.append('|---|---:|---|---|---:|---:|---:|')
for l in labels:
    mbs = content / 1e6 / (best[l] / 1000.0)
    rel = f'{best[l] / ref:.2f}' if ref else ''
    o.append(f'| {describe.get(l, l)} | {size(l):,} | {text(l, "sections")} | {text(l, "imports") or "none"} '
             f'| {best[l]:.1f} | {mbs:.1f} | {rel} |')
o.append('')
o.append('All rounds (ms): ' + '; '.join(f'`{l}` ' + ', '.join(f'{x:.0f}' for x in speed[l]) for l in labels) + '.')
o.append('')
if all(l in best for l in ('zlib2', 'zlib2-libdeflate-O2', 'zlib2-libdeflate-dispatch', 'zlib2-zlib', 'zlib2-debian-libz')):
    o.append('## Choice')
    o.append('')
    o.append(f"The stub carries `zlib2`: libdeflate's decompressor, portable C, `-Os`, {size('zlib2'):,} bytes. "
             f"It is the smallest build, {size('zlib2-zlib') - size('zlib2'):,} bytes smaller than zlib's inflate "
             f"built the same way and {size('zlib2-debian-libz') - size('zlib2'):,} bytes smaller than the build "
             f"before, and it inflates the setup in {best['zlib2'] / best['zlib2-zlib']:.2f} of the time of zlib's "
             f"inflate (`-Os`) and {best['zlib2'] / best['zlib2-debian-libz']:.2f} of the time of the build before. "
             f"`-O2` adds {size('zlib2-libdeflate-O2') - size('zlib2'):,} bytes for "
             f"{best['zlib2-libdeflate-O2'] / best['zlib2']:.2f} of the time. libdeflate's own i386 build "
             f"(BMI2 decoder, vector Adler-32, CPU detection) adds {size('zlib2-libdeflate-dispatch') - size('zlib2'):,} "
             f"bytes for {best['zlib2-libdeflate-dispatch'] / best['zlib2']:.2f} of the time; under this emulator "
             'BMI2 is emulated too, so its gain on real processors is not measured here; the bytes it costs are '
             f"{(size('zlib2-libdeflate-dispatch') - size('zlib2')) / 44032:.0%} of the stub's budget of 44,032 bytes.")
    o.append('')
    o.append('Where libdeflate answers otherwise than zlib (tables below), both answers are failures and the '
             'installer treats every status other than 0 alike (it names -3, -5 and -4 differently, as damaged '
             'data, too large for its buffer and out of memory); the one case where libdeflate succeeds and '
             'zlib does not is a stream with codes that no compressor writes, and its Adler-32 still has to match '
             'the content.')
    o.append('')

# Agreement summary per group.
o.append('## Agreement with zlib\'s uncompress')
o.append('')
o.append('The corpus of `zlib2/AgreementCorpus.h`, each case through each build and through zlib\'s own '
         '`uncompress` (MinGW\'s static zlib 1.2.13). Agreement: the same status, and for status 0 the same '
         'length and bytes. After a failure the length and bytes are not compared (the installer uses '
         'neither); the builds on libdeflate set the length to 0 then, zlib to the bytes written so far.')
o.append('')
groups = []
for c in cases:
    if c[0] not in groups: groups.append(c[0])
o.append('| Cases | Count | ' + ' | '.join(f'`{l}`' for l in labels) + ' |')
o.append('|---|---:|' + '---:|' * len(labels))
for g in groups:
    cs = [c for c in cases if c[0] == g]
    cells = []
    for i, l in enumerate(labels):
        agree = sum(1 for c in cs if c[5][i][2] == '=')
        cells.append(f'{agree}/{len(cs)}' if agree == len(cs) else f'**{agree}/{len(cs)}**')
    o.append(f'| {g} | {len(cs)} | ' + ' | '.join(cells) + ' |')
o.append('')

# Every case where some build differs, with the statuses.
diff = [c for c in cases if any(p[2] != '=' for p in c[5])]
o.append('### Where a build answers otherwise than zlib')
o.append('')
if not diff:
    o.append('Nowhere.')
else:
    o.append('Status (and length) per build; zlib\'s message says what it found wrong.')
    o.append('')
    o.append('| Case | zlib | ' + ' | '.join(f'`{l}`' for l in labels) + ' | Why |')
    o.append('|---|---|' + '---|' * len(labels) + '---|')
    for group, name, zs, zl, reason, per in diff:
        whys = sorted({p[3] for p in per if p[3]})
        cells = [(f'{p[0]}' if p[2] == '=' else f'**{p[0]}**') for p in per]
        z = f'{zs}' + (f' ({reason})' if reason else '')
        o.append(f'| {group}: {name} | {z} | ' + ' | '.join(cells) + ' | ' + '; '.join(whys) + ' |')
o.append('')

# The named cases in full (truncations and bit flips only summarised above).
o.append('### Every named case')
o.append('')
o.append('| Case | zlib status / length | ' + ' | '.join(f'`{l}`' for l in labels) + ' |')
o.append('|---|---|' + '---|' * len(labels))
for group, name, zs, zl, reason, per in cases:
    if group in ('truncated', 'bit flip'):
        continue
    cells = [(f'{p[0]} / {p[1]}' if p[2] == '=' else f'**{p[0]} / {p[1]}**') for p in per]
    o.append(f'| {group}: {name} | {zs} / {zl} | ' + ' | '.join(cells) + ' |')
o.append('')
open(out, 'w').write('\n'.join(o) + '\n')
print(f'zlib2-choice: wrote {out}')
PY
