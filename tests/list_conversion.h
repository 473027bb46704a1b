// A second way to convert a MIDI file, for checking the merge of runs:
// every record is held in a list and put in time order by a plain
// insertion sort of its own, which shares no ordering code with the
// converter.
#pragma once

#include <vector>

#include "notebake.h"

namespace test {

using namespace notebake;

inline NotebakeStatus convert_holding_every_record(SourceReader& file, TextSink& out, TextSink& report) {
    std::uint16_t division = 0;
    TrackWalk walk;
    NotebakeStatus status = read_header(file, out, division, walk);
    if (status != NotebakeStatus::ok) return status;
    EventList list;
    if (allocate_event_list(list) != NotebakeStatus::ok) return NotebakeStatus::out_of_memory;
    status = record_tracks(file, walk, list);
    if (status != NotebakeStatus::ok) return status;

    // Stable: a record moves back only past records of a later time.
    std::vector<EventRecord> records(list.records.get(), list.records.get() + list.count);
    for (std::size_t i = 1; i < records.size(); ++i) {
        EventRecord record = records[i];
        std::size_t j = i;
        for (; j > 0 && records[j - 1].time > record.time; --j) records[j] = records[j - 1];
        records[j] = record;
    }
    Polyphony polyphony;
    std::size_t next = 0;
    status = write_sequence(
        division,
        [&](EventRecord& record, bool& ended) {
            ended = next == records.size();
            if (!ended) record = records[next++];
            return NotebakeStatus::ok;
        },
        polyphony, out);
    if (status != NotebakeStatus::ok) return status;
    finish_sequence(polyphony, out, report);
    return NotebakeStatus::ok;
}

}  // namespace test
