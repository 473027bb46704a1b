// Decoding one sample of a PCM frame, as both resamplers read them.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "wave_reader.h"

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

// A sample as the file stores it: little-endian and 8-bit unsigned in a
// WAV file; in AIFF high byte first (or low first, "sowt") and 8-bit signed.
inline std::int32_t stored_sample(const std::uint8_t* p, int bytes, const WaveInfo& info) {
    if (bytes == 1 && info.signed_bytes) return static_cast<std::int8_t>(p[0]);
    if (!info.big_endian) return pcm_sample(p, bytes);
    std::uint8_t swapped[4];
    for (int i = 0; i < bytes; ++i) swapped[i] = p[bytes - 1 - i];
    return bytes == 1 ? static_cast<std::int8_t>(p[0]) : pcm_sample(swapped, bytes);
}

inline double stored_float(const std::uint8_t* p, int bytes, const WaveInfo& info) {
    if (!info.big_endian) return float_sample(p, bytes);
    std::uint8_t swapped[8];
    for (int i = 0; i < bytes; ++i) swapped[i] = p[bytes - 1 - i];
    return float_sample(swapped, bytes);
}

// The mean of a frame's channels in 8-bit units (full scale 128), exactly
// as the samples give it, before any rounding.
inline double mixed_frame(const std::uint8_t* frame, const WaveInfo& info) {
    const int bytes = info.bits / 8;
    double sum = 0;
    for (std::uint32_t channel = 0; channel < info.channels; ++channel) {
        const std::uint8_t* p = frame + channel * bytes;
        if (info.is_float) {
            double value = stored_float(p, bytes, info);
            // A sample that is no number counts as silence.
            sum += std::isnan(value) ? 0 : std::clamp(value, -4.0, 4.0) * 128;
        } else {
            sum += static_cast<double>(stored_sample(p, bytes, info)) / static_cast<double>(std::int64_t{1} << (8 * bytes - 8));
        }
    }
    return sum / info.channels;
}

}  // namespace pcmar
