// The rules that rewrite a file's events for the target's player as they
// are recorded: pitch-bend range registration, velocity and volume scaling,
// one controller renumbered, pitch bend turned into a signed pitch offset.
// They must see the events in file order, whatever order they are written in.
#pragma once

#include <cstdint>

#include "event_list.h"

namespace notebake {

// Per-channel state that controllers set and later pitch bends read.
struct ChannelControls {
    std::int32_t bend_range = 2;  // semitones of full pitch-bend deflection
    std::int32_t rpn_lsb = 0;     // last value of controller 100
    std::int32_t rpn_msb = 0;     // last value of controller 101
};

using ChannelSet = ChannelControls[16];

// Controllers that the recording rules treat specially.
inline constexpr int kDataEntry = 6;
inline constexpr int kVolume = 7;
inline constexpr int kRpnLsb = 100;
inline constexpr int kRpnMsb = 101;
inline constexpr int kPlayerRenumbered = 111;
inline constexpr int kPlayerNumber = 56;

// The part of the rules that sets the channel controls: the parameter
// selects 100 and 101 and data entry 6. Returns false for those, which make
// no record; true for every event that makes one.
inline bool update_controls(ChannelSet& channels, int channel, int kind, int data1, int data2) {
    if (kind != kControlChange || (data1 != kDataEntry && data1 != kRpnLsb && data1 != kRpnMsb)) return true;
    ChannelControls& controls = channels[channel & 0x0F];
    if (data1 == kRpnLsb) {
        controls.rpn_lsb = data2;
    } else if (data1 == kRpnMsb) {
        controls.rpn_msb = data2;
    } else if (controls.rpn_lsb == 0 && controls.rpn_msb == 0) {
        // Only registered parameter 0/0, the pitch-bend range, is kept.
        controls.bend_range = data2;
    }
    return false;
}

// Scales a 7-bit level so that full scale 127 becomes 128 (0 to 126 stay).
inline int scale_level(int value) { return value * 128 / 127; }

// A pitch bend in 1/256 semitone: full deflection equals the bend range.
inline std::int16_t pitch_offset(int data1, int data2, std::int32_t bend_range) {
    std::int32_t bend = (data2 - 64) * 128 + data1;
    // Division by 32 rounding toward minus infinity; >> on a negative value
    // is an arithmetic shift in C++20.
    std::int32_t scaled = (bend * bend_range) >> 5;
    return static_cast<std::int16_t>(scaled);
}

// The record an event makes, rewritten with the channel controls in force:
// velocity and volume scaled, controller 111 renumbered, a pitch bend
// turned into a pitch offset.
inline EventRecord make_record(const ChannelSet& channels, std::uint32_t time, int channel, int kind, int data1,
                               int data2) {
    // Every rule is worked out and the one for the kind picked, with no
    // branch on the kind: the events of a file come in no foreseeable order.
    bool note_on = kind == kNoteOn;
    bool control = kind == kControlChange;
    bool bend = kind == kPitchBend;
    int scaled = scale_level(data2);
    auto offset = static_cast<std::uint16_t>(pitch_offset(data1, data2, channels[channel & 0x0F].bend_range));
    // Tested before the cut to 8 bits: only velocity 0 ends a note here.
    int new_kind = note_on && scaled == 0 ? kNoteOff : kind;
    int new_data1 = control && data1 == kPlayerRenumbered ? kPlayerNumber : data1;
    int new_data2 = note_on || (control && data1 == kVolume) ? scaled : data2;
    new_data1 = bend ? offset & 0xFF : new_data1;
    new_data2 = bend ? offset >> 8 : new_data2;
    return EventRecord{time, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(new_kind),
                       static_cast<std::uint8_t>(new_data1), static_cast<std::uint8_t>(new_data2)};
}

// Applies the rules to one decoded event (a record as the reader decoded
// it, kind being the status byte's upper four bits or kTempo), reading and
// setting the controls in `channels`. Returns false when the event only
// sets controls; else true with the record it makes in `record`.
inline bool apply_recording_rules(ChannelSet& channels, const EventRecord& event, EventRecord& record) {
    if (!update_controls(channels, event.channel, event.kind, event.data1, event.data2)) return false;
    record = make_record(channels, event.time, event.channel, event.kind, event.data1, event.data2);
    return true;
}

// Applies the rules to one decoded event and appends the record it makes,
// if any, to `list`: out_of_memory when the list cannot grow.
[[nodiscard]] inline NotebakeStatus record_event(EventList& list, ChannelSet& channels, const EventRecord& event) {
    EventRecord record;
    if (!apply_recording_rules(channels, event, record)) return NotebakeStatus::ok;
    return append_record(list, record);
}

}  // namespace notebake
