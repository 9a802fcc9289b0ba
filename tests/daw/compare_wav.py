#!/usr/bin/env python3
"""compare_wav.py A B [options]: fails unless A and B have the same shape, A is not silent (RMS
at least --min-rms), no sample differs by more than --tolerance and the difference's RMS is at
most --rms-tolerance of A's RMS; with --different, fails unless the difference's RMS is at least
that share instead. Reads 16/24/32-bit PCM and 32/64-bit float WAV with the standard library."""
import argparse
import math
import struct
import sys


def read_wav(path):
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels, rate = struct.unpack_from("<HHI", body, 0)
            bits = struct.unpack_from("<H", body, 14)[0]
            if tag == 0xFFFE:  # extensible: the sub-format's first two bytes are the tag
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    tag, channels, rate, bits = fmt
    width = bits // 8
    count = len(samples) // width
    if tag == 3 and bits == 32:
        values = struct.unpack(f"<{count}f", samples[:count * 4])
    elif tag == 3 and bits == 64:
        values = struct.unpack(f"<{count}d", samples[:count * 8])
    elif tag == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack(f"<{count}h", samples[:count * 2])]
    elif tag == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, count * 3, 3)]
    elif tag == 1 and bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack(f"<{count}i", samples[:count * 4])]
    else:
        raise ValueError(f"{path}: unsupported format tag {tag} with {bits} bits")
    return rate, channels, values


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--tolerance", type=float, default=1e-4)
    parser.add_argument("--min-rms", type=float, default=1e-3)
    parser.add_argument("--rms-tolerance", type=float, default=1.0)
    parser.add_argument("--different", action="store_true")
    parser.add_argument("--skip", type=float, default=0.0, help="seconds at the start left out")
    args = parser.parse_args()
    rate_a, ch_a, a = read_wav(args.a)
    rate_b, ch_b, b = read_wav(args.b)
    if (rate_a, ch_a, len(a)) != (rate_b, ch_b, len(b)):
        print(f"shape differs: {rate_a} Hz x {ch_a} x {len(a)} vs {rate_b} Hz x {ch_b} x {len(b)}")
        return 1
    start = int(args.skip * rate_a) * ch_a
    a, b = a[start:], b[start:]
    rms = math.sqrt(sum(v * v for v in a) / max(len(a), 1))
    diffs = [abs(x - y) for x, y in zip(a, b)]
    worst = max(diffs) if diffs else 0.0
    at = diffs.index(worst) // ch_a if diffs else 0
    diff_rms = math.sqrt(sum(d * d for d in diffs) / max(len(diffs), 1))
    at += start // ch_a
    print(f"{len(a) // ch_a} frames at {rate_a} Hz: RMS {rms:.5f}, largest difference {worst:.3g} "
          f"(frame {at}), difference RMS {diff_rms:.3g}")
    if rms < args.min_rms:
        print("the first file is (nearly) silent")
        return 1
    share = diff_rms / rms
    if args.different:
        if share < args.rms_tolerance:
            print(f"the files differ by only {share:.3g} of the RMS")
            return 1
        return 0
    if worst > args.tolerance or share > args.rms_tolerance:
        print(f"difference above the tolerance ({args.tolerance} per sample, {args.rms_tolerance} of the RMS)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
