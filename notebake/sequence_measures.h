// What a sequence table holds and how it will sound, measured as its
// records are written, for --report, --warn and the budgets: the records
// and the length, the tempos, the notes and voices, the notes that will not
// sound, and how far the clocks stray from real time.
//
// The writers call these for every record they write, so each is a few
// operations, taken without a branch on the record's kind: real time
// advances by one multiplication a note, from a base worked out exactly at
// each tempo change.
#pragma once

#include <cstdint>
#include <vector>

#include "event_list.h"
#include "real_clock.h"

namespace notebake {

// Where a note stands in the file and in the table.
struct NotePlace {
    std::uint64_t source = 0;  // where the record came from, as the writer's caller numbers them
    std::uint32_t track = 0;   // the track chunk's number, from 1 (the caller fills it in from `source`)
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
    std::uint64_t source = 0;        // where the record the writer is given now came from (its caller sets it)
    std::uint64_t event_records = 0; // the table's events and tempos (the writer's caller counts them)
    std::uint64_t waits = 0;         // wait records written
    std::uint64_t records = 0;       // all records, the end record included, once written
    std::uint64_t length = 0;        // clock of the last record: the last wait's
    std::uint64_t tempo_changes = 0;
    std::uint32_t lowest_bpm = 0;
    std::uint32_t highest_bpm = 0;
    std::uint64_t notes = 0;             // note ons that sound
    std::int64_t sounding_on[16] = {};   // each channel's count, as the polyphony report counts
    std::uint64_t voices_now = 0;        // notes sounding over all channels
    std::uint64_t voices = 0;            // ... at most
    double largest_gap = 0;              // clocks between a note on's clock and its real time, at most
    // The latest note on of each channel and key, by channel x 128 + key;
    // its clock is kEnded once it has ended. The last place is a spare,
    // written by the records that start or end no note.
    static constexpr std::uint64_t kEnded = UINT64_MAX;
    static constexpr unsigned kSpare = 16 * 128;
    struct Sounding {
        std::uint64_t clock = kEnded;
        std::uint64_t source = 0;
        std::uint32_t tick = 0;
        double real = 0;  // in clocks
    };
    Sounding sounding[kSpare + 1];
    std::uint64_t silent_notes = 0;   // their note on and note off share a clock
    bool keep_every_place = false;    // keep every silent note's place, not only the first few
    std::vector<NotePlace> silent_places;
};

// Measures for a file whose header's division field is `division_field`.
void start_measures(SequenceMeasures& measures, std::uint16_t division_field, bool keep_every_place);

// A set-tempo of `microseconds` at tick `time`, as the file gives it, in
// time order with the records.
void measure_tempo(SequenceMeasures& measures, std::uint32_t time, std::uint32_t microseconds);

// A wait record written up to `clock`.
inline void measure_wait(SequenceMeasures& measures, std::uint64_t clock) {
    ++measures.waits;
    measures.length = clock;
}

void note_silent(SequenceMeasures& measures, const EventRecord& record, const SequenceMeasures::Sounding& note);
void measure_tempo_record(SequenceMeasures& measures, const EventRecord& record);

// A record written at `clock`. Each flag below is 0 or 1; what a note on
// leaves for its note off goes to the note's place, or to the spare for a
// record that starts no note, and a note off's end likewise, the place
// chosen by a mask: the kinds come in no order a branch could foresee.
inline void measure_record(SequenceMeasures& measures, const EventRecord& record, std::uint64_t clock) {
    if (record.kind == kTempo) {  // a few in a file
        measure_tempo_record(measures, record);
        return;
    }
    const unsigned note_on = record.kind == kNoteOn;
    const unsigned sounding = note_on & (record.data2 != 0);
    const unsigned ending = (note_on ^ sounding) | (record.kind == kNoteOff);
    const unsigned channel = record.channel & 0x0F;
    const unsigned place = channel << 7 | (record.data1 & 0x7F);
    measures.notes += sounding;
    // The voices over all channels count each channel's notes from 0 up,
    // as a player's voices would: each channel adds its count, if above 0.
    const std::int64_t before = measures.sounding_on[channel];
    const std::int64_t after = before + sounding - ending;
    measures.sounding_on[channel] = after;
    measures.voices_now += static_cast<std::uint64_t>((after > 0 ? after : 0) - (before > 0 ? before : 0));
    measures.voices = measures.voices > measures.voices_now ? measures.voices : measures.voices_now;
    const double real =
        measures.tempo_clocks + static_cast<double>(record.time - measures.tempo_tick) * measures.clocks_per_tick;
    // A note on's gap, 0 for other records. Clocks stay far below 2^63:
    // taken as signed, they convert in one step.
    double gap = (static_cast<double>(static_cast<std::int64_t>(clock)) - real) * sounding;
    gap = gap < 0 ? -gap : gap;
    measures.largest_gap = measures.largest_gap > gap ? measures.largest_gap : gap;
    SequenceMeasures::Sounding* const places = measures.sounding;
    if ((ending & (places[place].clock == clock)) != 0) note_silent(measures, record, places[place]);
    const unsigned started = (place & -sounding) | (SequenceMeasures::kSpare & (sounding - 1));
    const unsigned ended = (place & -ending) | (SequenceMeasures::kSpare & (ending - 1));
    places[started] = SequenceMeasures::Sounding{clock, measures.source, record.time, real};
    places[ended].clock = SequenceMeasures::kEnded;
}

// The end record: the table is whole.
inline void measure_end(SequenceMeasures& measures) {
    measures.records = measures.event_records + measures.waits + 1;
}

// Real seconds of `clocks`.
inline double clock_seconds(double clocks) { return clocks / 60; }

}  // namespace notebake
