#!/usr/bin/env python3
"""Signal-to-noise-and-distortion ratio (SINAD) of pcmar --hq against sox's
best rate converter, side by side, on mixes of sine tones: from 8, 32, 44.1
and 48 kHz to each of pcmar's four output rates, with the tones in band,
and with tones above the new Nyquist limit added; and quiet sources (-24 and
-40 dBFS) with --normalize against sox's gain -n before the same converter.

    python3 bench/quality.py [--build build/release] [--check]

Needs sox and python3-numpy and python3-soundfile (Debian's python3). The
ideal output is the mix without the tones at or above half the lower rate,
sampled at the output times exactly; SINAD is the ideal's power over the
power of what differs from it, on the middle 80 % of the output. With
--check the exit status is 1 when pcmar is more than 0.5 dB below sox.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

RATES = [11025, 16000, 22050, 32000]
INPUTS = [8000, 32000, 44100, 48000]


def tones(in_rate, out_rate, across):
    lower = min(in_rate, out_rate)
    mix = [(0.07 * lower, 0.3), (0.21 * lower, 0.25), (0.37 * lower, 0.2)]
    if across:
        # Above half the output rate and below half the input rate: they
        # must be filtered out, or they fold back into the band.
        for fraction in (0.62, 0.83):
            f = fraction * out_rate
            if f < 0.5 * in_rate:
                mix.append((f, 0.15))
    return mix


def signal(mix, times):
    return sum(a * np.sin(2 * np.pi * f * times) for f, a in mix)


def sinad(output, ideal):
    n = len(ideal)
    middle = slice(n // 10, n * 9 // 10)
    error = output[middle] - ideal[middle]
    return 10 * np.log10(np.sum(ideal[middle] ** 2) / np.sum(error ** 2))


def samples_of(text):
    values = []
    for line in text.splitlines():
        if line.startswith(".byte "):
            values += [int(v, 16) - (256 if int(v, 16) > 127 else 0) for v in line[6:].split(",")]
    return np.array(values, dtype=float)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    pcmar = os.path.abspath(os.path.join(args.build, "pcmar", "pcmar"))
    worst = None
    print(f"{'case':34} {'pcmar --hq':>11} {'sox -v':>8} {'pcmar':>7}  (SINAD, dB)")
    with tempfile.TemporaryDirectory() as work:
        for in_rate in INPUTS:
            for index, out_rate in enumerate(RATES):
                for across in (False, True):
                    mix = tones(in_rate, out_rate, across)
                    if across and len(mix) == 3:
                        continue  # no room above the output's Nyquist limit below the input's
                    seconds = 2.0
                    x = signal(mix, np.arange(int(in_rate * seconds)) / in_rate)
                    source = os.path.join(work, "in.wav")
                    soundfile.write(source, x, in_rate, subtype="PCM_16")
                    subprocess.run([pcmar, "--hq", f"-f{index}", "in.wav"], cwd=work, check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    with open(os.path.join(work, "in.s")) as f:
                        ours = samples_of(f.read())
                    subprocess.run(["sox", "-R", source, "-c", "1", "-b", "8", "-r", str(out_rate),
                                    os.path.join(work, "sox.wav"), "rate", "-v"], check=True,
                                   stderr=subprocess.DEVNULL)
                    theirs = soundfile.read(os.path.join(work, "sox.wav"), dtype="float64")[0] * 128
                    kept = [(f, a) for f, a in mix if f < 0.5 * min(in_rate, out_rate)]
                    times = np.arange(len(ours)) * (in_rate / out_rate) / in_rate
                    ideal = signal(kept, times) * 128
                    n = min(len(ours), len(theirs))
                    ours_db = sinad(ours[:n], ideal[:n])
                    theirs_db = sinad(theirs[:n], ideal[:n])
                    case = f"{in_rate} Hz to {out_rate} Hz, {'across' if across else 'in band'}"
                    print(f"{case:34} {ours_db:11.1f} {theirs_db:8.1f} {ours_db - theirs_db:+7.1f}")
                    margin = ours_db - theirs_db
                    worst = margin if worst is None else min(worst, margin)
    print(f"worst margin: {worst:+.1f} dB (target: -0.5 dB or better)")

    # Quiet sources, made loud: pcmar --hq --normalize against sox's gain -n
    # before its best rate converter, each against the ideal at its own
    # level (the least-squares scale of the ideal), and what normalizing
    # gains over converting as the source stands.
    print()
    print(f"{'quiet source':34} {'--normalize':>11} {'sox -n -v':>9} {'pcmar':>7} {'plain --hq':>11}  (SINAD, dB)")
    quiet_worst = None
    with tempfile.TemporaryDirectory() as work:
        for level in (-24, -40):
            for in_rate, index in ((44100, 3), (44100, 1), (48000, 2), (32000, 0)):
                out_rate = RATES[index]
                mix = tones(in_rate, out_rate, False)
                x = signal(mix, np.arange(int(in_rate * 2.0)) / in_rate)
                x *= 10 ** (level / 20) / np.max(np.abs(x))
                source = os.path.join(work, "in.wav")
                soundfile.write(source, x, in_rate, subtype="PCM_16")
                outputs = {}
                for name, options in (("normalized", ["--normalize"]), ("plain", [])):
                    subprocess.run([pcmar, "--hq", f"-f{index}"] + options + ["in.wav"], cwd=work, check=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    with open(os.path.join(work, "in.s")) as f:
                        outputs[name] = samples_of(f.read())
                subprocess.run(["sox", "-R", source, "-c", "1", "-b", "8", "-r", str(out_rate),
                                os.path.join(work, "sox.wav"), "gain", "-n", "rate", "-v"], check=True,
                               stderr=subprocess.DEVNULL)
                theirs = soundfile.read(os.path.join(work, "sox.wav"), dtype="float64")[0] * 128
                times = np.arange(len(outputs["plain"])) / out_rate
                ideal = signal(mix, times)
                n = min(len(ideal), len(theirs))

                def at_own_level(output):
                    middle = slice(n // 10, n * 9 // 10)
                    scale = np.dot(output[middle], ideal[middle]) / np.dot(ideal[middle], ideal[middle])
                    return sinad(output[:n], ideal[:n] * scale)

                ours_db, theirs_db, plain_db = (at_own_level(outputs["normalized"]), at_own_level(theirs),
                                                at_own_level(outputs["plain"]))
                case = f"{level} dBFS, {in_rate} Hz to {out_rate} Hz"
                print(f"{case:34} {ours_db:11.1f} {theirs_db:9.1f} {ours_db - theirs_db:+7.1f} {plain_db:11.1f}")
                margin = ours_db - theirs_db
                quiet_worst = margin if quiet_worst is None else min(quiet_worst, margin)
    print(f"worst margin, quiet sources: {quiet_worst:+.1f} dB (target: -0.5 dB or better)")
    return 1 if args.check and min(worst, quiet_worst) < -0.5 else 0


if __name__ == "__main__":
    sys.exit(main())
