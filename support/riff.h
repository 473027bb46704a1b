// Walking the chunks of a RIFF file (WAV, RF64, RMID): each chunk is an id
// of four characters, a little-endian 32-bit size and that many bytes of
// payload, followed by a pad byte when the size is odd.
#pragma once

#include <cstdint>

#include "byte_order.h"
#include "source_file.h"

inline constexpr std::uint64_t kRiffChunkHead = 8;

struct RiffChunk {
    std::uint8_t id[5] = {};    // its four characters, and a 0
    std::uint32_t stated = 0;   // the size its head states
    std::uint64_t payload = 0;  // where its payload starts
    std::uint64_t size = 0;     // its payload's size: the stated one, unless the visitor corrects it
};

inline bool chunk_is(const RiffChunk& chunk, const char (&id)[5]) { return tag_at(ByteView{chunk.id, 4}, 0, id); }

// True when the eight bytes at `pos` can be a chunk's head: four printable
// characters, as every chunk id is (sample data rarely is). `readable`
// turns false when the file could not be read.
inline bool chunk_head_at(SourceReader& file, std::uint64_t pos, bool& readable) {
    readable = true;
    if (pos + kRiffChunkHead > file.length()) return false;
    std::uint8_t id[4];
    if (!file.copy_bytes(pos, sizeof id, id)) {
        readable = false;
        return false;
    }
    for (std::uint8_t c : id)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

enum class RiffStep { next, stop };

// Hands every chunk whose head lies in the file, from `pos` on, to
// `visit(RiffChunk&)`, which returns whether to go on; it may correct the
// chunk's size first. Sizes are 64-bit sums, so no size can wrap the walk
// back into the file, and every step moves forward. Some writers leave out
// the pad byte after a chunk of odd size: where no pad byte (a 0, which no
// chunk id starts with) but a chunk head follows the payload, the next
// chunk starts there. False when the file could not be read.
template <typename Visit>
[[nodiscard]] bool walk_riff_chunks(SourceReader& file, std::uint64_t pos, Visit&& visit) {
    while (pos + kRiffChunkHead <= file.length()) {
        std::uint8_t head[kRiffChunkHead];
        if (!file.copy_bytes(pos, kRiffChunkHead, head)) return false;
        RiffChunk chunk;
        for (int i = 0; i < 4; ++i) chunk.id[i] = head[i];
        chunk.stated = read_le32(head + 4);
        chunk.payload = pos + kRiffChunkHead;
        chunk.size = chunk.stated;
        if (visit(chunk) == RiffStep::stop) return true;
        pos = chunk.payload + chunk.size;
        if (chunk.size & 1) {
            bool readable = true;
            bool unpadded = chunk_head_at(file, pos, readable);
            if (!readable) return false;
            if (!unpadded) ++pos;
        }
    }
    return true;
}
