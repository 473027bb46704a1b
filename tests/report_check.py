#!/usr/bin/env python3
"""Holds the --report documents of notebake and pcmar against values found
another way: Python's json reads them; the object's size is the assembled
.rodata's (when arm-none-eabi-as is there); notebake's records, clocks,
notes, voices and notes that will not sound are counted from the written
table, its tempo and skipped events and the notes' places and real times
from a MIDI reader of the test's own; pcmar's peaks, level, DC offset and
silence come from python3-soundfile's decode of the input and of the
--preview file, and its share above the Nyquist limit from numpy's FFT.
It also checks --warn's lines, the budgets, a failed input's entry, and
paths of any bytes.

    report_check.py NOTEBAKE PCMAR SOURCE_DIR
"""
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from exact_timing_check import read_midi, real_clocks  # noqa: E402

try:
    import numpy
    import soundfile
except ImportError:
    print("skipped: python3-soundfile or python3-numpy not installed")
    sys.exit(77)

ASSEMBLER = shutil.which("arm-none-eabi-as")
problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)
    return condition


def run(args, cwd=None):
    return subprocess.run(args, capture_output=True, cwd=cwd)


def rodata_size(path, work):
    """Bytes of .rodata the assembler makes of `path`, or None without one."""
    if not ASSEMBLER:
        return None
    obj = os.path.join(work, "object.o")
    subprocess.run([ASSEMBLER, "-o", obj, path], check=True)
    sections = subprocess.run(["arm-none-eabi-objdump", "-h", obj], capture_output=True, text=True).stdout
    for line in sections.splitlines():
        fields = line.split()
        if len(fields) > 2 and fields[1] == ".rodata":
            return int(fields[2], 16)
    return 0


def table_of(path):
    """The records of a notebake output as (clock, b0, b1, b2, b3), every
    one the player reads, waits and the end included."""
    records, clock = [], 0
    with open(path) as text:
        for line in text:
            if not line.startswith("\t.byte\t"):
                continue
            b = [int(x, 16) for x in line[7:].split("\t")[0].split(", ")]
            if b[0] == 0xFF and b[1] == 0x00:
                clock += b[2] | b[3] << 8
            records.append((clock, *b))
    return records


def table_measures(records):
    """What the report says of a table, counted from its records."""
    on = [0] * 16
    voices = 0
    sounding = {}
    silent = []
    notes = 0
    for clock, kind, channel, key, velocity in records:
        if kind == 0x90 and velocity:
            notes += 1
            on[channel] += 1
            sounding[(channel, key)] = clock
        elif kind in (0x80, 0x90):
            on[channel] -= 1
            if sounding.pop((channel, key), None) == clock:
                silent.append((channel, key, clock))
        voices = max(voices, sum(max(n, 0) for n in on))
    tempos = [b1 | b2 << 8 for _, kind, _, b1, b2 in records if kind == 0xF1]
    return {"records": len(records), "length": records[-1][0] if records else 0, "notes": notes,
            "voices": voices, "silent": silent, "tempos": tempos}


def skipped_events(data):
    """System exclusive messages, meta events other than set-tempo, and the
    controllers 100, 101 and 6, counted by walking the file's tracks."""
    counts = {"system_exclusive": 0, "meta": 0, "controllers": 0}
    tracks = int.from_bytes(data[10:12], "big")
    pos, running = 14, 0
    lengths = {0x80: 2, 0x90: 2, 0xA0: 2, 0xB0: 2, 0xC0: 1, 0xD0: 1, 0xE0: 2}
    for _ in range(tracks):
        end = pos + 8 + int.from_bytes(data[pos + 4:pos + 8], "big")
        pos += 8
        while pos < end:
            while data[pos] & 0x80:
                pos += 1
            pos += 1
            status = data[pos]
            if status == 0xFF:
                length, after = var_len(data, pos + 2)
                counts["meta"] += data[pos + 1] != 0x51
                pos = after + length
            elif status >= 0xF0:
                length, after = var_len(data, pos + 1)
                counts["system_exclusive"] += 1
                pos = after + length
            else:
                if status & 0x80:
                    running = status
                    pos += 1
                if running & 0xF0 == 0xB0 and data[pos] in (6, 100, 101):
                    counts["controllers"] += 1
                pos += lengths[running & 0xF0]
    return counts


