#include "exact_timing.h"

#include <algorithm>

#include "sequence_measures.h"
#include "smf_reader.h"

namespace notebake {

namespace {

constexpr std::uint32_t kMaxWait = 0xFFFF;       // the clocks one wait record holds

// Writes waits up to `clock`, none longer than a wait record holds.
inline void advance_to(ExactTiming& timing, std::uint64_t clock, TextSink& out) {
    while (clock > timing.last) {
        auto gap = static_cast<std::uint32_t>(std::min<std::uint64_t>(clock - timing.last, kMaxWait));
        timing.last += gap;
        write_wait(out, gap, static_cast<std::uint32_t>(timing.last));
        if (timing.measures) measure_wait(*timing.measures, timing.last);
    }
}

// Writes a record at the clock waited up to and counts the notes it starts
// and ends (a tempo record's: none), in the measures when there are any.
inline void write_counted(ExactTiming& timing, const EventRecord& record, Polyphony& polyphony, TextSink& out) {
    write_record(out, record.kind, record.channel, record.data1, record.data2);
    if (timing.measures) {
        measure_time(*timing.measures, record.time);
        measure_record(*timing.measures, polyphony, record, timing.last);
    } else
        count_note(polyphony.channels[record.channel & 0x0F], record);
}

// Writes the note offs held back from the clock before, at the clock after it.
void release_held(ExactTiming& timing, Polyphony& polyphony, TextSink& out) {
    if (timing.held.empty()) return;
    advance_to(timing, timing.clock + 1, out);
    for (const EventRecord& off : timing.held) write_counted(timing, off, polyphony, out);
    timing.held.clear();
}

}  // namespace

void start_exact_timing(ExactTiming& timing, std::uint16_t division_field, SequenceMeasures* measures) {
    timing = ExactTiming{};
    timing.real = start_real_clock(division_field);
    timing.measures = measures;
}

void write_event_exact(ExactTiming& timing, const EventRecord& record, Polyphony& polyphony, TextSink& out) {
    EventRecord written = record;
    if (record.kind == kTempo) {
        std::uint32_t microseconds = tempo_microseconds(record);
        change_real_tempo(timing.real, record.time, microseconds);
        written = timing.measures ? measure_tempo_change(*timing.measures, record) : tempo_record(record.time, microseconds);
    }
    // The clock of a tick is the same under the tempo before and after a
    // change there.
    std::uint64_t clock = nearest_clock(timing.real, record.time);
    if (clock > timing.clock && !timing.held.empty()) release_held(timing, polyphony, out);
    timing.clock = clock;
    if (record.kind == kTempo) {
        advance_to(timing, clock, out);
        write_counted(timing, written, polyphony, out);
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
            write_counted(timing, *off, polyphony, out);
            timing.held.erase(off);
        }
        note = ExactTiming::Sounding{true, record.time, clock};
    }
    advance_to(timing, clock, out);
    write_counted(timing, written, polyphony, out);
}

void finish_exact_timing(ExactTiming& timing, Polyphony& polyphony, TextSink& out) {
    release_held(timing, polyphony, out);
}

}  // namespace notebake
