#!/usr/bin/env python3
"""Converts every WAV, AIFF and AIFC file of the lenient fixtures with `pcmar --lenient`
and checks each sample against what libsndfile (python3-soundfile) decodes
from the same file, under the rules pcmar converts by:

- the output rate is the table rate nearest the input rate, or the forced one;
- output sample j is input frame floor(j x step / 65536), with
  step = trunc(input rate x 65536 / output rate);
- integer frames give trunc(sum of the channels / (channels x 2^(bits-8)));
- float frames give trunc(sum of the channels x 128 / channels), clamped to
  [-128, 127], NaN giving 0.

    lenient_check.py PCMAR FIXTURES_DIR

Exit status 77 (skipped) when python3-soundfile or python3-numpy, which
soundfile needs to decode but only recommends, is missing.
"""
import math
import os
import subprocess
import sys
import tempfile

try:
    import numpy  # noqa: F401 (soundfile decodes into numpy arrays)
    import soundfile
except ImportError as missing:
    print(f"skipped: {missing.name} is not installed (python3-soundfile and python3-numpy)")
    sys.exit(77)

RATES = [11025, 16000, 22050, 32000]


def choose_rate(rate):
    best, chosen = 96000, None
    for index, entry in enumerate(RATES):
        if abs(rate - entry) < best:
            best, chosen = abs(rate - entry), index
    return chosen


def trunc_div(a, b):
    q = abs(a) // b
    return q if a >= 0 else -q


def frame_value(frame, is_float):
    channels = len(frame)
    if is_float:
        total = 0.0
        for sample in frame:
            total += float(sample)
        value = total * 128 / channels
        if math.isnan(value):
            return 0
        return max(-128, min(127, math.trunc(value)))
    # libsndfile gives integer samples MSB-aligned in 32 bits, so the
    # scale to 8 bits is 2^24 whatever the file's own sample size.
    return trunc_div(sum(int(s) for s in frame), channels << 24)


def samples_of(text):
    values = []
    for line in text.splitlines():
        if line.startswith(".byte "):
            values += [int(v, 16) - (256 if int(v, 16) > 127 else 0) for v in line[6:].split(",")]
    return values


def check(pcmar, path, option):
    info = soundfile.info(path)
    is_float = info.subtype in ("FLOAT", "DOUBLE")
    frames = soundfile.read(path, dtype="float64" if is_float else "int32", always_2d=True)[0]
    index = int(option[2:]) if option else choose_rate(info.samplerate)
    out_rate = RATES[index]
    step = info.samplerate * 65536 // out_rate
    count = len(frames) * out_rate // info.samplerate
    expected = [frame_value(frames[j * step // 65536], is_float) for j in range(count)]

    with tempfile.TemporaryDirectory() as work:
        name = os.path.join(work, "in.wav")
        with open(path, "rb") as src, open(name, "wb") as dst:
            dst.write(src.read())
        command = [pcmar, "--lenient"] + ([option] if option else []) + ["in.wav"]
        run = subprocess.run(command, cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            return f"{os.path.basename(path)} {option}: exit {run.returncode}: {run.stderr}"
        with open(os.path.join(work, "in.s")) as out:
            actual = samples_of(out.read())
    if actual != expected:
        first = next((j for j, (a, e) in enumerate(zip(actual, expected)) if a != e), min(len(actual), len(expected)))
        return (f"{os.path.basename(path)} {option}: {len(actual)} samples, {len(expected)} expected; "
                f"first difference at {first}")
    return None


def main():
    pcmar, fixtures = os.path.abspath(sys.argv[1]), sys.argv[2]
    failures, checked = [], 0
    for name in sorted(os.listdir(fixtures)):
        if not name.endswith((".wav", ".aiff", ".aifc")):
            continue
        for option in ("", "-f0", "-f3"):
            checked += 1
            problem = check(pcmar, os.path.join(fixtures, name), option)
            if problem:
                failures.append(problem)
    for problem in failures:
        print(problem)
    print(f"{checked - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
