#include "sample_measures.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hq_resampler.h"
#include "pcm_samples.h"

namespace pcmar {

namespace {

// Magnitude of the largest of `count` 16-bit samples in the machine's own
// order: a loop a compiler runs on many samples at once.
[[gnu::always_inline]] inline std::int64_t peak_of_16_bit(const std::uint8_t* p, std::uint64_t count) {
    std::int16_t low = 0, high = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return std::max<std::int64_t>(high, -std::int64_t{low});
}

#if defined(__x86_64__) || defined(__i386__)
// The same loop for processors with AVX2, which take twice the samples a
// step: the input's peak is read over every sample, where sample-and-hold
// reads only some. The result is the same integer either way.
[[gnu::target("avx2")]] std::int64_t peak_of_16_bit_avx2(const std::uint8_t* p, std::uint64_t count) {
    return peak_of_16_bit(p, count);
}
#endif

// Magnitude of the largest integer sample of `bytes` bytes among `count`.
// The common widths take loops a compiler can run on many samples at once:
// 16-bit samples are read as the machine's own where it is little-endian.
std::int64_t integer_peak(const std::uint8_t* p, std::uint64_t count, int bytes, const WaveInfo& info) {
    if (info.big_endian || info.signed_bytes) {
        std::int64_t peak = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::int64_t v = stored_sample(p + i * bytes, bytes, info);
            peak = std::max(peak, v < 0 ? -v : v);
        }
        return peak;
    }
    if (bytes == 2 && std::endian::native == std::endian::little) {
#if defined(__x86_64__) || defined(__i386__)
        if (__builtin_cpu_supports("avx2")) return peak_of_16_bit_avx2(p, count);
#endif
        return peak_of_16_bit(p, count);
    }
    if (bytes == 1) {
        std::uint8_t low = 128, high = 128;
        for (std::uint64_t i = 0; i < count; ++i) {
            low = std::min(low, p[i]);
            high = std::max(high, p[i]);
        }
        return std::max(high - 128, 128 - low);
    }
    std::int64_t peak = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t v = pcm_sample(p + i * bytes, bytes);
        peak = std::max(peak, v < 0 ? -v : v);
    }
    return peak;
}

// Twiddles and the window of one size of FFT, from sin_pi, so that every
// build gives the same numbers.
struct SpectrumTables {
    std::vector<double> cos_table, sin_table;  // of -2 pi k / n, k below n / 2
    std::vector<double> hann;                   // sin^2 (pi i / n)
    explicit SpectrumTables(std::size_t n) : cos_table(n / 2), sin_table(n / 2), hann(n) {
        for (std::size_t k = 0; k < n / 2; ++k) {
            double angle = -2.0 * static_cast<double>(k) / static_cast<double>(n);  // in units of pi
            cos_table[k] = sin_pi(angle + 0.5);
            sin_table[k] = sin_pi(angle);
        }
        for (std::size_t i = 0; i < n; ++i) {
            double s = sin_pi(static_cast<double>(i) / static_cast<double>(n));
            hann[i] = s * s;
        }
    }
};

