#!/usr/bin/env python3
"""pelqor-copytest for a person at a terminal (a pseudo-terminal here): the prompt comes as the
trial's sound starts, not after it, and an Enter typed before a prompt (type-ahead) is no copy of
the next trial. Prints the time from each Enter to the next prompt.
Usage: copytest_terminal.py <pelqor-copytest> <set-up file> <results folder>"""
import os
import pty
import select
import sys
import time

program, setup, out = sys.argv[1:4]
pid, fd = pty.fork()
if pid == 0:
    os.execv(program, [program, "--setup", setup, "--seed", "11", "--trials", "2", "--out", out])

seen = b""


def wait_for(text, timeout=30.0):
    """Reads until `text` appears after what was seen so far; returns the moment it came."""
    global seen
    deadline = time.monotonic() + timeout
    start = len(seen)
    while text not in seen[start:]:
        left = deadline - time.monotonic()
        if left <= 0:
            sys.exit(f"FAIL: no {text!r} within {timeout} s; the terminal said: {seen.decode(errors='replace')}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
    return time.monotonic()


def fail(why):
    print(f"FAIL: {why}; the terminal said: {seen.decode(errors='replace')}")
    sys.exit(1)


wait_for(b"Copy: ")
# Trial 1's copy, and a stray Enter with it: the stray one must not become trial 2's copy.
entered = time.monotonic()
os.write(fd, b"qrktz\n\n")
prompted = wait_for(b"Copy: ")
print(f"Enter to the next prompt: {1000 * (prompted - entered):.0f} ms")
# Each trial sounds for about 2 s: a prompt that came after the sound would take that long.
if prompted - entered > 1.5:
    fail(f"the prompt came {prompted - entered:.2f} s after Enter")
os.write(fd, b"dl1ab\n")
wait_for(b"Copy: ")
os.write(fd, b"e\n")
wait_for(b"Copy: ")
os.write(fd, b"t\n")
wait_for(b"Results in ")
os.waitpid(pid, 0)
tests = [os.path.join(out, name) for name in os.listdir(out)]
if len(tests) != 1:
    fail(f"one test's folder expected in {out}: {tests}")
lines = open(os.path.join(tests[0], "trials.csv")).read().splitlines()
copies = [line.split(",")[3] for line in lines[1:]]
if copies != ["qrktz", "dl1ab", "e", "t"]:
    fail(f"the copies were {copies}")
print("copy test at a terminal: OK")
