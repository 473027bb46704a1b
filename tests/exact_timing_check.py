#!/usr/bin/env python3
"""Holds `notebake --exact-timing` against real time computed here, with
exact fractions and a MIDI reader of its own, over every MIDI file given.

For each file that notebake converts:
- every note on is at the clock nearest its real time (halves up), so no
  note on is more than half a clock from it;
- no note that lasts in the file (its note off at a later tick than its
  note on) is lost, that is has its note off in its note on's clock.

It also prints, for the files together, the largest timing error of a note
on in clocks and the number of notes lost, with and without the option.

    exact_timing_check.py NOTEBAKE FILE_OR_DIR...
"""
import os
import subprocess
import sys
import tempfile
from fractions import Fraction


def var_len(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, pos


def read_midi(data):
    """The header's division field, and every channel event and tempo of
    every track as (tick, track, index, kind, channel, data1, data2) in
    time order, file order among equal ticks."""
    tracks = int.from_bytes(data[10:12], "big")
    division = int.from_bytes(data[12:14], "big")
    events = []
    pos = 14
    running = 0
    lengths = {0x80: 2, 0x90: 2, 0xA0: 2, 0xB0: 2, 0xC0: 1, 0xD0: 1, 0xE0: 2}
    for track in range(tracks):
        size = int.from_bytes(data[pos + 4:pos + 8], "big")
        pos += 8
        end = pos + size
        tick = 0
        index = 0
        while pos < end:
            delta, pos = var_len(data, pos)
            tick += delta
            status = data[pos]
            if status == 0xFF:
                kind = data[pos + 1]
                length, after = var_len(data, pos + 2)
                if kind == 0x51:
                    tempo = int.from_bytes(data[after:after + 3], "big")
                    events.append((tick, track, index, 0xF1, 0, tempo, 0))
                pos = after + length
            elif status >= 0xF0:
                length, after = var_len(data, pos + 1)
                pos = after + length
            else:
                if status & 0x80:
                    running = status
                    pos += 1
                n = lengths[running & 0xF0]
                d1 = data[pos]
                d2 = data[pos + 1] if n == 2 else 0
                pos += n
                events.append((tick, track, index, running & 0xF0, running & 0x0F, d1, d2))
            index += 1
    events.sort(key=lambda e: (e[0], e[1], e[2]))
    return division, events


def real_clocks(division, events):
    """The exact clock (a Fraction) of every event, by its tick."""
    clocks = []
    if division & 0x8000:
        frames = 256 - (division >> 8)
        per_frame = division & 0xFF
        rate = Fraction(30000, 1001) if frames == 29 else Fraction(frames)
        for e in events:
            clocks.append(Fraction(e[0]) / (rate * per_frame) * 60 if per_frame and rate else Fraction(0))
        return clocks
    q = division
    base = Fraction(0)
    t0 = 0
    tempo = 500000
    for e in events:
        if e[3] == 0xF1:
            base += Fraction((e[0] - t0) * tempo * 60, q * 1000000) if q else 0
            t0 = e[0]
            tempo = e[5]
        clocks.append(base + (Fraction((e[0] - t0) * tempo * 60, q * 1000000) if q else 0))
    return clocks


def written(notebake, path, options):
    """The records notebake writes, as (clock, kind, channel, data1, data2),
    or None when it does not convert the file."""
    with tempfile.TemporaryDirectory() as work:
        output = os.path.join(work, "out.s")
        run = subprocess.run([notebake, "--quiet", "-o", output] + options + [path], capture_output=True)
        if run.returncode != 0:
            return None
        records = []
        clock = 0
        with open(output) as text:
            for line in text:
                if not line.startswith("\t.byte\t"):
                    continue
                b = [int(x, 16) for x in line[7:].split("\t")[0].split(", ")]
                if b[0] == 0xFF and b[1] == 0xFF:
                    break
                if b[0] == 0xFF:
                    clock += b[2] | b[3] << 8
                else:
                    records.append((clock, b[0], b[1], b[2], b[3]))
        return records


def half_up(value):
    return (2 * value.numerator + value.denominator) // (2 * value.denominator)


def lost_notes(records):
    """Notes whose note off the player gets in their note on's clock, among
    those that last in the file; `records` carry the tick of each note on
    and off (the file's), as (clock, kind, channel, key, tick)."""
    sounding = {}
    lost = 0
    for clock, kind, channel, key, tick in records:
        if kind == 0x90:
            sounding[(channel, key)] = (clock, tick)
        elif kind == 0x80 and (channel, key) in sounding:
            on_clock, on_tick = sounding.pop((channel, key))
            if tick > on_tick and clock == on_clock:
                lost += 1
    return lost


def check(notebake, path, totals):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"MThd":
        return []
    try:
        division, events = read_midi(data)
    except (IndexError, KeyError):
        return []
    clocks = real_clocks(division, events)
    notes = [(e, c) for e, c in zip(events, clocks) if e[3] == 0x90 and e[6] != 0]
    offs = [(e, c) for e, c in zip(events, clocks) if e[3] == 0x80 or (e[3] == 0x90 and e[6] == 0)]
    problems = []
    for options, key in (([], "table"), (["--exact-timing"], "exact")):
        records = written(notebake, path, options)
        if records is None:
            return []
        ons = [r for r in records if r[1] == 0x90]
        out_offs = [r for r in records if r[1] == 0x80]
        if len(ons) != len(notes) or len(out_offs) != len(offs):
            problems.append(f"{path} {key}: {len(ons)} note ons written for {len(notes)}")
            continue
        worst = max((abs(r[0] - c) for r, (e, c) in zip(ons, notes)), default=Fraction(0))
        totals[key]["worst"] = max(totals[key]["worst"], worst)
        # The note offs of each channel and key come out in the file's order.
        queues = {}
        for e, c in offs:
            queues.setdefault((e[4], e[5]), []).append(e[0])
        ticked = []
        on_index = 0
        for r in records:
            if r[1] == 0x90:
                ticked.append((r[0], 0x90, r[2], r[3], notes[on_index][0][0]))
                on_index += 1
            elif r[1] == 0x80:
                ticked.append((r[0], 0x80, r[2], r[3], queues[(r[2], r[3])].pop(0)))
        lost = lost_notes(ticked)
        totals[key]["lost"] += lost
        totals[key]["notes"] += len(notes)
        if key == "exact":
            for r, (e, c) in zip(ons, notes):
                if r[0] != half_up(c):
                    problems.append(f"{path}: note on at tick {e[0]} at clock {r[0]}, nearest {half_up(c)} ({float(c):.3f})")
                    break
            if lost:
                problems.append(f"{path}: {lost} notes lost with --exact-timing")
    return problems


def main():
    notebake = sys.argv[1]
    files = []
    for arg in sys.argv[2:]:
        if os.path.isdir(arg):
            for root, _, names in os.walk(arg):
                files += [os.path.join(root, n) for n in names if n.endswith(".mid")]
        else:
            files.append(arg)
    totals = {key: {"worst": Fraction(0), "lost": 0, "notes": 0} for key in ("table", "exact")}
    problems = []
    for path in sorted(files):
        problems += check(notebake, path, totals)
    for key in ("table", "exact"):
        t = totals[key]
        print(f"{key}: {t['notes']} notes, largest error {float(t['worst']):.3f} clocks, {t['lost']} lost")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
