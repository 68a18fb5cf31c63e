#!/usr/bin/env python3
"""Writes the fuzz target's seed corpus (fuzz/corpus/): a few user sessions in the command
encoding that engine_fuzzer.cpp decodes. Run it again after changing the encoding."""
import os
import struct

POWER, GAIN, SPEED, PITCH, TEXT, QRM_POWER, QRM_GAIN, QRM_PITCH = range(8)
NOISE, QRN, BANDWIDTH, AF_GAIN = range(4)
CHIRP, QRM, FILTER = range(3)


def type_text(field, text):
    data = text.encode("utf-8")
    assert len(data) < 64
    return bytes([0, field, len(data)]) + data


def slider(which, value):
    return bytes([1, which]) + struct.pack("<i", value)


def keying(index):
    return bytes([2]) + struct.pack("<i", index)


def toggle(box):
    return bytes([3, box])


def test(b):
    return bytes([4, 1 if b else 0])


RANDOM, REDRAW, RUN, DEMO = bytes([5]), bytes([6]), bytes([7]), bytes([8])


def separator(which):
    return bytes([9, {".": 0, ",": 1, "\u066b": 2}[which]])


SEEDS = {
    "run_default": RUN,
    "demonstration": DEMO,
    # Eleven letters per minute and chirp keying: the text crosses the keying limit. Without the
    # filter, whose pass over 900,000 positions would take seconds under the sanitizers.
    "keying_limit": toggle(FILTER) + type_text(SPEED, "11") + keying(4) + type_text(TEXT, "TTTTTTTTTT") + RUN,
    "window_defaults_speed": type_text(SPEED, "150") + type_text(TEXT, "E") + RUN,
    "qrm_both_tests": toggle(QRM) + RUN + test(True) + type_text(POWER, " 5 ") + RUN + test(False) + RUN,
    "comma_locale": separator(",") + type_text(POWER, "1,5") + type_text(GAIN, "1.5") + RUN
    + type_text(GAIN, "-3,25E1") + RUN,
    "arabic_locale": separator("\u066b") + type_text(POWER, "1\u066b5") + RUN + type_text(GAIN, "1,5") + RUN,
    "bad_numbers": type_text(QRM_POWER, "nan") + RUN + type_text(QRM_POWER, "1e400") + RUN
    + type_text(GAIN, "1e39") + RUN + type_text(POWER, "-5") + RUN,
    "bad_speeds": type_text(SPEED, "0") + RUN + type_text(SPEED, "-150") + RUN
    + type_text(SPEED, "2147483648") + RUN + type_text(SPEED, "999999") + RUN,
    "bad_pitches": type_text(PITCH, "700 Hz") + RUN + toggle(QRM) + type_text(PITCH, "700")
    + type_text(QRM_PITCH, "\u0441\u0435\u043c\u044c\u0441\u043e\u0442") + RUN,
    "sliders_out_of_range": slider(BANDWIDTH, -7) + slider(AF_GAIN, 1 << 30) + REDRAW
    + slider(NOISE, 1000) + slider(QRN, -1) + toggle(FILTER) + RANDOM + RUN,
}

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
