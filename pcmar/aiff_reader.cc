#include "aiff_reader.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"

namespace pcmar {

namespace {

constexpr std::uint64_t kFormHead = 12;
constexpr std::uint64_t kChunkHead = 8;

// A chunk found by the walk: where its payload starts and its stated size.
struct AiffChunk {
    bool found = false;
    std::uint64_t payload = 0;
    std::uint64_t size = 0;
};

struct AiffChunks {
    AiffChunk comm, ssnd, mark, inst;
};

// Walks the chunks from the FORM's head to the end of the file (the FORM's
// own size is not trusted, as writers of streams leave it wrong); each
// chunk's payload is padded to an even size.
PcmarStatus walk_aiff(SourceReader& file, AiffChunks& chunks) {
    for (std::uint64_t pos = kFormHead; pos + kChunkHead <= file.length();) {
        std::uint8_t head[kChunkHead];
        if (!file.copy_bytes(pos, kChunkHead, head)) return PcmarStatus::unreadable;
        AiffChunk chunk{true, pos + kChunkHead, read_be32(head + 4)};
        const ByteView id{head, 4};
        AiffChunk* slot = tag_at(id, 0, "COMM") ? &chunks.comm
                          : tag_at(id, 0, "SSND") ? &chunks.ssnd
                          : tag_at(id, 0, "MARK") ? &chunks.mark
                          : tag_at(id, 0, "INST") ? &chunks.inst
                                                  : nullptr;
        if (slot && !slot->found) *slot = chunk;
        pos = chunk.payload + chunk.size + (chunk.size & 1);
    }
    return PcmarStatus::ok;
}

// Up to `count` bytes of a chunk's payload, zeros past what the chunk and
// the file hold; `length` is how many there are.
PcmarStatus payload_of(SourceReader& file, const AiffChunk& chunk, std::size_t count, std::uint8_t* out,
                       std::uint64_t& length) {
    std::uint64_t present = file.length() > chunk.payload ? file.length() - chunk.payload : 0;
    length = std::min<std::uint64_t>({count, chunk.size, present});
    std::memset(out, 0, count);
    return file.copy_bytes(chunk.payload, static_cast<std::size_t>(length), out) ? PcmarStatus::ok
                                                                                : PcmarStatus::unreadable;
}

// The position of marker `id` in the MARK chunk, if it has one.
PcmarStatus marker_position(SourceReader& file, const AiffChunk& mark, std::uint32_t id, bool& found,
                            std::uint32_t& position) {
    found = false;
    std::uint8_t count_bytes[2];
    std::uint64_t length = 0;
    if (PcmarStatus read = payload_of(file, mark, 2, count_bytes, length); read != PcmarStatus::ok || length < 2)
        return read;
    std::uint32_t markers = read_be16(count_bytes);
    std::uint64_t end = mark.payload + std::min<std::uint64_t>(mark.size, file.length() - mark.payload);
    std::uint64_t pos = mark.payload + 2;
    for (std::uint32_t i = 0; i < markers && pos + 7 <= end; ++i) {
        std::uint8_t head[7];  // id, position, the name's length
        if (!file.copy_bytes(pos, sizeof head, head)) return PcmarStatus::unreadable;
        if (read_be16(head) == id) {
            found = true;
            position = read_be32(head + 2);
            return PcmarStatus::ok;
        }
        // The name is a Pascal string padded to an even size with its length byte.
        std::uint64_t name = 1 + std::uint64_t{head[6]};
        pos += 6 + name + (name & 1);
    }
    return PcmarStatus::ok;
}

// The sustain loop of the INST chunk, between its two markers: the start,
// and the last frame played (the end marker stands after it).
PcmarStatus sustain_loop(SourceReader& file, const AiffChunks& chunks, WaveInfo& info) {
    if (!chunks.inst.found || !chunks.mark.found) return PcmarStatus::ok;
    std::uint8_t inst[20];
    std::uint64_t length = 0;
    if (PcmarStatus read = payload_of(file, chunks.inst, sizeof inst, inst, length); read != PcmarStatus::ok)
        return read;
    constexpr std::uint64_t kSustainLoop = 8;  // play mode, begin marker, end marker
    if (length < kSustainLoop + 6 || read_be16(inst + kSustainLoop) == 0) return PcmarStatus::ok;
    bool has_begin = false, has_end = false;
    std::uint32_t begin = 0, end = 0;
    PcmarStatus found = marker_position(file, chunks.mark, read_be16(inst + kSustainLoop + 2), has_begin, begin);
    if (found == PcmarStatus::ok) found = marker_position(file, chunks.mark, read_be16(inst + kSustainLoop + 4), has_end, end);
    if (found != PcmarStatus::ok || !has_begin || !has_end || end <= begin) return found;
    info.has_loop = true;
    info.loop_start = begin;
    info.has_loop_end = true;
    info.loop_end = end - 1;
    return PcmarStatus::ok;
}

bool tag_is(const std::uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

}  // namespace

bool is_aiff(SourceReader& file) {
    std::uint8_t head[kFormHead];
    if (file.length() < kFormHead || !file.copy_bytes(0, kFormHead, head)) return false;
    return tag_is(head, "FORM") && (tag_is(head + 8, "AIFF") || tag_is(head + 8, "AIFC"));
}

std::uint32_t extended_rate(const std::uint8_t* p) {
    int exponent = static_cast<int>(read_be16(p) & 0x7FFF) - 16383;
    std::uint64_t mantissa = std::uint64_t{read_be32(p + 2)} << 32 | read_be32(p + 6);
    if ((p[0] & 0x80) || exponent < 0) return 0;       // negative, or below 1
    if (exponent > 31) return UINT32_MAX;               // beyond any rate (or not finite)
    return static_cast<std::uint32_t>(mantissa >> (63 - exponent));
}

PcmarStatus read_aiff(SourceReader& file, WaveInfo& info) {
    std::uint8_t form[kFormHead];
    if (!file.copy_bytes(0, kFormHead, form)) return PcmarStatus::unreadable;
    const bool aifc = tag_is(form + 8, "AIFC");
    AiffChunks chunks;
    if (PcmarStatus walked = walk_aiff(file, chunks); walked != PcmarStatus::ok) return walked;
    if (!chunks.comm.found) return PcmarStatus::no_fmt;
    std::uint8_t comm[22];
    std::uint64_t length = 0;
    if (PcmarStatus read = payload_of(file, chunks.comm, sizeof comm, comm, length); read != PcmarStatus::ok)
        return read;
    if (length < (aifc ? 22u : 18u)) return PcmarStatus::unexpected_end;
    info.channels = static_cast<std::uint16_t>(read_be16(comm));
    std::uint32_t frames = read_be32(comm + 2);
    std::uint32_t sample_size = read_be16(comm + 6);
    info.input_rate = extended_rate(comm + 8);
    info.is_aiff = true;
    info.big_endian = true;
    info.signed_bytes = true;
    if (aifc) {
        std::memcpy(info.compression, comm + 18, 4);
        const std::uint8_t* type = comm + 18;
        if (tag_is(type, "sowt")) {
            info.big_endian = false;
        } else if (tag_is(type, "fl32") || tag_is(type, "FL32")) {
            info.is_float = true;
            sample_size = 32;
        } else if (tag_is(type, "fl64") || tag_is(type, "FL64")) {
            info.is_float = true;
            sample_size = 64;
        } else if (!tag_is(type, "NONE") && !tag_is(type, "twos")) {
            return PcmarStatus::compressed;
        }
    }
    // Samples of fewer bits than their bytes are stored high in them, so
    // they read as samples of the whole bytes.
    info.bits = static_cast<std::uint16_t>((sample_size + 7) / 8 * 8);
    if (info.is_float ? info.bits != 32 && info.bits != 64 : info.bits < 8 || info.bits > 32)
        return PcmarStatus::unsupported_bits;
    if (!chunks.ssnd.found) return PcmarStatus::no_data;
    std::uint8_t ssnd[8];  // offset, block size
    if (PcmarStatus read = payload_of(file, chunks.ssnd, sizeof ssnd, ssnd, length); read != PcmarStatus::ok)
        return read;
    if (length < sizeof ssnd) return PcmarStatus::unexpected_end;
    // As many frames as the file holds, from the chunk's and the header's;
    // an offset past them leaves none.
    std::uint64_t chunk_end = chunks.ssnd.payload + chunks.ssnd.size;
    std::uint64_t end = std::min(chunk_end, file.length());
    info.data_offset = std::min(chunks.ssnd.payload + 8 + std::uint64_t{read_be32(ssnd)}, end);
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    info.data_size = frame_bytes * frames;
    std::uint64_t present = end > info.data_offset ? end - info.data_offset : 0;
    if (info.data_size > present) {
        info.data_size = present;
        info.data_clamped = true;
    }
    return sustain_loop(file, chunks, info);
}

}  // namespace pcmar
