/*
 * Keeps the sequence table's real-time and note measures as records are written. start_measures
 * starts the real clock from the division field and measures tick 0. Each set-tempo then passes
 * through measure_tempo_change, which moves the clock to the new tempo, takes a fresh base and
 * per-tick rate, measures the tempo's own tick and counts its beats per minute. note_silent
 * records a note whose note on and note off share a clock.
 */
#include "sequence_measures.h"

#include <algorithm>

#include "smf_reader.h"

namespace notebake {

namespace {

// Takes the real time at tick `time` exactly from the clock, with the rate
// at which it goes on from there.
void rebase(SequenceMeasures& measures, std::uint32_t time) {
    RealClock& real = measures.real;
    advance_real_clock(real, time);
    double divisor = static_cast<double>(real.divisor);
    measures.tempo_tick = time;
    // With a divisor of 0 the fraction is dropped, which avoids dividing by zero.
    measures.tempo_clocks = static_cast<double>(real.base + real.whole) +
                            (real.divisor != 0 ? static_cast<double>(real.remainder) / divisor : 0);
    measures.clocks_per_tick = real.divisor != 0 ? static_cast<double>(real.per_tick) / divisor : 0;
}

// The timing from a set-tempo of `microseconds` at tick `time` on.
void measure_tempo(SequenceMeasures& measures, std::uint32_t time, std::uint32_t microseconds) {
    change_real_tempo(measures.real, time, microseconds);
    rebase(measures, time);
}

// The beats per minute of the table's tempo record `tempo`.
void count_tempo(SequenceMeasures& measures, const EventRecord& tempo) {
    std::uint32_t bpm = tempo.data1 | tempo.data2 << 8;
    // lowest_bpm starts at 0, so the first tempo sets it outright; std::min would otherwise keep
    // that 0.
    measures.lowest_bpm = measures.tempo_changes == 0 ? bpm : std::min(measures.lowest_bpm, bpm);
    measures.highest_bpm = std::max(measures.highest_bpm, bpm);
    ++measures.tempo_changes;
}

}  // namespace

void start_measures(SequenceMeasures& measures, std::uint16_t division_field, bool keep_every_place) {
    measures.real = start_real_clock(division_field);
    measures.keep_every_place = keep_every_place;
    rebase(measures, 0);
    // After rebase(0), this sets real_now to tempo_clocks, since the tick offset is 0.
    measure_time(measures, 0);
}

EventRecord measure_tempo_change(SequenceMeasures& measures, const EventRecord& tempo) {
    std::uint32_t microseconds = tempo_microseconds(tempo);
    measure_tempo(measures, tempo.time, microseconds);
    // Measured after the rebase, so the tempo's own tick maps to tempo_clocks exactly.
    measure_time(measures, tempo.time);
    EventRecord table_tempo = tempo_record(tempo.time, microseconds);
    // Counted from the table's record, so the report shows the beats per minute the player gets.
    count_tempo(measures, table_tempo);
    return table_tempo;
}

void note_silent(SequenceMeasures& measures, const EventRecord& record, unsigned place) {
    const SequenceMeasures::Sounding& note = measures.sounding[place];
    ++measures.silent_notes;
    // The first kReportedPlaces places are kept unless keep_every_place is set; the clock stored
    // is the note on's clock plus 1, hence the subtraction.
    if (measures.keep_every_place || measures.silent_places.size() < kReportedPlaces)
        measures.silent_places.push_back(NotePlace{note.track, note.tick, clock_seconds(note.real),
                                                   static_cast<std::uint8_t>(record.channel & 0x0F),
                                                   static_cast<std::uint8_t>(record.data1 & 0x7F), measures.clock_after[place] - 1});
}

}  // namespace notebake
