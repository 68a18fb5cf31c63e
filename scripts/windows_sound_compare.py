#!/usr/bin/env python3
"""Finds each image's declared data, in order, in a recording of the sound server's output (raw
signed 16-bit mono at 44.1 kHz) made while the window played them under Wine. Wine hands the
samples on unchanged at 44.1 kHz mono (no resampling), but on a busy machine its output can run
dry or skip a few samples. So each image is cut into pieces of 0.1 s, and each piece with sound
in it must be found in the recording as it is, sample for sample, where that image played (from
its first piece, the first found after the image before it, to its length and 5 s beyond).
Prints the share of pieces heard unchanged and where the others lie in the image (the gaps, to
set beside the sound thread's own underruns); fails when an image's share is below the least
given (default 0.9).
Usage: windows_sound_compare.py RECORDING IMAGE.wav... [--least 0.9]"""
import sys

HEADER = 44
PIECE = 4410 * 2  # bytes
SLACK = 5 * 88200


def main():
    args = sys.argv[1:]
    least = 0.9
    if "--least" in args:
        k = args.index("--least")
        least = float(args[k + 1])
        del args[k : k + 2]
    recording = open(args[0], "rb").read()
    position = 0
    ok = True
    for path in args[1:]:
        data = open(path, "rb").read()
        declared = int.from_bytes(data[40:44], "little")
        # Past the image's first word, which is no tone.
        image = data[HEADER + 2 : HEADER + declared]
        pieces = [(k, image[k : k + PIECE]) for k in range(0, len(image) - PIECE + 1, PIECE)]
        pieces = [(k, p) for k, p in pieces if p.strip(b"\0")]
        start, heard, last, missed = None, 0, position, []
        drift, found = 0, []  # where each piece was found against where it would lie
        for k, piece in pieces:
            if start is None:
                q = recording.find(piece, position)
                while q != -1 and (q - k) % 2:
                    q = recording.find(piece, q + 1)
                if q == -1:
                    missed.append(k)
                    continue
                start = q - k
            else:
                # Where the timing so far puts it, else the nearest place it is found (a tone's
                # pieces repeat, so the nearest, not the first).
                expected = start + k + drift
                if recording[expected : expected + PIECE] == piece:
                    q = expected
                else:
                    q, p = -1, recording.find(piece, max(0, start + k - 44100), start + k + PIECE + SLACK)
                    while p != -1:
                        if not (p - start) % 2 and (q == -1 or abs(p - expected) < abs(q - expected)):
                            q = p
                        p = recording.find(piece, p + 1, start + k + PIECE + SLACK)
                if q == -1:
                    missed.append(k)
                    continue
                drift = q - start - k
            found.append((k, q - start - k))
            heard += 1
            last = max(last, q + PIECE)
        position = last
        share = heard / len(pieces) if pieces else 1.0
        gaps = []  # runs of pieces not heard, in seconds into the image's data
        for k in missed:
            if gaps and k - gaps[-1][1] <= PIECE:
                gaps[-1][1] = k
            else:
                gaps.append([k, k])
        said = ", ".join("%.1f-%.1f s" % ((a + 2) / 88200, (b + 2 + PIECE) / 88200) for a, b in gaps)
        # Pieces found later than those before them say that something was played in between
        # that is not the image (the output ran dry: silence); earlier, that samples were
        # skipped. A new timing counts once two pieces in a row agree on it.
        moves, now = [], 0
        for i, (k, d) in enumerate(found):
            if d != now and i + 1 < len(found) and found[i + 1][1] == d:
                # A tone's pieces repeat every period, so within two seconds only the sum is sure.
                if moves and k - moves[-1][2] <= 2 * 88200:
                    moves[-1][1] += d - now
                    moves[-1][2] = k
                else:
                    moves.append([k, d - now, k])
                now = d
        moves = [(k, d) for k, d, _ in moves if d]
        moved = ", ".join("%d samples %s by %.1f s" % (abs(d) // 2, "inserted" if d > 0 else "skipped", (k + 2) / 88200)
                          for k, d in moves)
        print("%s: %.1f s, %d of its %d pieces of 0.1 s with sound heard unchanged (%.3f)%s%s"
              % (path, declared / 88200, heard, len(pieces), share, "; not heard: " + said if said else "",
                 "; " + moved if moved else ""))
        ok = ok and share >= least
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
