#!/usr/bin/env python3
"""Builds the factory preset rows 1..268 from the design text in core/presets/factory/.

Each preset starts as a copy of the "Empty Preset" row, the design is applied on top, and the
result is written as sorted (id, value) pairs without zeros. Any design error stops the build
with the file and line it came from.

    gen_factory_bank.py --source-dir DIR --names core/presets/factory_names.h
                        --empty core/presets/factory_empty_preset.h --output factory_rows.cpp

Design text (one block per preset, '#' starts a comment, indentation is free):

    preset AMP AMove
      routing 0                      # index 0..7
      drywet 1                       # 0..1
      master -2 dB                   # or a plain 0..1 value
      swing 0.3
      lfo 1 Triangle sync 1/8        # or: lfo 2 Sin 0.5 Hz / lfo 2 Sin rate 0.4
      seq 1 1/16 16: 100 0 60 0      # speed, length, levels 0..100 (repeated to the length)
      env 1 1/1: 0:-1 0.5:1 1:-1     # cycle length, points x:y with x 0..1, y -1..1
      follower -40 dB 20 dB 0.5      # threshold, range, speed
      slot 1 Volume & Pan vol 0.5 pan 0.5
        Volume = 0.8 ~ Sequencer 1 +0.6   # knob = value [unit] [~ source depth]
        Pan = 0.5
"""

import argparse
import glob
import math
import os
import re
import struct
import sys

PARAM_COUNT = 1117
MAX_STORED_ID = 1115
MIN_PAIRS, MAX_PAIRS = 98, 300


class DesignError(Exception):
    pass


class NotAChoice(Exception):
    pass


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# --- effect types, knobs and how a knob's musical value becomes its 0..1 position --------------

TYPES = [
    ("Bypass", ["n/a", "n/a", "n/a", "n/a", "n/a"]),
    ("Volume & Pan", ["Volume", "Pan", "Stereo width", "n/a", "n/a"]),
    ("Delay", ["Delay Dry/wet", "Delay", "Feedback", "Filter", "n/a"]),
    ("Sync Delay", ["Delay Dry/wet", "Delay", "Feedback", "Filter", "n/a"]),
    ("Flanger", ["Flanger Dry/wet", "Depth", "Rate", "Feedback", "Stereo"]),
    ("Chorus", ["Chorus Dry/wet", "Depth", "Rate", "Width", "n/a"]),
    ("Vibrator", ["Vibrato Dry/wet", "Depth", "Rate", "Tremolo", "Stereo"]),
    ("Valve preamp", ["Valve preamp gain", "DriveType", "Volume", "Highpass", "Tone"]),
    ("Filter", ["Cutoff", "Resonance", "Poles", "Filter Type", "n/a"]),
    ("3-band Filter", ["Highpass freq", "Mid gain", "Mid freq", "Mid Q", "Lowpass freq"]),
    ("2-shelves Filter", ["Low shelf gain", "Low shelf freq", "High shelf freq", "High shelf gain", "n/a"]),
    ("Limiter", ["Input gain", "Output gain", "Release", "n/a", "n/a"]),
    ("Pitch shift", ["Pitch shift Dry/Wet", "Pitch shift", "Slice rate", "n/a", "n/a"]),
    ("Sample & Hold", ["Sample&Hold Dry/Wet", "Frequency", "Bit reducer", "n/a", "Tone"]),
    ("Retrigger", ["Retrigger Dry/Wet", "Sync Rate", "Retrig Rate", "Retrigger delay", "n/a"]),
    ("Reverser", ["Reverser Dry/Wet", "Sync Rate", "n/a", "n/a", "n/a"]),
    ("Ring Modulator", ["Ring Modulator Depth", "Frequency", "n/a", "n/a", "n/a"]),
    ("Band Distortion", ["Band distortion Depth", "Frequency", "Band width", "Drive", "n/a"]),
    ("Scratcher", ["Scratcher Dry/Wet", "Sync Rate", "Vinyl position", "n/a", "n/a"]),
    ("Vinyl Noise", ["Vinyl Noise Crackle", "Pink Noise", "Hiss", "Rumble", "n/a"]),
    ("Reverb", ["Reverb Dry/Wet", "Reverb length", "Reverb Size", "Tone", "n/a"]),
    ("Gate", ["Gate Depth", "Threshold", "Attack", "Release", "n/a"]),
    ("Crossover", ["Crossover freq", "Q", "Crossover freq 2", "Filter Type", "n/a"]),
    ("Phaser", ["Depth", "Stages", "Rate", "Feedback", "n/a"]),
    ("Combo Sim", ["Depth", "Size", "n/a", "Type", "n/a"]),
    ("Reorder", ["Reorder Dry/Wet", "Sync Rate", "Shift position", "n/a", "n/a"]),
    ("Comb Filter", ["Depth", "Delay", "Feedback", "Filter", "n/a"]),
    ("MultiComb", ["Depth", "Tune", "Feedback", "Filter", "Preset"]),
    ("Signal Generator", ["Vol", "Pan", "Freq", "Waveform", "Smooth"]),
    ("Compressor", ["Threshold", "Ratio", "Attack", "Release", "Gain"]),
    ("Waveshaper", ["Gain", "Type", "Param1", "Param2", "Mix"]),
]
TYPE_INDEX = {name: i for i, (name, _) in enumerate(TYPES)}

