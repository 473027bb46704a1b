// Exact timing (--exact-timing): every record at the clock nearest its real
// time, and no note lost to the grid.
//
// Real time follows each set-tempo as the file states it, in microseconds
// per quarter note, from the tick it stands at; a time-code division counts
// frames per second (29 meaning 29.97) times ticks per frame, and ignores
// set-tempo. Times are kept as whole clocks and an exact remainder in
// integers, so nothing drifts and every build gives the same clocks.
//
// A note whose note off comes at a later tick than its note on, but in the
// same clock, would never sound: its note off moves one clock later, ahead
// of that clock's other records. A gap longer than a wait record holds is
// written as several waits. Everything else is as the table's timing
// writes it: the same records in the same order, tempo records carrying the
// integer beats per minute.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "event_list.h"
#include "notebake_status.h"
#include "real_clock.h"
#include "sequence_measures.h"
#include "sequence_writer.h"
#include "text_sink.h"

namespace notebake {

struct ExactTiming {
    RealClock real;
    std::uint64_t last = 0;       // the clock up to which waits have been written
    std::uint64_t clock = 0;      // of the record before
    // The latest note on of each channel and key: its tick and clock.
    struct Sounding {
        bool on = false;
        std::uint32_t time = 0;
        std::uint64_t clock = 0;
    };
    Sounding notes[16][128];
    // Note offs held back to the clock after `clock`.
    std::vector<EventRecord> held;
    SequenceMeasures* measures = nullptr;  // told of every record and wait written, when set
};

// Timing for a file whose header's division field is `division_field`.
void start_exact_timing(ExactTiming& timing, std::uint16_t division_field, SequenceMeasures* measures = nullptr);

// Writes one record in time order, as write_event does, at its exact clock.
void write_event_exact(ExactTiming& timing, const EventRecord& record, Polyphony& polyphony, TextSink& out);

// Writes the note offs still held back, a clock after the last record.
void finish_exact_timing(ExactTiming& timing, Polyphony& polyphony, TextSink& out);

// write_sequence with exact timing. Kept out of line, so that the table's
// timing, beside it in the same caller, is compiled as it is alone.
template <typename NextRecord>
[[nodiscard, gnu::noinline]] NotebakeStatus write_sequence_exact(std::uint16_t division_field, NextRecord&& next_record,
                                                  Polyphony& polyphony, TextSink& out,
                                                  SequenceMeasures* measures = nullptr) {
    auto timing = std::make_unique<ExactTiming>();
    start_exact_timing(*timing, division_field, measures);
    EventRecord record{};
    bool ended = false;
    for (;;) {
        NotebakeStatus status = next_record(record, ended);
        if (status != NotebakeStatus::ok) return status;
        if (ended) break;
        write_event_exact(*timing, record, polyphony, out);
    }
    finish_exact_timing(*timing, polyphony, out);
    return NotebakeStatus::ok;
}

}  // namespace notebake
