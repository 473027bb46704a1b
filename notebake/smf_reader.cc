#include "smf_reader.h"

#include "byte_order.h"
#include "recording_rules.h"
#include "riff.h"

#include <algorithm>
#include <bit>

namespace notebake {

namespace {

constexpr std::uint64_t kHeaderSize = 14;
constexpr std::uint64_t kChunkHeadSize = 8;
constexpr std::uint8_t kMeta = 0xFF;
constexpr std::uint8_t kSetTempo = 0x51;

// Bytes that always hold a channel message with a delta time of up to four
// bytes; events with fewer bytes left in the file take the careful path.
constexpr std::size_t kQuickEventBytes = 8;

// Why the `count` bytes at `pos` could not be had: they lie past the end of
// the file, or inside it, where only a failed read keeps them back.
NotebakeStatus missing(const SourceReader& file, std::uint64_t pos, std::size_t count) {
    return file.holds(pos, count) ? NotebakeStatus::unreadable : NotebakeStatus::track_truncated;
}

// Data bytes that follow a channel status byte, by its upper four bits.
int data_byte_count(std::uint8_t status) {
    std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

EventRecord channel_event(std::uint32_t time, std::uint8_t status, const std::uint8_t* data, int data_bytes) {
    return EventRecord{time, static_cast<std::uint8_t>(status & 0x0F), static_cast<std::uint8_t>(status & 0xF0),
                       data[0], data_bytes == 2 ? data[1] : std::uint8_t{0}};
}

// A channel message whose data bytes start at `data_pos`.
NotebakeStatus channel_message(SourceReader& file, std::uint8_t status, std::uint64_t data_pos, std::uint32_t time,
                               EventRecord& event, DecodedEvent& decoded) {
    int data_bytes = data_byte_count(status);
    const std::uint8_t* data = file.file_bytes(data_pos, static_cast<std::size_t>(data_bytes));
    if (!data) return missing(file, data_pos, static_cast<std::size_t>(data_bytes));
    event = channel_event(time, status, data, data_bytes);
    decoded = {static_cast<std::uint64_t>(data_bytes), true};
    return NotebakeStatus::ok;
}

// Skips a length-prefixed payload whose length starts at `pos`; `length`
// becomes the bytes from `pos` to the end of the payload.
NotebakeStatus skip_payload(SourceReader& file, std::uint64_t pos, VarLen& size, std::uint64_t& length) {
    NotebakeStatus read = read_var_len(file, pos, size);
    if (read != NotebakeStatus::ok) return read;
    if (pos + size.size + size.value > file.length()) return NotebakeStatus::track_truncated;
    length = size.size + size.value;
    return NotebakeStatus::ok;
}

NotebakeStatus meta_event(SourceReader& file, std::uint64_t pos, TrackWalk& walk, EventRecord& event,
                          DecodedEvent& decoded) {
    const std::uint32_t time = walk.track_time;
    const std::uint8_t* type_byte = file.file_bytes(pos + 1, 1);
    if (!type_byte) return missing(file, pos + 1, 1);
    std::uint8_t type = *type_byte;
    VarLen size;
    std::uint64_t payload = 0;
    NotebakeStatus status = skip_payload(file, pos + 2, size, payload);
    if (status != NotebakeStatus::ok) return status;
    decoded = {2 + payload, type == kSetTempo};
    if (type != kSetTempo) {
        ++walk.skipped.meta;
        return NotebakeStatus::ok;
    }
    // The tempo is the three bytes after the length, whatever the length says.
    const std::uint8_t* tempo = file.file_bytes(pos + 2 + size.size, 3);
    if (!tempo) return missing(file, pos + 2 + size.size, 3);
    if (walk.tempo_in_microseconds) {
        event = EventRecord{time, tempo[0], kTempo, tempo[2], tempo[1]};
        return NotebakeStatus::ok;
    }
    event = tempo_record(time, read_be16(tempo) << 8 | tempo[2]);
    return NotebakeStatus::ok;
}

// True while the chunk has events left to decode. The count and the
// length are compared as signed 32-bit numbers, so a chunk of 2 GiB or
// more reads no events, unless lenient reading found it whole in the file.
inline bool chunk_has_more(std::uint32_t consumed, std::int32_t length, bool whole_length) {
    if (whole_length) return consumed < static_cast<std::uint32_t>(length);
    return static_cast<std::int32_t>(consumed) < length;
}

// Starts the track chunk whose head lies at walk.pos; `begun` is false when
// there is none to begin. Lenient reading skips chunks of other kinds, and
// takes the end of the file where a chunk head should be as the end of the
// tracks (see tracks_left).
NotebakeStatus begin_chunk(SourceReader& file, TrackWalk& walk, bool& begun) {
    begun = false;
    std::uint8_t head[kChunkHeadSize];
    for (;;) {
        if (walk.reading == Reading::lenient && walk.pos + kChunkHeadSize > file.length()) return NotebakeStatus::ok;
        if (!file.copy_bytes(walk.pos, kChunkHeadSize, head)) return NotebakeStatus::unreadable;
        if (tag_at(ByteView{head, kChunkHeadSize}, 0, "MTrk")) break;
        if (walk.reading != Reading::lenient) return NotebakeStatus::track_illegal;
        walk.pos += kChunkHeadSize + std::uint64_t{read_be32(head + 4)};
    }
    if (walk.pos + kChunkHeadSize > file.length()) return NotebakeStatus::track_truncated;
    walk.chunk_length = static_cast<std::int32_t>(read_be32(head + 4));
    // Only a chunk that is there can be read as long as it says: a length
    // that runs past the end is read as the plain reading reads it.
    walk.whole_length = walk.reading == Reading::lenient && walk.chunk_length < 0 &&
                        walk.pos + kChunkHeadSize + read_be32(head + 4) <= file.length();
    walk.pos += kChunkHeadSize;
    walk.consumed = 0;
    walk.track_time = 0;
    --walk.tracks_left;
    ++walk.chunks_begun;
    begun = true;
    return NotebakeStatus::ok;
}

// Decodes, straight from the window, the plain events from walk.pos on:
// channel messages with a delta time of up to four bytes whose bytes all lie
// in the file and the window. Stops before anything else (a meta or system
// event, the end of the chunk or of the window, a data byte with no
// running status), which the careful path then takes. Returns the count.
std::size_t quick_channel_events(SourceReader& file, TrackWalk& walk, EventRecord* events, std::size_t capacity) {
    if (walk.pos > file.length() || file.length() - walk.pos < kQuickEventBytes) return 0;
    std::span<const std::uint8_t> bytes = file.bytes_from(walk.pos, kQuickEventBytes);
    if (bytes.empty()) return 0;
    const std::uint8_t* const begin = bytes.data();
    const std::uint8_t* p = begin;
    // The last place where kQuickEventBytes bytes of the file still follow.
    const std::uint8_t* const last =
        begin + (std::min<std::uint64_t>(bytes.size(), file.length() - walk.pos) - kQuickEventBytes);
    std::uint32_t consumed = walk.consumed;
    std::uint32_t time = walk.track_time;
    std::uint8_t running = walk.running_status;
    std::size_t count = 0;
    const std::int32_t chunk_length = walk.chunk_length;
    const bool whole_length = walk.whole_length;
    while (count < capacity && p <= last && chunk_has_more(consumed, chunk_length, whole_length)) {
        // The event's first eight bytes, the first in the low byte: every
        // part of the event is shifted out of this one load, which keeps
        // the steps from one event to the next few.
        std::uint64_t word = 0;
        for (std::size_t i = 0; i < kQuickEventBytes; ++i) word |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        // The delta time, decoded without a branch on its length, which
        // varies from event to event. The first byte with its top bit clear
        // ends it: `ends` marks the clear top bits of the first four bytes,
        // and the lowest mark gives the length n (1 to 4). `all_four` reads
        // the four bytes as if the quantity were four bytes long, byte i
        // (from 0) in bits 7 x (3 - i) and up. An n-byte quantity wants
        // byte i in bits 7 x (n - 1 - i) and up, which is 7 x (4 - n) bits
        // lower; that shift also drops the bytes after the quantity, which
        // sit wholly in the low 7 x (4 - n) bits. Four bytes make at most 28
        // bits, so nothing is lost at the top, just as in read_var_len.
        auto ends = static_cast<std::uint32_t>(~word & 0x80808080u);
        if (ends == 0) break;  // five bytes or more: the careful path
        auto delta_bytes = static_cast<unsigned>(std::countr_zero(ends) / 8 + 1);
        auto all_four = static_cast<std::uint32_t>((word & 0x7F) << 21 | (word >> 8 & 0x7F) << 14 |
                                                   (word >> 16 & 0x7F) << 7 | (word >> 24 & 0x7F));
        std::uint32_t delta = all_four >> (7 * (4 - delta_bytes));

        auto byte = static_cast<std::uint8_t>(word >> (8 * delta_bytes));
        bool has_status = byte >= 0x80;
        std::uint8_t status = has_status ? byte : running;
        // A system or meta event, or a data byte with no running status.
        if (status < 0x80 || status >= 0xF0) break;
        running = status;
        unsigned data_at = delta_bytes + (has_status ? 1 : 0);
        auto data_bytes = static_cast<unsigned>(data_byte_count(status));
        auto data = static_cast<std::uint16_t>(word >> (8 * data_at));
        time += delta;
        events[count++] = EventRecord{time, static_cast<std::uint8_t>(status & 0x0F),
                                      static_cast<std::uint8_t>(status & 0xF0), static_cast<std::uint8_t>(data),
                                      static_cast<std::uint8_t>(data_bytes == 2 ? data >> 8 : 0)};
        unsigned length = data_at + data_bytes;
        p += length;
        consumed += length;
    }
    walk.pos += static_cast<std::uint64_t>(p - begin);
    walk.consumed = consumed;
    walk.track_time = time;
    walk.running_status = running;
    return count;
}

}  // namespace

std::uint32_t tempo_to_bpm(std::uint32_t microseconds) {
    // 1 / 0 is infinite, whose conversion to an integer is undefined.
    if (microseconds == 0) return 0;
    double seconds = static_cast<double>(microseconds) * 0.000001;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(60.0 / seconds));
}

EventRecord tempo_record(std::uint32_t time, std::uint32_t microseconds) {
    std::uint32_t bpm = tempo_to_bpm(microseconds);
    return EventRecord{time, 1, kTempo, static_cast<std::uint8_t>(bpm & 0xFF), static_cast<std::uint8_t>((bpm >> 8) & 0xFF)};
}

namespace {

std::uint16_t header_field(SourceReader& file, std::uint64_t offset) {
    std::uint8_t bytes[2] = {};
    if (file.length() < kHeaderSize || !file.copy_bytes(offset, 2, bytes)) return 0;
    return static_cast<std::uint16_t>(read_be16(bytes));
}

}  // namespace

std::uint16_t division_field(SourceReader& file) { return header_field(file, 12); }

std::uint16_t format_field(SourceReader& file) { return header_field(file, 8); }

NotebakeStatus read_var_len(SourceReader& file, std::uint64_t pos, VarLen& out) {
    out = VarLen{};
    // No limit on the number of bytes: the end of the file bounds the loop.
    for (;;) {
        const std::uint8_t* next = file.file_bytes(pos + out.size, 1);
        if (!next) return missing(file, pos + out.size, 1);
        std::uint8_t byte = *next;
        ++out.size;
        out.value = out.value << 7 | (byte & 0x7F);
        if (!(byte & 0x80)) return NotebakeStatus::ok;
    }
}

NotebakeStatus dispatch_event(SourceReader& file, std::uint8_t status, std::uint64_t pos, TrackWalk& walk,
                              EventRecord& event, DecodedEvent& decoded) {
    decoded = DecodedEvent{};
    if (status == kMeta) return meta_event(file, pos, walk, event, decoded);
    if (status >= 0xF0) {
        // System exclusive and the other system bytes: a length, then skip.
        VarLen size;
        std::uint64_t payload = 0;
        NotebakeStatus result = skip_payload(file, pos + 1, size, payload);
        decoded.length = 1 + payload;
        ++walk.skipped.system_exclusive;
        return result;
    }
    if (status < 0x80) {
        // A data byte: the message continues under the running status, as if
        // that status byte stood just before this one.
        if (walk.running_status == 0) return NotebakeStatus::running_status_illegal;
        return channel_message(file, walk.running_status, pos, walk.track_time, event, decoded);
    }
    walk.running_status = status;
    NotebakeStatus result = channel_message(file, status, pos + 1, walk.track_time, event, decoded);
    decoded.length += 1;
    return result;
}

namespace {

// next_event; with `within_chunk`, the end of the current chunk ends the
// walk for now instead of beginning the next chunk.
NotebakeStatus decode_next(SourceReader& file, TrackWalk& walk, EventRecord& event, bool& has_event,
                           bool within_chunk) {
    has_event = false;
    for (;;) {
        // Every event lies inside the file, so `consumed` cannot wrap. The
        // next chunk starts right after the last event decoded.
        while (!chunk_has_more(walk.consumed, walk.chunk_length, walk.whole_length)) {
            if (within_chunk || walk.tracks_left == 0) return NotebakeStatus::ok;
            bool begun = false;
            NotebakeStatus status = begin_chunk(file, walk, begun);
            if (status != NotebakeStatus::ok || !begun) return status;
        }
        if (quick_channel_events(file, walk, &event, 1) == 1) {
            has_event = true;
            return NotebakeStatus::ok;
        }

        VarLen delta;
        NotebakeStatus read = read_var_len(file, walk.pos, delta);
        if (read != NotebakeStatus::ok) return read;
        walk.track_time += delta.value;
        std::uint64_t status_pos = walk.pos + delta.size;
        const std::uint8_t* status = file.file_bytes(status_pos, 1);
        if (!status) return missing(file, status_pos, 1);
        DecodedEvent decoded;
        NotebakeStatus dispatched = dispatch_event(file, *status, status_pos, walk, event, decoded);
        if (dispatched != NotebakeStatus::ok) return dispatched;
        walk.pos = status_pos + decoded.length;
        walk.consumed += static_cast<std::uint32_t>(delta.size + decoded.length);
        if (decoded.has_event) {
            has_event = true;
            return NotebakeStatus::ok;
        }
    }
}

}  // namespace

NotebakeStatus next_event(SourceReader& file, TrackWalk& walk, EventRecord& event, bool& has_event) {
    return decode_next(file, walk, event, has_event, false);
}

NotebakeStatus next_events(SourceReader& file, TrackWalk& walk, EventRecord* events, std::size_t capacity,
                           std::size_t& count) {
    count = 0;
    while (count < capacity) {
        count += quick_channel_events(file, walk, events + count, capacity - count);
        if (count == capacity) break;
        // The events of one call come from one track chunk.
        bool has_event = false;
        NotebakeStatus status = decode_next(file, walk, events[count], has_event, count != 0);
        if (status != NotebakeStatus::ok) return status;
        if (!has_event) break;
        ++count;
    }
    return NotebakeStatus::ok;
}

NotebakeStatus read_header(SourceReader& file, TextSink& out, std::uint16_t& division, TrackWalk& walk,
                           Reading reading) {
    std::uint8_t header[kHeaderSize];
    // Copied with zeros past the end of the file: the checks look at the
    // file through that view, so a short file fails the first check that
    // its bytes do not meet.
    if (!file.copy_bytes(0, kHeaderSize, header)) return NotebakeStatus::unreadable;
    if (!tag_at(ByteView{header, kHeaderSize}, 0, "MThd")) return NotebakeStatus::header_illegal;
    if (read_be32(header + 4) != 6) return NotebakeStatus::header_length_illegal;
    if (file.length() < kHeaderSize) return NotebakeStatus::header_truncated;

    std::uint32_t format = read_be16(header + 8);
    std::uint32_t tracks = read_be16(header + 10);
    division = static_cast<std::uint16_t>(read_be16(header + 12) & 0x7FFF);
    sink_write(out, "\t@ SMF Format : ");
    sink_write_int(out, format);
    sink_write(out, "\n\t@ Max Tracks : ");
    sink_write_int(out, tracks);
    sink_write(out, "\n\t@ CPQN       : ");
    sink_write_int(out, division);
    sink_write(out, "\n");

    walk = TrackWalk{};
    walk.pos = kHeaderSize;
    walk.tracks_left = tracks;
    walk.reading = reading;
    return NotebakeStatus::ok;
}

NotebakeStatus record_tracks(SourceReader& file, TrackWalk& walk, EventList& events,
                             std::vector<std::uint32_t>* tracks) {
    ChannelSet channels;
    EventRecord event;
    for (;;) {
        bool has_event = false;
        NotebakeStatus status = next_event(file, walk, event, has_event);
        if (status != NotebakeStatus::ok || !has_event) return status;
        std::size_t before = events.count;
        status = record_event(events, channels, event);
        if (status != NotebakeStatus::ok) return status;
        if (events.count == before) ++walk.skipped.controls;
        else if (tracks) tracks->push_back(walk.chunks_begun);
    }
}

NotebakeStatus unwrap_rmid(SourceReader& file, SourceReader& smf, bool& wrapped) {
    wrapped = false;
    std::uint8_t riff[12];
    if (!file.copy_bytes(0, sizeof riff, riff)) return NotebakeStatus::unreadable;
    if (!tag_at(ByteView{riff, sizeof riff}, 0, "RIFF") || !tag_at(ByteView{riff, sizeof riff}, 8, "RMID"))
        return NotebakeStatus::ok;
    bool walked = walk_riff_chunks(file, sizeof riff, [&](const RiffChunk& chunk) {
        if (!chunk_is(chunk, "data")) return RiffStep::next;
        // A data chunk cut short keeps the bytes it has.
        smf = file.part(chunk.payload, chunk.size);
        wrapped = true;
        return RiffStep::stop;
    });
    return walked ? NotebakeStatus::ok : NotebakeStatus::unreadable;
}

}  // namespace notebake
