// Reading and writing multi-byte numbers in a stated byte order: MIDI files
// are big-endian, RIFF files (WAV, RMID) little-endian.
#pragma once

#include <cstdint>
#include <string_view>

#include "source_file.h"
#include "text_sink.h"

inline std::uint32_t read_be16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] << 8 | p[1]); }
inline std::uint32_t read_be32(const std::uint8_t* p) { return read_be16(p) << 16 | read_be16(p + 2); }

inline std::uint32_t read_le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
inline std::uint32_t read_le32(const std::uint8_t* p) { return read_le16(p) | read_le16(p + 2) << 16; }

// Little-endian numbers at `pos` of a view, whose bytes past its end read as 0.
inline std::uint32_t le16_at(ByteView view, std::uint64_t pos) {
    return static_cast<std::uint32_t>(byte_at(view, pos) | byte_at(view, pos + 1) << 8);
}
inline std::uint32_t le32_at(ByteView view, std::uint64_t pos) { return le16_at(view, pos) | le16_at(view, pos + 2) << 16; }
inline std::uint64_t le64_at(ByteView view, std::uint64_t pos) {
    return std::uint64_t{le32_at(view, pos)} | std::uint64_t{le32_at(view, pos + 4)} << 32;
}

inline void write_le16(TextSink& out, std::uint32_t value) {
    const char bytes[2] = {static_cast<char>(value), static_cast<char>(value >> 8)};
    sink_write(out, std::string_view(bytes, 2));
}
inline void write_le32(TextSink& out, std::uint32_t value) {
    write_le16(out, value & 0xFFFF);
    write_le16(out, value >> 16);
}