// An in-place radix-2 FFT of `re`, `im` (n = their size, a power of two).
void fft(std::vector<double>& re, std::vector<double>& im, const SpectrumTables& tables) {
    const std::size_t n = re.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const std::size_t stride = n / length;
        for (std::size_t k = 0; k < length / 2; ++k) {
            double wr = tables.cos_table[k * stride], wi = tables.sin_table[k * stride];
            for (std::size_t start = 0; start < n; start += length) {
                std::size_t a = start + k, b = a + length / 2;
                double tr = re[b] * wr - im[b] * wi;
                double ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

// One frame's channels mixed, full scale 1; a NaN counts as silence. An
// integer sample of b bytes is scaled by `unit`, 2^-(8b - 1): a power of
// two, so the product is the quotient exactly, without a division.
double mono_frame(const std::uint8_t* frame, const WaveInfo& info, double unit) {
    const int bytes = info.bits / 8;
    double sum = 0;
    for (std::uint32_t channel = 0; channel < info.channels; ++channel) {
        const std::uint8_t* p = frame + channel * bytes;
        double value = info.is_float ? stored_float(p, bytes, info) : stored_sample(p, bytes, info) * unit;
        sum += std::isnan(value) ? 0 : value;
    }
    return sum / info.channels;
}

// Hands `visit` the frames from `first` up to `end` in place, as many
// whole frames at a time as the reader's window holds: (frames, count).
template <typename Visit>
PcmarStatus visit_frames(SourceReader& file, const WaveInfo& info, std::uint64_t first, std::uint64_t end,
                         Visit&& visit) {
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    while (first < end) {
        std::span<const std::uint8_t> bytes =
            file.bytes_from(info.data_offset + first * frame_bytes, static_cast<std::size_t>(frame_bytes));
        if (bytes.empty()) return PcmarStatus::unreadable;
        const std::uint64_t count = std::min<std::uint64_t>(bytes.size() / frame_bytes, end - first);
        visit(bytes.data(), count);
        first += count;
    }
    return PcmarStatus::ok;
}

// The `length` frames from frame `start` on, mixed and windowed into `re`.
PcmarStatus read_block(SourceReader& reader, const WaveInfo& info, std::uint64_t start, std::size_t length,
                       const SpectrumTables& tables, std::vector<double>& re) {
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    const double unit = std::ldexp(1.0, 1 - 8 * (info.bits / 8));
    std::size_t i = 0;
    return visit_frames(reader, info, start, start + length, [&](const std::uint8_t* frame, std::uint64_t count) {
        for (std::uint64_t k = 0; k < count; ++k, ++i, frame += frame_bytes)
            re[i] = mono_frame(frame, info, unit) * tables.hann[i];
    });
}

}  // namespace

void measure_frames(InputPeak& peak, const std::uint8_t* frames, std::uint64_t count, const WaveInfo& info) {
    const int bytes = info.bits / 8;
    const std::uint64_t samples = count * info.channels;
    if (info.is_float) {
        for (std::uint64_t i = 0; i < samples; ++i) {
            double v = std::fabs(stored_float(frames + i * bytes, bytes, info));
            if (v > peak.float_peak) peak.float_peak = v;  // false for a NaN
        }
    } else {
        peak.integer_peak = std::max(peak.integer_peak, integer_peak(frames, samples, bytes, info));
    }
    peak.frames_measured += count;
}

PcmarStatus measure_frames_to(InputPeak& peak, SourceReader& file, const WaveInfo& info, std::uint64_t end) {
    return visit_frames(file, info, peak.frames_measured, std::min(end, whole_frames(info)),
                        [&](const std::uint8_t* frames, std::uint64_t count) { measure_frames(peak, frames, count, info); });
}

namespace {

// How many of the cursor's next samples come from frames before `end`
// (capped, where that is more than a block could ask for).
std::uint64_t samples_before(const ResampleCursor& cursor, std::uint64_t end) {
    if (cursor.frame >= end) return 0;
    if (cursor.step == 0) return UINT64_MAX;
    constexpr std::uint64_t kMostFrames = std::uint64_t{1} << 40;  // keeps the sum below in 64 bits
    std::uint64_t room = std::min(end - cursor.frame, kMostFrames) * 65536 - cursor.position;
    return (room + cursor.step - 1) / cursor.step;
}

}  // namespace

PcmarStatus resample_measured(SourceReader& file, const WaveInfo& info, ResampleCursor& cursor, InputPeak& peak,
                              std::int8_t* out, std::uint32_t count) {
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    const std::uint64_t frames = whole_frames(info);
    while (count > 0) {
        if (peak.frames_measured >= frames) return resample_next(file, info, cursor, out, count);
        // The frames the window holds from the first not measured on; the
        // samples made from them need no other bytes, so the span stays.
        std::span<const std::uint8_t> bytes = file.bytes_from(info.data_offset + peak.frames_measured * frame_bytes,
                                                              static_cast<std::size_t>(frame_bytes));
        if (bytes.empty()) return PcmarStatus::unreadable;
        std::uint64_t end = std::min(frames, peak.frames_measured + bytes.size() / frame_bytes);
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, samples_before(cursor, end)));
        PcmarStatus status = resample_next(file, info, cursor, out, n);
        if (status != PcmarStatus::ok) return status;
        measure_frames(peak, bytes.data(), std::min(cursor.frame, end) - peak.frames_measured, info);
        out += n;
        count -= n;
    }
    return PcmarStatus::ok;
}

double input_peak_dbfs(const InputPeak& peak, const WaveInfo& info) {
    if (info.is_float) return 20 * std::log10(peak.float_peak);
    // No whole sample (fewer than 8 bits): nothing was heard.
    if (info.bits < 8) return -INFINITY;
    double full_scale = static_cast<double>(std::int64_t{1} << (info.bits - 1));
    return 20 * std::log10(static_cast<double>(peak.integer_peak) / full_scale);
}

