// Reading a Standard MIDI File: header checks, the three header comment
// lines of the output, and every track's events, decoded one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "event_list.h"
#include "notebake_status.h"
#include "options.h"
#include "source_file.h"
#include "text_sink.h"

namespace notebake {

// Where a walk through the track chunks stands. A copy is a point from
// which the same events can be decoded again, as the walk itself would.
// Events the table has no record for, counted by kind as a walk decodes
// them: system exclusive messages, meta events other than set-tempo, and
// the controllers the recording rules take in (parameter selects and data
// entry, counted by the walks that apply the rules).
struct SkippedEvents {
    std::uint64_t system_exclusive = 0;
    std::uint64_t meta = 0;
    std::uint64_t controls = 0;
};

struct TrackWalk {
    std::uint64_t pos = 0;          // next delta time, or the next chunk's head
    std::uint32_t consumed = 0;     // bytes of the current chunk's events decoded
    std::int32_t chunk_length = 0;  // of the current chunk; compared signed unless `whole_length`
    bool whole_length = false;      // lenient reading of a chunk of 2 GiB or more that the file holds
    std::uint32_t track_time = 0;
    std::uint32_t tracks_left = 0;  // track chunks announced and not begun yet
    Reading reading = Reading::strict;
    // The last channel status byte (0x80 to 0xEF) read in this file, or 0
    // before the first. It carries over from one track to the next.
    std::uint8_t running_status = 0;
    // A tempo change carries its microseconds per quarter note (high byte in
    // the channel field, then data1, data2) for exact timing, instead of the
    // beats per minute of the table.
    bool tempo_in_microseconds = false;
    std::uint32_t chunks_begun = 0;  // track chunks begun: the current one is number chunks_begun (from 1)
    SkippedEvents skipped;
};

// Beats per minute of a set-tempo value in microseconds per quarter note,
// as the table's tempo records give them: 60 / (tempo x 0.000001) in
// doubles, truncated, which for every tempo from 1 up equals 60000000 /
// tempo. A tempo of 0 gives 0.
std::uint32_t tempo_to_bpm(std::uint32_t microseconds);

// The tempo record the table takes for a set-tempo of `microseconds` at
// `time`: channel 1, the beats per minute low byte first.
EventRecord tempo_record(std::uint32_t time, std::uint32_t microseconds);

// The microseconds per quarter note a tempo change read with
// tempo_in_microseconds carries.
inline std::uint32_t tempo_microseconds(const EventRecord& tempo) {
    return std::uint32_t{tempo.channel} << 16 | std::uint32_t{tempo.data2} << 8 | tempo.data1;
}

// The header's division field as the file holds it, top bit and all (0 when
// the file is too short to hold it).
std::uint16_t division_field(SourceReader& file);

// The header's format field, as it stands; 0 for a file too short.
std::uint16_t format_field(SourceReader& file);

struct VarLen {
    std::uint32_t value = 0;  // bits shifted out at the top are lost
    std::uint64_t size = 0;   // bytes the quantity took
};

// Decodes the variable-length quantity at `pos`: track_truncated when it
// runs past the end of the file, unreadable when the file cannot be read.
[[nodiscard]] NotebakeStatus read_var_len(SourceReader& file, std::uint64_t pos, VarLen& out);

// What decoding one event gave besides its status.
struct DecodedEvent {
    std::uint64_t length = 0;  // bytes from the status byte to the next delta time
    bool has_event = false;    // a channel message or a tempo change was decoded
};

// Decodes the event whose status byte (or, under running status, first data
// byte) `status` lies at `pos`, at `track_time`. A channel message takes its
// channel from its status byte and goes into `event` as read, before the
// recording rules; so does a tempo change, as kind kTempo on channel 1.
[[nodiscard]] NotebakeStatus dispatch_event(SourceReader& file, std::uint8_t status, std::uint64_t pos,
                                            TrackWalk& walk, EventRecord& event, DecodedEvent& decoded);

// Checks the header and writes the header comment lines to `out`; gives
// the division (ticks per quarter note, top bit cleared), and `walk` then
// stands before the first track chunk. With lenient reading the walk skips
// chunks that are no track, and a file that ends before all the tracks
// its header announces ends the walk with those tracks left (tracks_left).
[[nodiscard]] NotebakeStatus read_header(SourceReader& file, TextSink& out, std::uint16_t& division,
                                         TrackWalk& walk, Reading reading = Reading::strict);

// Decodes events from where `walk` stands up to the next channel message or
// tempo change, into `event`; `has_event` is false when the walk has ended
// after the last track instead. Returns what failed, if anything did.
[[nodiscard]] NotebakeStatus next_event(SourceReader& file, TrackWalk& walk, EventRecord& event, bool& has_event);

// Decodes up to `capacity` events, as that many calls of next_event would,
// and sets `count` to how many. The events of one call all come from one
// track chunk: fewer come when the chunk ends, none once the walk has ended.
[[nodiscard]] NotebakeStatus next_events(SourceReader& file, TrackWalk& walk, EventRecord* events,
                                         std::size_t capacity, std::size_t& count);

// Records the events of every track from `walk` on into `events`, through
// the recording rules; `walk` is left where the walk ended. With `tracks`,
// each record's track chunk number (from 1) is appended there too.
[[nodiscard]] NotebakeStatus record_tracks(SourceReader& file, TrackWalk& walk, EventList& events,
                                           std::vector<std::uint32_t>* tracks = nullptr);

// When `file` is a RIFF "RMID" file, makes `smf` a reader of the Standard
// MIDI File that its "data" chunk holds (no copy: `file` must outlive it)
// and sets `wrapped`; for any other file `wrapped` is false.
[[nodiscard]] NotebakeStatus unwrap_rmid(SourceReader& file, SourceReader& smf, bool& wrapped);

}  // namespace notebake