def var_len(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = value << 7 | (byte & 0x7F)
        if not byte & 0x80:
            return value, pos


def convert_with_report(tool, path, options, report):
    """Converts `path` with --warn and --report; gives a name for the run,
    the run, and the input's entry when it converted (a failed one's entry
    must carry the message the tool printed, and a converted one's output
    must be the bytes it is without measures)."""
    if os.path.exists(report):
        os.remove(report)
    result = run([tool, "--warn", f"--report={report}", "--symbol=sound"] + options + [path])
    name = f"{os.path.basename(path)} {' '.join(options[2:] if options[0] == '-o' else options[3:])}"
    if not expect(os.path.exists(report), f"{name}: no report (exit {result.returncode}, {result.stderr[-300:]!r})"):
        return name, result, None
    entry = json.load(open(report))["inputs"][0]
    if result.returncode != 0:
        expect(not entry["converted"] and entry["error"] and entry["error"] in result.stderr.decode(errors="replace"),
               f"{name}: a failed input's entry {entry}")
        return name, result, None
    # Measuring changes no byte of the output.
    output = options[options.index("-o") + 1]
    plain_options = [o if o != output else output + ".plain" for o in options if not o.startswith("--preview")]
    plain = run([tool, "--symbol=sound"] + plain_options + [path])
    expect(plain.returncode == 0 and open(output, "rb").read() == open(output + ".plain", "rb").read() and
           plain.stdout == result.stdout, f"{name}: the output differs when measured")
    return name, result, entry


def check_notebake_file(notebake, path, options, work):
    output = os.path.join(work, "out.s")
    report = os.path.join(work, "report.json")
    name, result, entry = convert_with_report(notebake, path, ["-o", output] + options, report)
    if not entry:
        return
    with open(path, "rb") as f:
        data = f.read()
    records = table_of(output)
    found = table_measures(records)
    expect(entry["records"] == found["records"] and entry["bytes"] == 4 * found["records"],
           f"{name}: {entry['records']} records reported, {found['records']} written")
    size = rodata_size(output, work)
    expect(size is None or size == entry["bytes"], f"{name}: {entry['bytes']} bytes reported, .rodata holds {size}")
    expect(entry["length_clocks"] == found["length"], f"{name}: length {entry['length_clocks']}, table {found['length']}")
    expect(entry["notes"] == found["notes"], f"{name}: {entry['notes']} notes reported, {found['notes']} written")
    expect(entry["voices"] == found["voices"], f"{name}: {entry['voices']} voices reported, {found['voices']} counted")
    polyphony = [int(line.split("max:")[1].rstrip("]")) for line in result.stdout.decode().splitlines()]
    expect(entry["channel_voices"] == polyphony, f"{name}: channels {entry['channel_voices']}, report {polyphony}")
    expect(entry["voices"] >= max(polyphony), f"{name}: fewer voices than one channel plays")
    tempos = found["tempos"]
    expect(entry["tempo_changes"]["count"] == len(tempos) and
           entry["tempo_changes"]["lowest_bpm"] == (min(tempos) if tempos else None) and
           entry["tempo_changes"]["highest_bpm"] == (max(tempos) if tempos else None),
           f"{name}: tempo changes {entry['tempo_changes']}, table {tempos[:5]}")
    silent = entry["silent_notes"]
    expect(silent["count"] == len(found["silent"]), f"{name}: {silent['count']} notes will not sound, table has {len(found['silent'])}")
    expect([(p["channel"] - 1, p["key"], p["clock"]) for p in silent["first"]] == found["silent"][:len(silent["first"])],
           f"{name}: the first silent notes {silent['first'][:2]}, table {found['silent'][:2]}")
    warned = [line for line in result.stderr.decode(errors="replace").splitlines() if "will not sound" in line]
    expect(len(warned) == silent["count"], f"{name}: {len(warned)} --warn lines for {silent['count']} notes")
    # The test's own reader takes the plain layout only, as plain reading does.
    if data[:4] != b"MThd" or "--lenient" in options:
        return
    expect(entry["skipped_events"] == skipped_events(data), f"{name}: skipped {entry['skipped_events']}")
    division, events = read_midi(data)
    clocks = real_clocks(division, events)
    notes = [(e, c) for e, c in zip(events, clocks) if e[3] == 0x90 and e[6] != 0]
    for place in silent["first"]:
        match = [c for e, c in notes if e[0] == place["tick"] and e[1] == place["track"] - 1 and
                 e[4] == place["channel"] - 1 and e[5] == place["key"]]
        expect(match and abs(float(match[0]) / 60 - place["seconds"]) < 0.001,
               f"{name}: no note on in track {place['track']} at tick {place['tick']} ({place})")
    written_ons = [r for r in records if r[1] == 0x90 and r[4]]
    if len(written_ons) == len(notes):
        worst = max((abs(r[0] - c) for r, (e, c) in zip(written_ons, notes)), default=Fraction(0))
        expect(abs(float(worst) / 60 - entry["largest_timing_error_seconds"]) < 0.0001,
               f"{name}: timing error {entry['largest_timing_error_seconds']}, found {float(worst) / 60:.4f}")
    expect(entry["format"] == int.from_bytes(data[8:10], "big") and
           entry["tracks_announced"] == int.from_bytes(data[10:12], "big"), f"{name}: header {entry}")


def dbfs(value):
    return 20 * math.log10(value) if value > 0 else None


def close(reported, expected, tolerance=0.01):
    if reported is None or expected is None:
        return reported is None and expected is None
    return abs(reported - expected) <= tolerance


def above_nyquist(mono, rate, output_rate):
    """The share of the energy above half the output rate, in dB, by numpy:
    eight Hann-windowed blocks of 1024 frames spread over the sound."""
    n = 1024
    if len(mono) == 0 or rate <= output_rate:
        return None
    blocks = 1 if len(mono) <= n else 8
    window = numpy.sin(numpy.pi * numpy.arange(n) / n) ** 2
    above = total = 0.0
    for b in range(blocks):
        start = 0 if blocks == 1 else (len(mono) - n) * b // (blocks - 1)
        block = numpy.zeros(n)
        part = mono[start:start + n]
        block[:len(part)] = part
        power = numpy.abs(numpy.fft.rfft(block * window)) ** 2
        k = numpy.arange(len(power))
        total += power.sum()
        above += power[k * rate > output_rate * n / 2].sum()
    return 10 * math.log10(above / total) if above > 0 else None


def check_pcmar_file(pcmar, path, options, work):
    output = os.path.join(work, "out.s")
    preview = os.path.join(work, "preview.wav")
    report = os.path.join(work, "report.json")
    name, result, entry = convert_with_report(pcmar, path, [f"--preview={preview}", "-o", output] + options, report)
    if not entry:
        return
    size = rodata_size(output, work)
    expect(size is None or size == entry["output_format"]["bytes"],
           f"{name}: {entry['output_format']['bytes']} bytes reported, .rodata holds {size}")
    samples, out_rate = soundfile.read(preview, dtype="float64")
    steps = numpy.rint(samples * 128).astype(int)
    expect(entry["output_format"]["samples"] == len(steps) and entry["output_format"]["rate"] == out_rate,
           f"{name}: output format {entry['output_format']}")
    expect(close(entry["output_peak_dbfs"], dbfs(numpy.abs(steps).max(initial=0) / 128)),
           f"{name}: output peak {entry['output_peak_dbfs']}")
    if len(steps):
        expect(close(entry["output_rms_dbfs"], dbfs(math.sqrt(numpy.mean(steps.astype(float) ** 2)) / 128)),
               f"{name}: output RMS {entry['output_rms_dbfs']}")
        expect(abs(entry["dc_offset_steps"] - steps.mean()) < 0.001, f"{name}: DC offset {entry['dc_offset_steps']}")
    sounding = numpy.flatnonzero(steps)
    leading = sounding[0] if len(sounding) else len(steps)
    trailing = len(steps) - 1 - sounding[-1] if len(sounding) else 0
    expect(close(entry["leading_silence_ms"], 1000 * leading / out_rate, 0.05) and
           close(entry["trailing_silence_ms"], 1000 * trailing / out_rate, 0.05),
           f"{name}: silence {entry['leading_silence_ms']} / {entry['trailing_silence_ms']} ms, "
           f"preview {1000 * leading / out_rate:.1f} / {1000 * trailing / out_rate:.1f}")
    try:
        frames, rate = soundfile.read(path, dtype="float64", always_2d=True)
    except RuntimeError:
        return  # a file only pcmar reads
    expect(close(entry["input_peak_dbfs"], dbfs(numpy.abs(frames).max(initial=0))),
           f"{name}: input peak {entry['input_peak_dbfs']}, decoded {dbfs(numpy.abs(frames).max(initial=0))}")
    expect(entry["input_format"]["frames"] == len(frames) and entry["input_format"]["rate"] == rate,
           f"{name}: input format {entry['input_format']}")
    mono = numpy.nan_to_num(frames).mean(axis=1)
    expect(close(entry["above_nyquist_db"], above_nyquist(mono, rate, out_rate), 0.05),
           f"{name}: above Nyquist {entry['above_nyquist_db']}, numpy {above_nyquist(mono, rate, out_rate)}")
    expect(entry["rate_above_input"] == (out_rate > rate), f"{name}: rate above input")
    warned = [line for line in result.stderr.decode(errors="replace").splitlines() if line.startswith(path + ": ")]
    expect(len(warned) == len([w for w in entry["warnings"] if not w.startswith("whole sound: data chunk")]),
           f"{name}: --warn printed {warned}, the report has {entry['warnings']}")


def check_budgets_and_names(notebake, pcmar, source, work):
    theme = os.path.join(source, "examples", "theme.mid")
    chime = os.path.join(source, "examples", "chime.wav")
    # Over a budget: one line, exit 1, the old output kept byte for byte.
    for tool, sound, option, line in (
            (notebake, theme, "--max-voices=1", "theme.mid: 2 voices at once, over the budget of 1 (--max-voices=1).\n"),
            (notebake, theme, "--max-bytes=100", "theme.mid: 564 bytes, over the budget of 100 (--max-bytes=100).\n"),
            (pcmar, chime, "--max-bytes=5000", "chime.wav: 5528 bytes, over the budget of 5000 (--max-bytes=5000).\n")):
        copy = os.path.join(work, os.path.basename(sound))
        shutil.copy(sound, copy)
        old = copy[:-4] + ".s"
        with open(old, "w") as f:
            f.write("old output, whole\n")
        result = run([tool, "--quiet", "--header=x.h", option, os.path.basename(copy)], cwd=work)
        expect(result.returncode == 1 and result.stderr.decode() == "Error: " + line,
               f"{option}: exit {result.returncode}, {result.stderr!r}")
        expect(open(old).read() == "old output, whole\n" and not os.path.exists(os.path.join(work, "x.h")),
               f"{option}: an output over budget was written")
        within = run([tool, "--quiet", option.split("=")[0] + "=100000", os.path.basename(copy)], cwd=work)
        expect(within.returncode == 0, f"{option}: a budget kept fails: {within.stderr!r}")
    bad = run([notebake, "--max-voices=many", theme])
    expect(bad.returncode == 1 and b"--max-voices needs a whole number" in bad.stderr, f"bad budget: {bad.stderr!r}")

    # Names of any bytes give valid JSON; a failed input has its message,
    # and those after it are not converted.
    odd = b'we\xff"ird\x01\n\xe6\x9b\xb2/theme.mid'
    os.makedirs(os.path.join(work.encode(), os.path.dirname(odd)))
    with open(os.path.join(work.encode(), odd), "wb") as f:
        f.write(open(theme, "rb").read())
    with open(os.path.join(work, "bad.mid"), "wb") as f:
        f.write(b"not midi")
    report = os.path.join(work, "names.json")
    result = subprocess.run([notebake, "--quiet", f"--report={report}", odd, b"bad.mid", b"never.mid"], cwd=work,
                            capture_output=True)
    inputs = json.load(open(report, encoding="utf-8"))["inputs"]
    expect(result.returncode == 1 and [e["converted"] for e in inputs] == [True, False, False],
           f"names: {result.returncode}, {inputs}")
    expect(inputs[0]["input"] == 'we\xff"ird\x01\n曲/theme.mid', f"names: {inputs[0]['input']!r}")
    expect(inputs[1]["error"] == "HeaderChunk Illegal, abort..." and inputs[2]["input"] == "never.mid",
           f"names: {inputs[1:]}")
    unwritable = run([pcmar, "--report=" + os.path.join(work, "no", "dir.json"), "-o", os.path.join(work, "c.s"), chime])
    expect(unwritable.returncode == 1 and b"Can't write file" in unwritable.stderr, f"report: {unwritable.stderr!r}")


def smf(division, tracks):
    """A format 1 file of `tracks`, each a list of (delta, event bytes)."""
    data = b"MThd" + (6).to_bytes(4, "big") + (1).to_bytes(2, "big") + len(tracks).to_bytes(2, "big")
    data += division.to_bytes(2, "big")
    for events in tracks:
        body = b"".join(bytes([delta]) + event for delta, event in events) + b"\x00\xff\x2f\x00"
        data += b"MTrk" + len(body).to_bytes(4, "big") + body
    return data


def made_inputs(work):
    """Inputs made here for what the bundled files lack: notes that will not
    sound (a note on and off at one tick, and one a tick apart, which exact
    timing keeps), in a file whose tracks make one run and one of more runs
    than the merge takes; and a sound with long silence at both ends."""
    tempo = [(0, b"\xff\x51\x03\x07\xa1\x20")]
    short = [(10, b"\x90\x3c\x64"), (0, b"\x80\x3c\x00")]
    tick_apart = [(20, b"\x91\x40\x64"), (1, b"\x91\x40\x00")]
    paths = []
    for name, tracks in (("silent.mid", [tempo, short, tick_apart]),
                         ("many-tracks.mid", [tempo] + [[(40 - i, bytes([0x90 | i % 16, 60 + i, 100])),
                                                         (0, bytes([0x80 | i % 16, 60 + i, 0]))] for i in range(40)])):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(smf(96, tracks))
        paths.append(path)
    rate = 22050
    tone = 0.5 * numpy.sin(2 * numpy.pi * 1000 * numpy.arange(int(0.3 * rate)) / rate)
    sound = numpy.concatenate([numpy.zeros(int(0.7 * rate)), tone, numpy.zeros(int(0.6 * rate))])
    wave = os.path.join(work, "padded.wav")
    soundfile.write(wave, sound, rate, subtype="PCM_16")
    return paths, [wave]


def main():
    notebake, pcmar, source = (os.path.abspath(arg) for arg in sys.argv[1:4])
    midi, waves = [], []
    for folder in ("examples", "tests/fixtures", "tests/fixtures/lenient", "tests/regress"):
        for name in sorted(os.listdir(os.path.join(source, folder))):
            path = os.path.join(source, folder, name)
            (midi if name.endswith(".mid") else waves if name.endswith(".wav") else []).append(path)
    with tempfile.TemporaryDirectory() as inputs, tempfile.TemporaryDirectory() as work:
        made_midi, made_waves = made_inputs(inputs)
        midi += made_midi
        waves += made_waves
        for path in midi:
            for options in ([], ["--exact-timing"], ["--lenient"]):
                check_notebake_file(notebake, path, options, work)
        for path in waves:
            for options in (["--lenient"], ["--lenient", "--hq", "-f0"], ["-f3", "-l100000"]):
                check_pcmar_file(pcmar, path, options, work)
        check_budgets_and_names(notebake, pcmar, source, work)
        # What the made inputs are there for.
        report = os.path.join(work, "made.json")
        for tool, path, found in ((notebake, made_midi[0], "2 notes will not sound"),
                                  (notebake, made_midi[1], "40 notes will not sound"),
                                  (pcmar, made_waves[0], "0.700 s of silence at the start")):
            run([tool, "--quiet", f"--report={report}", "-o", os.path.join(work, "made.s"), path])
            warnings = json.load(open(report))["inputs"][0]["warnings"]
            expect(any(found in w for w in warnings), f"{os.path.basename(path)}: {warnings}")
    print(f"{len(midi)} MIDI and {len(waves)} WAV files, {len(problems)} problems")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
