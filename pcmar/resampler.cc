#include "resampler.h"

#include "pcm_samples.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pcmar {

namespace {

constexpr std::uint64_t kOne = 65536;  // one frame in position units

// The four common layouts; Channels == 0 stands for any other. Division in
// C++ truncates toward zero, as the values must.
template <int Channels, int Bytes>
int layout_value(const std::uint8_t* frame, const WaveInfo& info) {
    if constexpr (Channels == 1 && Bytes == 1) return frame[0] - 128;
    if constexpr (Channels == 1 && Bytes == 2) return pcm_sample(frame, 2) / 256;
    if constexpr (Channels == 2 && Bytes == 1) return (frame[0] + frame[1] - 256) / 2;
    if constexpr (Channels == 2 && Bytes == 2) return (pcm_sample(frame, 2) + pcm_sample(frame + 2, 2)) / 512;
    if constexpr (Channels == 0) return frame_value(frame, info);
}

// A mixed value in 8-bit units taken times the cursor's gain, truncated
// toward zero and clamped, counting the samples clamped.
std::int8_t scaled_value(ResampleCursor& cursor, double mixed) {
    double value = std::trunc(mixed * cursor.gain);
    cursor.peak = std::max(cursor.peak, std::fabs(mixed * cursor.gain));
    if (value < -128 || value > 127) {
        if (cursor.clipped == 0) cursor.first_clipped = cursor.made;
        ++cursor.clipped;
    }
    ++cursor.made;
    return static_cast<std::int8_t>(std::clamp(value, -128.0, 127.0));
}

// With kScaled, each frame's mixed value is taken times cursor.gain,
// truncated toward zero and clamped to the 8-bit range (--gain and
// --normalize); the largest magnitude before truncation is kept.
template <int Channels, int Bytes, bool kScaled>
PcmarStatus resample_layout(SourceReader& file, const WaveInfo& info, ResampleCursor& cursor, std::int8_t* out,
                            std::uint32_t count) {
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    // Frames [first, end) lie in memory from `frames` on.
    const std::uint8_t* frames = nullptr;
    std::uint64_t first = 0, end = 0;
    std::uint64_t frame = cursor.frame, position = cursor.position;
    for (std::uint32_t j = 0; j < count; ++j) {
        if (frame < first || frame >= end) {
            std::span<const std::uint8_t> bytes =
                file.bytes_from(info.data_offset + frame * frame_bytes, static_cast<std::size_t>(frame_bytes));
            if (bytes.empty()) return PcmarStatus::unreadable;
            frames = bytes.data();
            first = frame;
            end = frame + bytes.size() / frame_bytes;
        }
        position += cursor.step;
        if constexpr (kScaled)
            out[j] = scaled_value(cursor, mixed_frame(frames + (frame - first) * frame_bytes, info));
        else
            out[j] = static_cast<std::int8_t>(layout_value<Channels, Bytes>(frames + (frame - first) * frame_bytes, info));
        frame += position / kOne;
        position %= kOne;
    }
    cursor.frame = frame;
    cursor.position = position;
    return PcmarStatus::ok;
}

}  // namespace

std::uint64_t resample_step(std::uint32_t input_rate, std::int32_t output_rate) {
    if (output_rate <= 0) return 0;
    return std::uint64_t{input_rate} * kOne / static_cast<std::uint64_t>(output_rate);
}

namespace {

// The mean of a float frame's channels, full scale 1.0 taken to 128 and
// truncated toward zero, clamped to the 8-bit range; NaN gives 0. The sum
// is taken channel by channel in doubles, each step rounded once.
int float_frame_value(const std::uint8_t* frame, const WaveInfo& info) {
    const int bytes = info.bits / 8;
    double sum = 0;
    for (std::uint32_t channel = 0; channel < info.channels; ++channel)
        sum += stored_float(frame + channel * bytes, bytes, info);
    double value = sum * 128 / info.channels;
    if (std::isnan(value)) return 0;
    if (value <= -128) return -128;
    if (value >= 127) return 127;
    return static_cast<int>(value);
}

}  // namespace

int frame_value(const std::uint8_t* frame, const WaveInfo& info) {
    if (info.is_float) return float_frame_value(frame, info);
    const int bytes = info.bits / 8;
    std::int64_t sum = 0;
    for (std::uint32_t channel = 0; channel < info.channels; ++channel) sum += stored_sample(frame + channel * bytes, bytes, info);
    // Mean of the channels, scaled from `bits` to 8 bits in one division.
    std::int64_t divisor = std::int64_t{info.channels} << (info.bits - 8);
    return static_cast<int>(sum / divisor);
}

ResampleCursor start_resampling(const WaveInfo& info, std::int32_t output_rate) {
    ResampleCursor cursor;
    cursor.step = resample_step(info.input_rate, output_rate);
    return cursor;
}

PcmarStatus resample_next(SourceReader& file, const WaveInfo& info, ResampleCursor& cursor, std::int8_t* out,
                          std::uint32_t count) {
    // With fewer than 8 bits or no channels there are no frames, and no
    // samples are ever asked for.
    if (count == 0) return PcmarStatus::ok;
    const int bytes = info.bits / 8;
    if (cursor.scaled) return resample_layout<0, 0, true>(file, info, cursor, out, count);
    // The common layouts are read as a WAV file stores them; AIFF's byte
    // order and signed bytes take the general path.
    if (info.big_endian || info.signed_bytes) return resample_layout<0, 0, false>(file, info, cursor, out, count);
    if (info.channels == 1 && bytes == 1) return resample_layout<1, 1, false>(file, info, cursor, out, count);
    if (info.channels == 1 && bytes == 2) return resample_layout<1, 2, false>(file, info, cursor, out, count);
    if (info.channels == 2 && bytes == 1) return resample_layout<2, 1, false>(file, info, cursor, out, count);
    if (info.channels == 2 && bytes == 2) return resample_layout<2, 2, false>(file, info, cursor, out, count);
    return resample_layout<0, 0, false>(file, info, cursor, out, count);
}

}  // namespace pcmar
