#!/usr/bin/env python3
"""make_tone.py OUT [--freq HZ] [--db DB] [--rate HZ] [--seconds S]: the stereo 32-bit float WAV
that tests/daw/trvl_tone.lua plays from song position 0: sample n is amp * sin(2 pi f n / rate)."""
import argparse
import math
import struct

parser = argparse.ArgumentParser()
parser.add_argument("out")
parser.add_argument("--freq", type=float, default=440.0)
parser.add_argument("--db", type=float, default=-12.0)
parser.add_argument("--rate", type=int, default=48000)
parser.add_argument("--seconds", type=float, default=4.0)
args = parser.parse_args()

amp = 10 ** (args.db / 20)
w = 2 * math.pi * args.freq / args.rate
frames = int(args.seconds * args.rate)
samples = bytearray()
for n in range(frames):
    v = amp * math.sin(w * n)
    samples += struct.pack("<ff", v, v)
fmt = struct.pack("<HHIIHH", 3, 2, args.rate, args.rate * 8, 8, 32)
with open(args.out, "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(samples)) + b"WAVE")
    f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
    f.write(b"data" + struct.pack("<I", len(samples)) + samples)