NOTE_LENGTHS = ["1/64", "1/32", "1/24", "1/16", "1/12", "3/32", "1/8", "1/6", "3/16", "1/4", "1/3", "3/8",
                "1/2", "2/3", "3/4", "1", "2"]
DRIVE_TYPES = ["Valve", "ValveSquare", "Sigmoid", "HalfDrive", "Extreme", "Cubic", "SoftClip", "Crunch", "Shaper",
               "ValveSlight", "ValveHalf", "ValveClipback", "Tunnel", "TunnelSat", "Compressor", "BrightClip", "DI",
               "Spring", "Hysteresys", "RealValve"]
FILTER_TYPES = ["LP", "HP", "BP", "BR", "Peak", "Peak-LP", "LP-Peak", "Notch-LP", "Phaser+", "Phaser-"]
CROSSOVER_TYPES = ["LP Linkwitz-Riley 4", "HP Linkwitz-Riley 4", "BP Linkwitz Riley 4", "BP 2nd order",
                   "BR 2nd order"]
COMB_PRESETS = ["Chorus", "Octave chorus", "6 octaves", "Organ 1", "Organ 2", "Bass+Minor", "Bass+Minor 7",
                "Bass+Major", "Bass+Major 7", "Minor 7", "Major 7", "Wholetone", "Augmented"]
GENERATOR_WAVES = ["Sine", "Square", "Saw", "Noise", "Off"]
SHAPER_TYPES = ["Linear", "Clip", "Soft", "Shelf", "Step", "Sin", "Triangle", "Bits", "Cos"]
SLICE_LENGTHS = ["1/16", "1/8", "1/4", "1/2", "1/1", "2/1"]      # Retrigger, Reverser
REORDER_LENGTHS = ["1/32", "1/16", "1/8", "1/4", "1/2"]

LFO_WAVES = ["Sin", "-Sin", "Saw Rising", "Saw Falling", "Triangle", "Square", "Soft Square", "Random"]
MODULATORS = ["Sequencer 1", "Sequencer 2", "Sequencer 3", "Sequencer 4", "Graphic 1", "Graphic 2", "LFO 1",
              "LFO 2", "Audio In"]
