#include "exact_timing.h"

#include <algorithm>

#include "smf_reader.h"

namespace notebake {

namespace {

constexpr std::uint64_t kClocksPerSecond = 60;
constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint32_t kDefaultTempo = 500000;  // 120 beats per minute
constexpr std::uint32_t kMaxWait = 0xFFFF;       // the clocks one wait record holds

// Moves the count on to tick `time` (not before `at`). The tick difference
// is below 2^32 and per_tick below 2^30 (a tempo of 24 bits times 60, or
// 60060), so the product fits 64 bits; so does the remainder added, below
// divisor < 2^35. Most steps are less than a clock and need no division.
void move_to(ExactTiming& timing, std::uint32_t time) {
    std::uint64_t step = std::uint64_t{time - timing.at} * timing.per_tick;
    timing.at = time;
    if (timing.divisor == 0) return;
    if (step < timing.divisor) {
        timing.remainder += step;
        if (timing.remainder >= timing.divisor) {
            timing.remainder -= timing.divisor;
            ++timing.whole;
        }
        return;
    }
    step += timing.remainder;
    timing.whole += step / timing.divisor;
    timing.remainder = step % timing.divisor;
}

// The clock nearest tick `time`: halves round up.
std::uint64_t clock_at(ExactTiming& timing, std::uint32_t time) {
    move_to(timing, time);
    return timing.base + timing.whole + (timing.divisor != 0 && 2 * timing.remainder >= timing.divisor ? 1 : 0);
}

void change_tempo(ExactTiming& timing, std::uint32_t time, std::uint32_t microseconds) {
    if (timing.time_code) return;
    move_to(timing, time);
    timing.base += timing.whole;
    timing.whole = 0;
    timing.per_tick = std::uint64_t{microseconds} * kClocksPerSecond;
}

// Writes waits up to `clock`, none longer than a wait record holds.
inline void advance_to(ExactTiming& timing, std::uint64_t clock, TextSink& out) {
    while (clock > timing.last) {
        auto gap = static_cast<std::uint32_t>(std::min<std::uint64_t>(clock - timing.last, kMaxWait));
        timing.last += gap;
        write_wait(out, gap, static_cast<std::uint32_t>(timing.last));
    }
}

inline void write_counted(const EventRecord& record, Polyphony& polyphony, TextSink& out) {
    count_note(polyphony.channels[record.channel & 0x0F], record);
    write_record(out, record.kind, record.channel, record.data1, record.data2);
}

// Writes the note offs held back from the clock before, at the clock after it.
void release_held(ExactTiming& timing, Polyphony& polyphony, TextSink& out) {
    if (timing.held.empty()) return;
    advance_to(timing, timing.clock + 1, out);
    for (const EventRecord& off : timing.held) write_counted(off, polyphony, out);
    timing.held.clear();
}

}  // namespace

void start_exact_timing(ExactTiming& timing, std::uint16_t division_field) {
    timing = ExactTiming{};
    if (division_field & 0x8000) {
        // Frames per second, negated in the high byte; 29 stands for 29.97
        // (30000 / 1001); then ticks per frame.
        int frames = -static_cast<std::int8_t>(division_field >> 8);
        std::uint64_t ticks_per_frame = division_field & 0xFF;
        timing.time_code = true;
        if (frames == 29) {
            timing.per_tick = kClocksPerSecond * 1001;
            timing.divisor = 30000 * ticks_per_frame;
        } else {
            timing.per_tick = kClocksPerSecond;
            timing.divisor = static_cast<std::uint64_t>(std::max(frames, 0)) * ticks_per_frame;
        }
        return;
    }
    timing.per_tick = std::uint64_t{kDefaultTempo} * kClocksPerSecond;
    timing.divisor = std::uint64_t{division_field} * kMicrosecondsPerSecond;
}

void write_event_exact(ExactTiming& timing, const EventRecord& record, Polyphony& polyphony, TextSink& out) {
    EventRecord written = record;
    if (record.kind == kTempo) {
        std::uint32_t microseconds = tempo_microseconds(record);
        change_tempo(timing, record.time, microseconds);
        std::uint32_t bpm = tempo_to_bpm(microseconds);
        written = EventRecord{record.time, 1, kTempo, static_cast<std::uint8_t>(bpm & 0xFF),
                              static_cast<std::uint8_t>((bpm >> 8) & 0xFF)};
    }
    // The clock of a tick is the same under the tempo before and after a
    // change there.
    std::uint64_t clock = clock_at(timing, record.time);
    if (clock > timing.clock && !timing.held.empty()) release_held(timing, polyphony, out);
    timing.clock = clock;
    if (record.kind == kTempo) {
        advance_to(timing, clock, out);
        write_record(out, written.kind, written.channel, written.data1, written.data2);
        return;
    }

    ExactTiming::Sounding& note = timing.notes[record.channel & 0x0F][record.data1 & 0x7F];
    if (record.kind == kNoteOff) {
        // A note that lasts in the file but not on the grid: held back a clock.
        bool held = note.on && record.time != note.time && clock == note.clock;
        note.on = false;
        if (held) {
            timing.held.push_back(record);
            return;
        }
    } else if (record.kind == kNoteOn) {
        // The same key struck again in this clock: the note off held back
        // for it comes first, where it was, so that it ends the earlier note
        // and not this one.
        auto same_key = [&](const EventRecord& off) {
            return ((off.channel ^ record.channel) & 0x0F) == 0 && ((off.data1 ^ record.data1) & 0x7F) == 0;
        };
        auto off = timing.held.empty() ? timing.held.end()
                                       : std::find_if(timing.held.begin(), timing.held.end(), same_key);
        if (off != timing.held.end()) {
            advance_to(timing, clock, out);
            write_counted(*off, polyphony, out);
            timing.held.erase(off);
        }
        note = ExactTiming::Sounding{true, record.time, clock};
    }
    advance_to(timing, clock, out);
    write_counted(written, polyphony, out);
}

void finish_exact_timing(ExactTiming& timing, Polyphony& polyphony, TextSink& out) {
    release_held(timing, polyphony, out);
}

}  // namespace notebake
