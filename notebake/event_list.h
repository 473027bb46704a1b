// The records of one MIDI file's channel events and tempo changes, held in
// one list: the kind of record the writer takes, and the list that files of
// too many runs to merge are recorded into and sorted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "notebake_status.h"

namespace notebake {

// Kinds of record; the channel message kinds are the upper four bits of
// their MIDI status byte.
enum EventKind : std::uint8_t {
    kNoteOff = 0x80,
    kNoteOn = 0x90,
    kKeyPressure = 0xA0,
    kControlChange = 0xB0,
    kProgramChange = 0xC0,
    kChannelPressure = 0xD0,
    kPitchBend = 0xE0,
    kTempo = 0xF1,
};

struct EventRecord {
    std::uint32_t time;     // ticks since the start of the record's own track
    std::uint8_t channel;   // 0 to 15; 1 for a tempo record
    std::uint8_t kind;      // an EventKind; 0 marks the end of a stream of records
    std::uint8_t data1;     // pitch bend: low byte of the offset; tempo: low byte of bpm
    std::uint8_t data2;     // pitch bend: high byte of the offset; tempo: high byte of bpm
};
static_assert(sizeof(EventRecord) == 8);

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// The list grows in fixed steps of this many records.
inline constexpr std::size_t kEventListStep = 8192;

struct EventList {
    std::unique_ptr<EventRecord[], FreeDeleter> records;
    std::size_t count = 0;
    std::size_t capacity = 0;
};

// Empties the list and allocates its first step: out_of_memory when it
// cannot be had.
[[nodiscard]] NotebakeStatus allocate_event_list(EventList& list);

// Appends one record: out_of_memory when the list cannot grow.
[[nodiscard]] NotebakeStatus append_record(EventList& list, EventRecord record);

// Orders the list by time, keeping records of equal time in recorded order.
// `tracks`, when given, holds a number for each record and is put in the
// same order.
void sort_events(EventList& list, std::vector<std::uint32_t>* tracks = nullptr);

// Frees the records; the list is empty afterwards.
void free_event_list(EventList& list);

}  // namespace notebake