SEQ_SPEEDS = ["4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "0.5/64"]
ENV_SPEEDS = ["64/1", "32/1", "16/1", "8/1", "4/1", "2/1", "1/1", "1/2", "1/4", "1/8"]


def exp_knob(scale, k, offset=0.0):
    """Knob mapped as scale * exp(k * x + offset): returns the inverse for one unit."""
    return lambda v: (math.log(v / scale) - offset) / k


def linear_knob(slope, offset):
    return lambda v: (v - offset) / slope


def choice(names, steps):
    """A knob read as int(steps * x + 0.5) into a list of names."""
    def conv(text):
        if text not in names and text.endswith("/1") and text[:-2] in names:
            text = text[:-2]
        if text not in names:
            raise NotAChoice("unknown choice '%s' (one of: %s)" % (text, ", ".join(names)))
        return names.index(text) / steps
    return conv


def counted(lo, hi, steps):
    """A knob read as int(steps * x + 0.5) + lo (Poles, Stages, Combo Type)."""
    def conv(text):
        n = int(text)
        if not lo <= n <= hi:
            raise DesignError("count %d outside %d..%d" % (n, lo, hi))
        return (n - lo) / steps
    return conv


def log_gain_db(db):
    # Limiter gains: exp(4 (x - 0.5)) as decibels.
    return db / (80.0 * math.log10(math.e)) + 0.5


def flanger_rate(hz):
    # (x + 0.1) x 2.5 = hz
    return (-0.1 + math.sqrt(0.01 + 4.0 * hz / 2.5)) / 2.0


HZ_EXP7 = exp_knob(20.0, 7.0)
TONE_HZ = exp_knob(700.0, 3.5)

# (type, knob name) -> {unit: converter}; a unit of "" means a named choice or a count.
UNITS = {
    ("Delay", "Delay"): {"s": lambda v: v, "ms": lambda v: v / 1000.0},
    ("Sync Delay", "Delay"): {"": choice(NOTE_LENGTHS, 16)},
    ("Flanger", "Rate"): {"Hz": flanger_rate},
    ("Chorus", "Rate"): {"Hz": lambda v: v / 5.0},
    ("Vibrator", "Rate"): {"Hz": lambda v: (v * 256.0 - 64.0) / 8192.0},
    ("Valve preamp", "DriveType"): {"": choice(DRIVE_TYPES, 20)},
    ("Valve preamp", "Highpass"): {"Hz": linear_knob(200.0, 60.0)},
    ("Valve preamp", "Tone"): {"Hz": TONE_HZ},
    ("Filter", "Cutoff"): {"Hz": HZ_EXP7},
    ("Filter", "Poles"): {"": counted(1, 8, 7)},
    ("Filter", "Filter Type"): {"": choice(FILTER_TYPES, 9)},
    ("3-band Filter", "Highpass freq"): {"Hz": exp_knob(20.0, 3.0)},
    ("3-band Filter", "Mid gain"): {"dB": linear_knob(36.0, -18.0)},
    ("3-band Filter", "Mid freq"): {"Hz": exp_knob(20.0, 4.1, 1.5)},
    ("3-band Filter", "Lowpass freq"): {"Hz": exp_knob(20.0, 4.1, 3.0)},
    ("2-shelves Filter", "Low shelf gain"): {"dB": linear_knob(24.0, -12.0)},
    ("2-shelves Filter", "Low shelf freq"): {"Hz": exp_knob(20.0, 3.0)},
    ("2-shelves Filter", "High shelf freq"): {"Hz": exp_knob(20.0, 4.1, 3.0)},
    ("2-shelves Filter", "High shelf gain"): {"dB": linear_knob(24.0, -12.0)},
    ("Limiter", "Input gain"): {"dB": log_gain_db},
    ("Limiter", "Output gain"): {"dB": log_gain_db},
    ("Pitch shift", "Pitch shift"): {"st": lambda v: v / 48.0 + 0.5},
    ("Pitch shift", "Slice rate"): {"Hz": linear_knob(25.0, 5.0)},
    ("Sample & Hold", "Frequency"): {"Hz": HZ_EXP7},
    ("Sample & Hold", "Tone"): {"Hz": TONE_HZ},
    ("Retrigger", "Sync Rate"): {"": choice(SLICE_LENGTHS, 5)},
    ("Retrigger", "Retrig Rate"): {"Hz": exp_knob(5.0, 3.0)},
    ("Reverser", "Sync Rate"): {"": choice(SLICE_LENGTHS, 5)},
    ("Ring Modulator", "Frequency"): {"Hz": HZ_EXP7},
    ("Band Distortion", "Frequency"): {"Hz": HZ_EXP7},
    ("Gate", "Threshold"): {"dB": linear_knob(60.0, -60.0)},
    ("Gate", "Attack"): {"ms": lambda v: math.sqrt(v / 1000.0)},
    ("Gate", "Release"): {"ms": lambda v: math.sqrt(v / 1000.0)},
    ("Crossover", "Crossover freq"): {"Hz": HZ_EXP7},
    ("Crossover", "Crossover freq 2"): {"Hz": HZ_EXP7},
    ("Crossover", "Filter Type"): {"": choice(CROSSOVER_TYPES, 4)},
    ("Phaser", "Stages"): {"": counted(1, 16, 15)},
    ("Phaser", "Rate"): {"Hz": lambda v: v / 2.56},
    ("Combo Sim", "Type"): {"": counted(1, 16, 15)},
    ("Reorder", "Sync Rate"): {"": choice(REORDER_LENGTHS, 4)},
    ("Comb Filter", "Delay"): {"ms": lambda v: v / 20.0},
    ("MultiComb", "Tune"): {"st": lambda v: (v + 36.0) / 72.0},
    ("MultiComb", "Preset"): {"": choice(COMB_PRESETS, 32)},
    ("Signal Generator", "Freq"): {"Hz": HZ_EXP7},
    ("Signal Generator", "Waveform"): {"": choice(GENERATOR_WAVES, 4)},
    ("Compressor", "Threshold"): {"dB": linear_knob(40.0, -40.0)},
    ("Compressor", "Ratio"): {":1": lambda v: math.sqrt((v - 1.0) / 39.0)},
    ("Compressor", "Attack"): {"ms": lambda v: math.sqrt(v / 300.0)},
    ("Compressor", "Release"): {"ms": lambda v: math.sqrt(v / 3000.0)},
    ("Compressor", "Gain"): {"dB": lambda v: v / 20.0},
    ("Waveshaper", "Type"): {"": choice(SHAPER_TYPES, 8)},
}


# --- parameter ids ---------------------------------------------------------------------------------

def knob_id(slot, knob):
    return 18 + 15 * (slot - 1) + 3 * (knob - 1)


def seq_base(n):
    return 199 + 100 * (n - 1)


def env_base(e):
    return 600 + 257 * (e - 1)


# --- reading the inputs ------------------------------------------------------------------------------

def read_names(path):
    text = open(path, encoding="utf-8").read()
    body = text[text.index("kFactoryNames"):]
    names = re.findall(r'"((?:[^"\\]|\\.)*)"', body)
    if len(names) != 269:
        raise DesignError("%s: expected 269 names, found %d" % (path, len(names)))
    return names


def read_empty(path):
    text = open(path, encoding="utf-8").read()
    pairs = re.findall(r"\{\s*(\d+)\s*,\s*([-+0-9.eE]+)f\s*\}", text)
    values = [0.0] * PARAM_COUNT
    for ident, value in pairs:
        values[int(ident)] = f32(float(value))
    if len(pairs) != 146:
        raise DesignError("%s: expected 146 pairs, found %d" % (path, len(pairs)))
    return values


def parse_number(text):
    try:
        return float(text)
    except ValueError:
        raise DesignError("not a number: '%s'" % text)


def check_range(what, v, lo=0.0, hi=1.0):
    if not (lo - 1e-9 <= v <= hi + 1e-9) or math.isnan(v):
        raise DesignError("%s = %g is outside %g..%g" % (what, v, lo, hi))
    return min(max(v, lo), hi)


class Preset:
    def __init__(self, name, where, base):
        self.name = name
        self.where = where
        self.values = list(base)
        self.slots_seen = set()
        self.seqs = set()
        self.envs = set()
        self.lfos = set()
        self.follower = False

    def set(self, ident, v):
        self.values[ident] = f32(v)


def apply_global(p, words, line):
    key = words[0]
    if key == "routing":
        i = int(words[1])
        if not 0 <= i <= 7:
            raise DesignError("routing %d outside 0..7" % i)
        p.set(10, i * f32(0.2))
    elif key in ("drywet", "swing"):
        p.set(2 if key == "drywet" else 17, check_range(key, parse_number(words[1])))
    elif key == "master":
        if len(words) == 3 and words[2] == "dB":
            db = parse_number(words[1])
            v = (db / (20.0 * math.log10(2.0)) + 2.0) / 4.0
        else:
            v = parse_number(words[1])
        p.set(9, check_range("master", v))
    elif key == "lfo":
        apply_lfo(p, words)
    elif key == "seq":
        apply_seq(p, line)
    elif key == "env":
        apply_env(p, line)
    elif key == "follower":
        # follower THRESHOLD dB RANGE dB SPEED
        if len(words) != 6 or words[2] != "dB" or words[4] != "dB":
            raise DesignError("follower needs: follower <threshold> dB <range> dB <speed>")
        p.set(120, check_range("follower threshold", (parse_number(words[1]) + 96.0) / 96.0))
        p.set(121, check_range("follower range", (parse_number(words[3]) - 2.0) / 40.0))
        p.set(122, check_range("follower speed", parse_number(words[5])))
        p.follower = True
    else:
        raise DesignError("unknown setting '%s'" % key)


def apply_lfo(p, words):
    n = int(words[1])
    if n not in (1, 2):
        raise DesignError("lfo %d: there are LFO 1 and LFO 2" % n)
    p.lfos.add(n)
    rest = " ".join(words[2:])
    wave = None
    for w in sorted(LFO_WAVES, key=len, reverse=True):
        if rest.startswith(w + " "):
            wave = w
            break
    if wave is None:
        raise DesignError("lfo: unknown wave in '%s' (one of: %s)" % (rest, ", ".join(LFO_WAVES)))
    tail = rest[len(wave):].split()
    base = 11 + 3 * (n - 1)
    p.set(base + 1, LFO_WAVES.index(wave) / 16.0)
    if tail[0] == "sync":
        length = tail[1][:-2] if tail[1].endswith("/1") else tail[1]
        if length not in NOTE_LENGTHS:
            raise DesignError("lfo sync length '%s' (one of: %s)" % (tail[1], ", ".join(NOTE_LENGTHS)))
        c = NOTE_LENGTHS.index(length)
        p.set(base, 1.0 - c / 16.0)
        p.set(base + 2, 1.0)
    elif len(tail) == 2 and tail[1] == "Hz":
        hz = check_range("lfo rate", parse_number(tail[0]), 0.1, 20.0)
        p.set(base, math.sqrt((hz - 0.1) / 19.9))
        p.set(base + 2, 0.0)
    elif tail[0] == "rate":
        p.set(base, check_range("lfo rate", parse_number(tail[1])))
        p.set(base + 2, 0.0)
    else:
        raise DesignError("lfo needs 'sync <length>', '<hz> Hz' or 'rate <0..1>'")


def apply_seq(p, line):
    head, _, levels = line.partition(":")
    words = head.split()
    if len(words) != 4:
        raise DesignError("seq needs: seq <n> <step length> <pattern length>: <levels>")
    n = int(words[1])
    if not 1 <= n <= 4:
        raise DesignError("seq %d: there are Sequencer 1..4" % n)
    if words[2] not in SEQ_SPEEDS:
        raise DesignError("seq step length '%s' (one of: %s)" % (words[2], ", ".join(SEQ_SPEEDS)))
    length = int(words[3])
    if not 4 <= length <= 64:
        raise DesignError("seq pattern length %d outside 4..64" % length)
    steps = [int(x) for x in levels.split()]
    if not steps or length % len(steps) != 0:
        raise DesignError("seq %d: %d levels do not fill %d steps" % (n, len(steps), length))
    base = seq_base(n)
    p.set(base, SEQ_SPEEDS.index(words[2]) / 9.0)
    p.set(base + 1, (length - 4) * f32(1.0 / 60.0))
    for i in range(64):
        p.set(base + 2 + i, 0.0)
    for i in range(length):
        level = steps[i % len(steps)]
        if not 0 <= level <= 100:
            raise DesignError("seq %d step level %d outside 0..100" % (n, level))
        p.set(base + 2 + i, f32(level * f32(0.0033333334)) + f32(0.6666667))
    p.seqs.add(n)


def apply_env(p, line):
    head, _, points = line.partition(":")
    words = head.split()
    if len(words) != 3:
        raise DesignError("env needs: env <n> <cycle length>: <x:y points>")
    e = int(words[1])
    if e not in (1, 2):
        raise DesignError("env %d: there are Graphic 1 and Graphic 2" % e)
    if words[2] not in ENV_SPEEDS:
        raise DesignError("env cycle length '%s' (one of: %s)" % (words[2], ", ".join(ENV_SPEEDS)))
    pts = []
    for item in points.split():
        x, sep, y = item.partition(":")
        if not sep:
            raise DesignError("env point '%s' is not x:y" % item)
        pts.append((check_range("env x", parse_number(x)), check_range("env y", parse_number(y), -1.0, 1.0)))
    if not 1 <= len(pts) <= 128:
        raise DesignError("env %d needs 1..128 points" % e)
    if any(b[0] < a[0] for a, b in zip(pts, pts[1:])):
        raise DesignError("env %d points are not sorted by x" % e)
    base = env_base(e)
    for i in range(257):
        p.set(base + i, 0.0)
    p.set(base, len(pts) / 128.0)
    for i, (x, y) in enumerate(pts):
        p.set(base + 1 + 2 * i, round(x * 16384) / 16384.0)
        p.set(base + 2 + 2 * i, max(-32767, min(32767, round(y * 32767))) / 32768.0)
    p.set(1114 + e - 1, ENV_SPEEDS.index(words[2]) / 9.0)
    p.envs.add(e)


def apply_slot(p, words):
    s = int(words[1])
    if not 1 <= s <= 6:
        raise DesignError("slot %d outside 1..6" % s)
    if s in p.slots_seen:
        raise DesignError("slot %d described twice" % s)
    rest = " ".join(words[2:])
    type_name = None
    for name in sorted(TYPE_INDEX, key=len, reverse=True):
        if rest == name or rest.startswith(name + " "):
            type_name = name
            break
    if type_name is None:
        raise DesignError("unknown effect type in '%s'" % rest)
    p.slots_seen.add(s)
    p.set(2 + s, TYPE_INDEX[type_name] / 32.0)
    p.set(122 + s, 0.0)
    opts = rest[len(type_name):].split()
    if len(opts) % 2:
        raise DesignError("slot options come in pairs: vol <v> pan <p> bypass <0|1>")
    for key, value in zip(opts[0::2], opts[1::2]):
        if key == "vol":
            p.set(108 + 2 * (s - 1), check_range("slot volume", parse_number(value)))
        elif key == "pan":
            p.set(109 + 2 * (s - 1), check_range("slot pan", parse_number(value)))
        elif key == "bypass":
            p.set(122 + s, check_range("slot bypass", parse_number(value)))
        else:
            raise DesignError("unknown slot option '%s'" % key)
    return s, type_name


def knob_value(type_name, knob_name, text):
    """A plain number is the knob position; a number with a unit, a choice name or (for counted knobs)
    a whole number is converted through the knob's mapping."""
    what = "%s %s = %s" % (type_name, knob_name, text)
    units = UNITS.get((type_name, knob_name), {})
    words = text.split()
    choice_error = ""
    if "" in units:
        try:
            return check_range(what, units[""](text))
        except (NotAChoice, ValueError) as e:
            choice_error = str(e)
    if len(words) >= 2 and words[-1] in units:
        return check_range(what, units[words[-1]](parse_number(" ".join(words[:-1]))))
    if ":1" in units and text.endswith(":1"):
        return check_range(what, units[":1"](parse_number(text[:-2])))
    try:
        v = float(text)
    except ValueError:
        raise DesignError("%s: cannot read the value (units: %s) %s"
                          % (what, ", ".join(u or "<name>" for u in units) or "none, a position 0..1",
                             choice_error))
    return check_range("%s %s" % (type_name, knob_name), v)


def apply_knob(p, slot, type_name, line):
    name, sep, rest = line.partition("=")
    if not sep:
        raise DesignError("expected '<knob> = <value>'")
    name = name.strip()
    value_text, tilde, mod = rest.partition("~")
    knobs = TYPES[TYPE_INDEX[type_name]][1]
    m = re.fullmatch(r"k([1-5])", name)
    if m:
        k = int(m.group(1))
    elif name in knobs and name != "n/a":
        k = knobs.index(name) + 1
    else:
        raise DesignError("%s has no knob '%s' (knobs: %s)"
                          % (type_name, name, ", ".join(x for x in knobs if x != "n/a")))
    knob_name = knobs[k - 1]
    ident = knob_id(slot, k)
    p.set(ident, knob_value(type_name, knob_name, value_text.strip()))
    if tilde:
        mw = mod.split()
        if len(mw) < 2:
            raise DesignError("modulation needs: ~ <source> <depth>")
        source = " ".join(mw[:-1])
        if source not in MODULATORS:
            raise DesignError("unknown modulation source '%s' (one of: %s)" % (source, ", ".join(MODULATORS)))
        depth = check_range("modulation depth", parse_number(mw[-1]), -1.0, 1.0)
        p.set(ident + 1, 0.5 + depth / 2.0)
        p.set(ident + 2, MODULATORS.index(source) / 8.0)


def parse_file(path, base, presets):
    current = None
    slot = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            try:
                words = line.split()
                if words[0] == "preset":
                    name = line[len("preset"):].strip()
                    if name in presets:
                        raise DesignError("preset '%s' designed twice (also %s)" % (name, presets[name].where))
                    current = Preset(name, "%s:%d" % (path, number), base)
                    presets[name] = current
                    slot = None
                elif current is None:
                    raise DesignError("a setting before the first 'preset' line")
                elif words[0] == "slot":
                    slot = apply_slot(current, words)
                elif "=" in line:
                    if slot is None:
                        raise DesignError("a knob line outside a slot")
                    apply_knob(current, slot[0], slot[1], line)
                else:
                    slot = None
                    apply_global(current, words, line)
            except (DesignError, ValueError, IndexError) as e:
                raise DesignError("%s:%d: %s" % (path, number, e))


# --- storage form ---------------------------------------------------------------------------------

def used_modulators(values):
    used = set()
    for s in range(1, 7):
        if values[2 + s] == 0.0 or values[122 + s] > 0.5:
            continue
        for k in range(1, 6):
            b = knob_id(s, k)
            if values[b + 1] != 0.5:
                used.add(max(0, min(8, int(round(values[b + 2] * 8)))))
    return used


def to_pairs(p):
    values = list(p.values)

    def pairs():
        return [(i, v) for i, v in enumerate(values[:MAX_STORED_ID + 1]) if v != 0.0]

    result = pairs()
    if len(result) > MAX_PAIRS:
        # The Empty Preset's own patterns are kept only where this preset listens to them.
        used = used_modulators(values)
        for n in range(1, 5):
            if n not in p.seqs and n - 1 not in used:
                for i in range(64):
                    values[seq_base(n) + 2 + i] = 0.0
        for e in (1, 2):
            if e not in p.envs and e + 3 not in used:
                for i in range(257):
                    values[env_base(e) + i] = 0.0
        result = pairs()
    if not MIN_PAIRS <= len(result) <= MAX_PAIRS:
        raise DesignError("%s: %d pairs, outside %d..%d" % (p.where, len(result), MIN_PAIRS, MAX_PAIRS))
    return result


def check_design(p):
    for s in range(1, 7):
        t = int(round(p.values[2 + s] * 32))
        if t == 0:
            continue
        for k in range(1, 6):
            b = knob_id(s, k)
            if p.values[b + 1] != 0.5 and p.values[b + 1] != 0.0 and TYPES[t][1][k - 1] == "n/a" \
                    and not (t == TYPE_INDEX["Scratcher"] and k == 4):
                raise DesignError("%s: slot %d modulates knob %d, which %s does not read"
                                  % (p.where, s, k, TYPES[t][0]))
            if p.values[b + 1] == 0.5:
                continue
            m = max(0, min(8, int(round(p.values[b + 2] * 8))))
            defined = (m < 4 and m + 1 in p.seqs) or (4 <= m < 6 and m - 3 in p.envs) \
                or (6 <= m < 8 and m - 5 in p.lfos) or (m == 8 and p.follower)
            if not defined:
                raise DesignError("%s: slot %d knob %d follows %s, which the preset does not set up"
                                  % (p.where, s, k, MODULATORS[m]))


def c_float(v):
    text = "%.9g" % v
    if "e" not in text and "." not in text:
        text += ".0"
    return text + "f"


def write_output(path, rows):
    out = ["// Generated by scripts/gen_factory_bank.py from core/presets/factory/*.txt. Do not edit.",
           '#include "core/presets/factory_rows.h"', "", "namespace trvl {", "namespace {", ""]
    for row, pairs in rows:
        out.append("constexpr FactoryPair kRow%d[] = {" % row)
        line = "   "
        for ident, v in pairs:
            item = " {%d, %s}," % (ident, c_float(v))
            if len(line) + len(item) > 110:
                out.append(line)
                line = "   "
            line += item
        out.append(line)
        out.append("};")
    out += ["", "} // namespace", "",
            "const FactoryRowPairs kFactoryRowPairs[kFactoryCount] = {", "    {nullptr, 0},"]
    for row, pairs in rows:
        out.append("    {kRow%d, %d}," % (row, len(pairs)))
    out += ["};", "", "} // namespace trvl", ""]
    text = "\n".join(out)
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--names", required=True)
    ap.add_argument("--empty", required=True)
    ap.add_argument("--output", required=True)
    ap.add_argument("--stats", action="store_true", help="print pairs per row")
    ap.add_argument("--allow-missing", action="store_true", help="while designing: missing rows copy the Empty Preset")
    args = ap.parse_args()
    try:
        names = read_names(args.names)
        base = read_empty(args.empty)
        presets = {}
        files = sorted(glob.glob(os.path.join(args.source_dir, "*.txt")))
        if not files:
            raise DesignError("no design files in %s" % args.source_dir)
        for path in files:
            parse_file(path, base, presets)
        unknown = [n for n in presets if n not in names[1:]]
        if unknown:
            raise DesignError("designs for names not in the bank: %s" % ", ".join(unknown))
        missing = [n for n in names[1:] if n not in presets]
        if args.allow_missing:
            for n in missing:
                presets[n] = Preset(n, "(missing)", base)
            missing = []
        if missing:
            raise DesignError("%d presets have no design: %s" % (len(missing), ", ".join(missing)))
        rows = []
        for row in range(1, len(names)):
            p = presets[names[row]]
            check_design(p)
            rows.append((row, to_pairs(p)))
        write_output(args.output, rows)
        if args.stats:
            counts = sorted(len(pairs) for _, pairs in rows)
            print("pairs per row: min %d, median %d, max %d, total %d (with the Empty Preset: %d)"
                  % (counts[0], counts[len(counts) // 2], counts[-1], sum(counts), sum(counts) + 146))
    except DesignError as e:
        print("gen_factory_bank: error: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