namespace {

// Sum, sum of squares and largest magnitude of `count` samples.
struct BlockLevels {
    std::int64_t sum = 0;
    std::uint64_t squares = 0;
    std::int32_t peak = 0;
};

BlockLevels block_levels(const std::int8_t* samples, std::uint32_t count) {
    BlockLevels levels;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen samples a step, each taken as u = x + 128, 0 to 255: the
    // smallest and largest by byte, the sum by sums of absolute differences
    // from 0, and the squares widened to 16 bits by multiply-adds into
    // 32-bit lanes. In a block of kSamplesPerStep samples a lane takes at
    // most 4096 x 4 x 255^2, below 2^32. Then x's sums follow exactly:
    // sum x = sum u - 128 n, sum x^2 = sum u^2 - 256 sum u + 16384 n.
    constexpr std::uint32_t kSamplesPerStep = 1 << 16;
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi8(-128);
    __m128i low = _mm_set1_epi8(-128), high = low;  // both u = 128, x = 0
    while (i + 16 <= count) {
        const std::uint32_t start = i, end = std::min(count, i + kSamplesPerStep) & ~15u;
        __m128i sum = zero, squares = zero;
        for (; i < end; i += 16) {
            __m128i u = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), bias);
            low = _mm_min_epu8(low, u);
            high = _mm_max_epu8(high, u);
            sum = _mm_add_epi64(sum, _mm_sad_epu8(u, zero));
            __m128i a = _mm_unpacklo_epi8(u, zero), b = _mm_unpackhi_epi8(u, zero);
            squares = _mm_add_epi32(squares, _mm_add_epi32(_mm_madd_epi16(a, a), _mm_madd_epi16(b, b)));
        }
        std::uint64_t sums[2];
        std::uint32_t square_sums[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), sum);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(square_sums), squares);
        const std::uint64_t n = end - start, sum_u = sums[0] + sums[1];
        const std::uint64_t squares_u = std::uint64_t{square_sums[0]} + square_sums[1] + square_sums[2] + square_sums[3];
        levels.sum += static_cast<std::int64_t>(sum_u) - static_cast<std::int64_t>(128 * n);
        levels.squares += squares_u - 256 * sum_u + 16384 * n;
    }
    std::uint8_t lows[16], highs[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lows), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(highs), high);
    for (int k = 0; k < 16; ++k) levels.peak = std::max({levels.peak, highs[k] - 128, 128 - lows[k]});
#endif
    for (; i < count; ++i) {
        std::int32_t v = samples[i];
        levels.sum += v;
        levels.squares += static_cast<std::uint32_t>(v * v);
        levels.peak = std::max(levels.peak, v < 0 ? -v : v);
    }
    return levels;
}

}  // namespace

void measure_samples(OutputLevels& levels, const std::int8_t* samples, std::uint32_t count) {
    BlockLevels block = block_levels(samples, count);
    levels.peak = std::max(levels.peak, block.peak);
    levels.sum += block.sum;
    levels.sum_of_squares += block.squares;
    levels.samples += count;
    // Silence at either end: zeros before the first other sample, and
    // since the last.
    std::uint32_t first = 0;
    while (first < count && samples[first] == 0) ++first;
    if (first == count) {
        (levels.sounded ? levels.trailing_zeros : levels.leading_zeros) += count;
        return;
    }
    if (!levels.sounded) levels.leading_zeros += first;
    levels.sounded = true;
    std::uint32_t last = count - 1;
    while (samples[last] == 0) --last;
    levels.trailing_zeros = count - 1 - last;
}

double output_peak_dbfs(const OutputLevels& levels) { return 20 * std::log10(levels.peak / 128.0); }

double output_rms_dbfs(const OutputLevels& levels) {
    if (levels.samples == 0) return -INFINITY;
    double mean_square = static_cast<double>(levels.sum_of_squares) / static_cast<double>(levels.samples);
    return 10 * std::log10(mean_square / (128.0 * 128.0));
}

double output_dc_offset(const OutputLevels& levels) {
    if (levels.samples == 0) return 0;
    return static_cast<double>(levels.sum) / static_cast<double>(levels.samples);
}

PcmarStatus measure_above_nyquist(SourceReader& file, const WaveInfo& info, std::int32_t output_rate,
                                  double& share_db) {
    share_db = -INFINITY;
    const std::uint64_t frames = whole_frames(info);
    if (frames == 0 || output_rate <= 0 || info.input_rate <= static_cast<std::uint32_t>(output_rate)) return PcmarStatus::ok;
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    const std::size_t n = kSpectrumFrames;
    // Bins above half the output rate: frequency k x rate / n.
    const auto first_above = static_cast<std::size_t>(
        std::min<std::uint64_t>(n / 2 + 1, std::uint64_t{static_cast<std::uint32_t>(output_rate)} * n / (2 * info.input_rate) + 1));
    const std::uint64_t length = std::min<std::uint64_t>(frames, n);
    const int blocks = frames <= n ? 1 : kSpectrumBlocks;
    // A reader of its own, so the conversion's window stays where it is.
    constexpr std::uint64_t kWindow = 1 << 20;
    SourceReader blocks_reader = file.share(static_cast<std::size_t>(std::min(n * frame_bytes, kWindow)));
    std::vector<double> re(n), im(n);
    const SpectrumTables tables(n);
    double above = 0, total = 0;
    for (int b = 0; b < blocks; ++b) {
        std::uint64_t start = blocks == 1 ? 0 : (frames - n) * static_cast<std::uint64_t>(b) / (blocks - 1);
        std::fill(re.begin(), re.end(), 0.0);
        std::fill(im.begin(), im.end(), 0.0);
        PcmarStatus status = read_block(blocks_reader, info, start, static_cast<std::size_t>(length), tables, re);
        if (status != PcmarStatus::ok) return status;
        fft(re, im, tables);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            double power = re[k] * re[k] + im[k] * im[k];
            total += power;
            if (k >= first_above) above += power;
        }
    }
    if (above > 0 && total > 0) share_db = 10 * std::log10(above / total);
    return PcmarStatus::ok;
}

}  // namespace pcmar
