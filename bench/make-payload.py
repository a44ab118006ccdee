#!/usr/bin/env python3
"""Writes the benchmarks' payload into DIR: 600 text-like files of 200 B to
16 KB and three files of 10 MiB, each half text, half random bytes. A fixed
seed, so that every benchmark and every run measures the same bytes.

    python3 bench/make-payload.py DIR
"""
import os
import random
import sys

d = sys.argv[1]
rnd = random.Random(20261212)
words = [w.encode() for w in "setup archiv datei verzeichnis installation bibliothek system fenster text bild".split()]


def text(n):
    out = bytearray()
    while len(out) < n:
        out += rnd.choice(words) + b" "
    return bytes(out[:n])


for i in range(600):
    open(os.path.join(d, "klein%04d.txt" % i), "wb").write(text(rnd.randint(200, 16000)))
for i in range(3):
    n = 10 * 1024 * 1024
    half = text(n // 2)
    noise = rnd.getrandbits(8 * (n - n // 2)).to_bytes(n - n // 2, "little")
    open(os.path.join(d, "gross%d.bin" % i), "wb").write(half + noise)
