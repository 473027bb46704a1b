// Decoding one sample of a PCM frame, as both resamplers read them.
#pragma once

#include <bit>
#include <cstdint>

namespace pcmar {

// An integer sample of `bytes` bytes (1 to 4), little-endian: 8-bit samples
// are unsigned and come back centred on 0 (-128 to 127), wider ones are
// signed and come back as they are.
inline std::int32_t pcm_sample(const std::uint8_t* p, int bytes) {
    switch (bytes) {
        case 1: return p[0] - 128;
        case 2: return static_cast<std::int16_t>(p[0] | p[1] << 8);
        case 3: return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
        default:
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                             static_cast<std::uint32_t>(p[2]) << 16 |
                                             static_cast<std::uint32_t>(p[3]) << 24);
    }
}

// An IEEE float sample of 4 or 8 bytes, little-endian, as a double.
inline double float_sample(const std::uint8_t* p, int bytes) {
    std::uint64_t bits = 0;
    for (int i = bytes - 1; i >= 0; --i) bits = bits << 8 | p[i];
    if (bytes == 8) return std::bit_cast<double>(bits);
    return std::bit_cast<float>(static_cast<std::uint32_t>(bits));
}

}  // namespace pcmar
