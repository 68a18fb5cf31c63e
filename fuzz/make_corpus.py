#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora, one folder each under fuzz/corpus/:
  engine/  a few user sessions in the command encoding that engine_fuzzer.cpp decodes;
  setup/   set-up files, as the companion window saves them (setup_fuzzer.cpp);
  report/  reports of pelqor-render, which are read as a set-up of their one test (the same);
  render/  set-ups to render, after render_fuzzer.cpp's byte for --loudness: every receiver (the
           low-pass with the filter on and off, the CW filter in both shapes, each AGC) and every
           propagation preset, for each station.
Run it again after changing an encoding or the set-up's keys."""
import copy
import json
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

# One test's settings as a set-up file and a report hold them: the window's defaults, with a fast
# speed and a short text so that a render of a seed takes milliseconds under the sanitizers.
DEFAULTS = {
    "af_gain": 10, "agc": "off", "bandwidth": 70, "bandwidth_hz": 2205.0, "chirp": False,
    "cw_centre_hz": 0, "cw_shape": "sharp", "cw_width_hz": 500, "fading": "none", "fading_seed": 0,
    "filter": True, "gain": "0", "keying": "Normal", "noise": 0, "noise_seed": 0, "pitch": "700",
    "power": "100", "qrm": False, "qrm_fading": "none", "qrm_gain": "0", "qrm_pitch": "700",
    "qrm_power": "100", "qrn": 0, "ramp_samples": 250, "receiver_filter": "low-pass",
    "same_noise": False, "speed": "600", "text": "TEST",
}
PRESETS = ["none", "qsb-slow", "qsb-fast", "ccir-good", "ccir-moderate", "ccir-poor", "flutter"]
KEYINGS = ["Hard", "Normal", "Soft", "Ringing", "Chirp"]
RECEIVERS = [
    {"filter": True}, {"filter": False},
    {"receiver_filter": "cw", "cw_shape": "sharp", "cw_width_hz": 250},
    {"receiver_filter": "cw", "cw_shape": "soft", "cw_width_hz": 100, "cw_centre_hz": 650},
    {"receiver_filter": "cw", "agc": "fast", "qrn": 30},
    {"receiver_filter": "cw", "agc": "slow", "noise": 40, "qrn": 10},
]


def settings(**changes):
    s = copy.deepcopy(DEFAULTS)
    s.update(changes)
    return s


def setup_file(a=None, b=None, selected="A"):
    tests = {}
    if a is not None:
        tests["A"] = a
    if b is not None:
        tests["B"] = b
    return (json.dumps({"pelqor_setup": 1, "test": selected, "tests": tests}, indent=1, sort_keys=True) + "\n").encode()


def report(test, s, loudness=False):
    document = {
        "amplitude": 316, "declared_seconds": 0.29, "noise_seed": s["noise_seed"], "qrm_amplitude": 316,
        "settings": s, "test": test, "time": "2027-01-04T20:21:09Z",
        "figures": {"crashes": 0, "keydown_samples": 1515, "peak": 779, "qrm_offset_hz": None,
                    "snr_500hz_db": None, "seconds": 0.24, "speed_wpm": 30.0, "wrapped_samples": 0},
    }
    if loudness:
        document["loudness"] = {"target_lufs": -23.0, "measured_lufs": -30.5, "gain": 2.37,
                                "limited_by_peak": False, "reached_lufs": -23.0}
    return (json.dumps(document, indent=2, sort_keys=True) + "\n").encode()


SETUPS = {
    "defaults_both": setup_file(settings(), settings()),
    "b_selected_cw": setup_file(settings(), settings(**RECEIVERS[2]), "B"),
    "a_only": setup_file(settings(noise=20, qrn=5)),
    "b_only": setup_file(b=settings(qrm=True, qrm_pitch="900"), selected="B"),
    "seeds_at_their_ends": setup_file(settings(noise_seed=4294967295, fading_seed=18446744073709551615,
                                               same_noise=True, fading="ccir-poor")),
    "texts_beyond_ascii": setup_file(settings(text="\u00c5sa 73 \u0441\u0442\u043e", power="1e3", gain="-3.5")),
}
for i, keying in enumerate(KEYINGS):
    SETUPS["keying_" + keying.lower()] = setup_file(settings(keying=keying, chirp=i % 2 == 0))
for preset in PRESETS[1:]:
    SETUPS["fading_" + preset] = setup_file(settings(fading=preset), settings(qrm=True, qrm_fading=preset), "B")

REPORTS = {
    "report_a": report("A", settings()),
    "report_b_qrm": report("B", settings(qrm=True, qrm_pitch="610", noise=20)),
    "report_loudness": report("A", settings(receiver_filter="cw", agc="slow"), loudness=True),
}

RENDERS = {}
for i, receiver in enumerate(RECEIVERS):
    RENDERS["receiver_%d" % i] = bytes([0]) + setup_file(settings(**{"noise": 20, **receiver}))
for preset in PRESETS[1:]:
    RENDERS["wanted_" + preset] = bytes([0]) + setup_file(settings(fading=preset, fading_seed=7))
    RENDERS["qrm_" + preset] = bytes([0]) + setup_file(b=settings(qrm=True, qrm_fading=preset), selected="B")
RENDERS["loudness_cw_agc"] = bytes([23]) + setup_file(settings(receiver_filter="cw", agc="fast", noise=10, qrn=20))
RENDERS["loudness_loud"] = bytes([1]) + setup_file(settings(power="10000", gain="20"))
RENDERS["pitches_at_their_ends"] = bytes([0]) + setup_file(settings(qrm=True, pitch="-2147483648"))
RENDERS["slow_speed_long_text"] = bytes([0]) + setup_file(settings(speed="11", text="CQ " * 40))

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
for folder, seeds in {"engine": SEEDS, "setup": SETUPS, "report": REPORTS, "render": RENDERS}.items():
    os.makedirs(os.path.join(here, folder), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(here, folder, name), "wb") as f:
            f.write(data)
