// Reading a PCM WAV file: the header checks, the format fields, the choice
// of output rate and the number of samples the conversion will give.
#pragma once

#include <cstdint>

#include "options.h"
#include "pcmar_status.h"
#include "source_file.h"

namespace pcmar {

// The four rates the target's player knows, by rate index.
inline constexpr std::int32_t kRateTable[4] = {11025, 16000, 22050, 32000};

struct WaveInfo {
    std::uint32_t input_rate = 0;
    std::uint16_t bits = 0;              // per sample of one channel, as stored
    std::uint16_t channels = 0;
    std::uint64_t data_size = 0;         // bytes of sample data, clamped to the file
    std::uint64_t data_offset = 0;       // where the sample data starts in the file
    bool data_clamped = false;           // the data chunk claimed more bytes than the file has
    bool data_to_end = false;            // its size was never written: read to the end of the file
    std::uint16_t block_align = 0;       // bytes a frame, as the file states it (lenient reading only)
    bool is_float = false;               // IEEE float samples (lenient reading only)
    bool rf64 = false;                   // an RF64 file (lenient reading only)
    bool is_aiff = false;                // an AIFF or AIFC file (lenient reading only)
    bool big_endian = false;             // samples stored high byte first (AIFF)
    bool signed_bytes = false;           // 8-bit samples are signed (AIFF), not offset by 128
    char compression[4] = {};            // an AIFC file's compression type
    bool has_loop = false;               // a "smpl" chunk gives a loop (lenient reading only)
    std::uint32_t loop_start = 0;        // its first loop's start, in frames
    bool has_loop_end = false;           // the chunk gives that loop's end
    std::uint32_t loop_end = 0;          // ... in frames, the last one played
};

// Bytes of one frame: a sample of each channel (0 for fewer than 8 bits).
inline std::uint64_t bytes_per_frame(const WaveInfo& info) { return std::uint64_t{info.bits / 8u} * info.channels; }

// The data's whole frames.
inline std::uint64_t whole_frames(const WaveInfo& info) {
    std::uint64_t frame_bytes = bytes_per_frame(info);
    return frame_bytes == 0 ? 0 : info.data_size / frame_bytes;
}

// What the conversion gives: the rate, forced or chosen, and the count.
struct OutputFormat {
    std::int32_t rate_index = -1;  // into kRateTable; -1 until forced or chosen
    std::int32_t rate = -1;        // kRateTable[rate_index]
    std::uint32_t sample_count = 0;
};

// Chooses the table rate nearest to `input_rate`, the lower index on a tie.
// False when no entry is near enough (128000 Hz or more).
bool choose_rate(std::uint32_t input_rate, OutputFormat& format);

// Samples that `data_size` bytes give at the output rate: the exact
// truncated quotient, 0 when any divisor is 0.
std::uint64_t output_sample_count(const WaveInfo& info, std::int32_t output_rate);

// The most samples an object can hold: its count is a 32-bit field.
inline constexpr std::uint64_t kMaxSampleCount = UINT32_MAX;

// Checks the file and fills `info` and `format`, at the rate index
// `forced_rate_index` (0 to 3), or at the rate chosen for the input when it
// is -1. Strict reading takes the plain layout only: "fmt " at offset 12
// with the PCM tag, "data" right after it. Lenient reading walks the
// chunks of a RIFF or RF64 file in any order and takes integer PCM of 8 to
// 32 bits, IEEE float of 32 and 64 bits, plain or extensible, of any
// channel count, and the first loop of a "smpl" chunk; it refuses frames
// wider than their samples (unsupported_layout), whose samples could lie
// anywhere in their slots. A conversion that
// would give more samples than an object holds is refused (too_many_samples).
PcmarStatus parse_wave(SourceReader& file, std::int32_t forced_rate_index, WaveInfo& info, OutputFormat& format,
                       Reading reading = Reading::strict);

}  // namespace pcmar
