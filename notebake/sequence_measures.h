// What a sequence table holds and how it will sound, measured as its
// records are written, for --report, --warn and the budgets: the records
// and the length, the tempos, the notes and voices, the notes that will not
// sound, and how far the clocks stray from real time.
//
// The writers call these for every record they write, so each is a few
// operations, taken without a branch on the record's kind: real time
// advances by one multiplication a note, from a base worked out exactly at
// each tempo change. A measured record's notes are counted here, for the
// polyphony report as well, so that the writer counts them once.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "event_list.h"
#include "real_clock.h"

namespace notebake {

// One channel's count for the polyphony report, as the player counts:
// in 16 bits, which wrap.
struct PolyphonyCounter {
    std::int16_t maximum = 0;  // most notes sounding at once so far
    std::int16_t current = 0;  // notes sounding now; may go below 0 (not kept by measured writers)
};

struct Polyphony {
    PolyphonyCounter channels[16];
};

// Raises the maximum to `current`, the count after a record, if the
// record started a note (`sounding`, 0 or 1): only an increment may raise
// it. The maximum is never below 0, so a record that starts no note offers
// 0 in its place, without a branch: the kinds come in no order a branch
// could foresee.
inline void offer_maximum(PolyphonyCounter& counter, std::int16_t current, int sounding) {
    auto offered = static_cast<std::int16_t>(current * sounding);
    counter.maximum = offered > counter.maximum ? offered : counter.maximum;
}

// Where a note stands in the file and in the table.
struct NotePlace {
    std::uint32_t track = 0;   // the track chunk's number, from 1
    std::uint32_t tick = 0;    // of its note on
    double seconds = 0;        // real time of its note on
    std::uint8_t channel = 0;  // 0 to 15
    std::uint8_t key = 0;
    std::uint64_t clock = 0;   // of its note on in the table
};

// Notes that will not sound, placed in the report: the first this many.
inline constexpr std::size_t kReportedPlaces = 10;

struct SequenceMeasures {
    RealClock real;                  // real time, exact at each tempo change
    std::uint32_t tempo_tick = 0;    // tick of the last tempo change
    double tempo_clocks = 0;         // its real time in clocks
    double clocks_per_tick = 0;      // from there on
    double real_now = 0;             // real time of the tick measured now, in clocks (measure_time)
    std::uint32_t track = 0;         // of the record the writer is given now (its caller sets it)
    std::uint64_t event_records = 0; // the table's events and tempos (the writer's caller counts them)
    std::uint64_t waits = 0;         // wait records written
    std::uint64_t records = 0;       // all records, the end record included, once written
    std::uint64_t length = 0;        // clock of the last record: the last wait's
    std::uint64_t tempo_changes = 0;
    std::uint32_t lowest_bpm = 0;
    std::uint32_t highest_bpm = 0;
    std::uint64_t notes = 0;             // note ons that sound
    std::int64_t sounding_on[16] = {};   // each channel's notes sounding, counted without wrapping
    std::uint64_t voices_now = 0;        // notes sounding over all channels
    std::uint64_t voices = 0;            // ... at most
    double largest_gap = 0;              // clocks between a note on's clock and its real time, at most
    // The latest note on of each channel and key, at place 1 + channel x
    // 128 + key: its clock plus 1 in `clock_after` (0 when it has ended, or
    // none has come), where it stands in `sounding`. Place 0 is a spare,
    // written by the records that start or end no note. The clocks, read
    // for every record, are kept apart in 16 KiB; the rest takes 32 KiB, so
    // that both stay in a core's nearest cache beside the writer's own work.
    static constexpr unsigned kPlaces = 1 + 16 * 128;
    struct Sounding {
        std::uint32_t track = 0;
        std::uint32_t tick = 0;
        double real = 0;  // in clocks
    };
    static_assert(sizeof(Sounding) == 16);
    std::uint64_t clock_after[kPlaces] = {};
    Sounding sounding[kPlaces];
    std::uint64_t silent_notes = 0;   // their note on and note off share a clock
    bool keep_every_place = false;    // keep every silent note's place, not only the first few
    std::vector<NotePlace> silent_places;
};

// Measures for a file whose header's division field is `division_field`.
void start_measures(SequenceMeasures& measures, std::uint16_t division_field, bool keep_every_place);

// A set-tempo read in microseconds (tempo_in_microseconds), in time order
// with the records: the measures take the timing and the beats per minute
// it gives, and the real time of its tick under it; the table's tempo
// record for it is returned, to be written and measured as a record that
// starts and ends no note.
EventRecord measure_tempo_change(SequenceMeasures& measures, const EventRecord& tempo);

// The real time of tick `time` under the tempo in force, for the records
// measured from here on: the writers take it where a record's tick is not
// the one before, rather than for every record.
inline void measure_time(SequenceMeasures& measures, std::uint32_t time) {
    measures.real_now = measures.tempo_clocks + static_cast<double>(time - measures.tempo_tick) * measures.clocks_per_tick;
}

// A wait record written up to `clock`.
inline void measure_wait(SequenceMeasures& measures, std::uint64_t clock) {
    ++measures.waits;
    measures.length = clock;
}

void note_silent(SequenceMeasures& measures, const EventRecord& record, unsigned place);

// A record written at `clock`, at the tick measure_time last took, its
// notes counted in `polyphony` as well.
// Each flag below is 0 or 1. A record that starts or ends a note writes to
// the note's place, any other to the spare, the place chosen by a mask:
// the kinds come in no order a branch could foresee. A note on leaves there
// what its note off will want; any other record leaves its place ended.
// So the spare's clock stays 0, and the clock compared for every record
// matches only where a key is struck again, or ended, in the clock it was
// struck in: rarely, so the branch on it is foreseen.
inline void measure_record(SequenceMeasures& measures, Polyphony& polyphony, const EventRecord& record,
                           std::uint64_t clock) {
    const unsigned note_on = record.kind == kNoteOn;
    const unsigned sounding = note_on & (record.data2 != 0);
    const unsigned ending = (note_on ^ sounding) | (record.kind == kNoteOff);
    const unsigned channel = record.channel & 0x0F;
    measures.notes += sounding;
    const std::int64_t before = measures.sounding_on[channel];
    const std::int64_t step = std::int64_t{sounding} - ending;
    measures.sounding_on[channel] = before + step;
    // The player's 16-bit count is this count's low 16 bits: both start at
    // 0 and take the same steps.
    offer_maximum(polyphony.channels[channel], static_cast<std::int16_t>(before + step), static_cast<int>(sounding));
    // The voices over all channels count each channel's notes from 0 up,
    // as a player's voices would: a note on adds one where its channel's
    // count was not below 0, a note off takes one away where it was above.
    measures.voices_now += static_cast<std::uint64_t>(step & ~((before - ending) >> 63));
    measures.voices = measures.voices > measures.voices_now ? measures.voices : measures.voices_now;
    const double real = measures.real_now;
    // A note on's gap, 0 for other records. Clocks stay far below 2^63:
    // taken as signed, they convert in one step.
    const double gap = std::fabs((static_cast<double>(static_cast<std::int64_t>(clock)) - real) * sounding);
    measures.largest_gap = measures.largest_gap > gap ? measures.largest_gap : gap;
    const unsigned note = sounding | ending;
    const unsigned place = ((channel << 7 | (record.data1 & 0x7F)) + 1) & (0 - note);
    if ((ending & (measures.clock_after[place] == clock + 1)) != 0) note_silent(measures, record, place);
    measures.clock_after[place] = (clock + 1) & (0 - std::uint64_t{sounding});
    measures.sounding[place] = SequenceMeasures::Sounding{measures.track, record.time, real};
}

// The end record: the table is whole.
inline void measure_end(SequenceMeasures& measures) {
    measures.records = measures.event_records + measures.waits + 1;
}

// Real seconds of `clocks`.
inline double clock_seconds(double clocks) { return clocks / 60; }

}  // namespace notebake
