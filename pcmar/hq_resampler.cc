#include "hq_resampler.h"

#include "pcm_samples.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

namespace pcmar {

namespace {

constexpr double kPi = 3.141592653589793;
// Stopband attenuation the Kaiser window is designed for, in dB: 60 dB and
// a margin; its passband ripple is then far below 0.1 dB.
constexpr double kAttenuation = 70;
// The passband ends at 0.45 and the stopband starts at 0.5 of the lower rate.
constexpr double kPassband = 0.45;
constexpr double kStopband = 0.5;
// A row of coefficients a phase, for up to this many phases (every ratio
// of two common rates has fewer). More phases (an unusual input rate) are
// interpolated between kInterpolatedRows + 1 rows, which errs by about 1e-5
// of the signal (-95 dB) at worst and takes two dot products a sample.
constexpr std::uint64_t kMaxExactRows = 1024;
constexpr std::uint64_t kMaxRows = 256;
// Taps on each side at most, whatever the rates: enough for 70 dB from
// input rates up to 12 times the output rate, and a bound on the memory and
// the time a hostile rate can ask for.
constexpr int kMaxHalf = 512;
// Frames mixed ahead at a time.
constexpr std::size_t kWindowFrames = 4096;

// The filter's kernel at `t` input frames from its centre: a sinc of
// `cutoff` cycles a frame under a Kaiser window `half` frames wide.
double kernel(double t, double cutoff, double half, double beta, double i0_beta) {
    if (t <= -half || t >= half) return 0;
    double u = t / half;
    double window = bessel_i0(beta * std::sqrt(1 - u * u)) / i0_beta;
    double x = 2 * cutoff * t;
    double sinc = x == 0 ? 1 : sin_pi(x) / (kPi * x);
    return 2 * cutoff * sinc * window;
}

// Taps the dot product takes at a time, each into a sum of its own.
constexpr std::size_t kLanes = 8;

// Taps a row holds: both sides, rounded up to a multiple of kLanes, the
// extra ones 0.
std::size_t row_length(int half) { return (static_cast<std::size_t>(2 * half) + kLanes - 1) / kLanes * kLanes; }

// Uniform in [0, 1) from a 64-bit xorshift* generator.
double uniform(std::uint64_t& state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) * 0x1.0p-53;
}

// Refills `window` with the mixed frames from virtual frame `start` on
// (frame = virtual - half + 1), keeping those from `keep_from` (at most the
// window's size) on, which stand for `start` onward; frames outside the
// data are 0. Unreadable when the file could not be read.
PcmarStatus fill_window(SourceReader& file, const WaveInfo& info, HqResampler& state, std::uint64_t start,
                        std::size_t keep_from) {
    std::vector<double>& window = state.window;
    const auto half = static_cast<std::uint64_t>(state.filter.half);
    std::size_t kept = window.size() - keep_from;
    std::copy(window.begin() + static_cast<std::ptrdiff_t>(keep_from), window.end(), window.begin());
    std::uint64_t v = start + kept;
    std::size_t at = kept;
    while (at < window.size()) {
        std::uint64_t frame = v - (half - 1);  // wraps below 0: then it is past `frames` too
        if (v < half - 1 || frame >= state.frames) {
            window[at++] = 0;
            ++v;
            continue;
        }
        std::span<const std::uint8_t> bytes =
            file.bytes_from(info.data_offset + frame * state.frame_bytes, static_cast<std::size_t>(state.frame_bytes));
        if (bytes.empty()) return PcmarStatus::unreadable;
        std::uint64_t available = std::min<std::uint64_t>(bytes.size() / state.frame_bytes, state.frames - frame);
        available = std::min<std::uint64_t>(available, window.size() - at);
        const std::uint8_t* p = bytes.data();
        if (!info.is_float && !info.big_endian && info.bits == 16 && info.channels == 2) {
            // The common layout, by the same arithmetic as mixed_frame.
            for (std::uint64_t i = 0; i < available; ++i, p += 4) {
                double left = pcm_sample(p, 2) / 256.0;
                double right = pcm_sample(p + 2, 2) / 256.0;
                window[at++] = (0 + left + right) / 2;
            }
        } else {
            for (std::uint64_t i = 0; i < available; ++i, p += state.frame_bytes) window[at++] = mixed_frame(p, info);
        }
        v += available;
    }
    state.window_start = start;
    return PcmarStatus::ok;
}

// The dot product of `count` (a multiple of kLanes) taps, in kLanes sums
// whose order the code fixes: the compiler may run the independent sums
// side by side in vector registers, which changes no result, but may not
// reorder any of them.
double dot(const double* x, const double* c, std::size_t count) {
    double s[kLanes] = {};
    for (std::size_t k = 0; k < count; k += kLanes)
        for (std::size_t lane = 0; lane < kLanes; ++lane) s[lane] += x[k + lane] * c[k + lane];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

}  // namespace

double sin_pi(double x) {
    // To r in [-1, 1): sin(pi x) has the period 2.
    double r = x - 2 * std::floor(x * 0.5 + 0.5);
    double sign = 1;
    if (r < 0) {
        r = -r;
        sign = -1;
    }
    if (r > 0.5) r = 1 - r;  // sin(pi r) = sin(pi (1 - r))
    // The Taylor series to z^21 on [0, pi / 2] errs by less than 2^-53:
    // sin z = z (1 - z^2 / (2 x 3) (1 - z^2 / (4 x 5) (1 - ...))).
    double z = kPi * r;
    double z2 = z * z;
    double p = 1;
    for (int m = 21; m >= 3; m -= 2) p = 1 - z2 / ((m - 1) * m) * p;
    return sign * z * p;
}

double bessel_i0(double x) {
    double y = x / 2;
    double term = 1, sum = 1;
    for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
        term = term * (y * y) / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

HqFilter make_hq_filter(std::uint32_t input_rate, std::uint32_t output_rate) {
    HqFilter filter;
    if (input_rate == 0 || output_rate == 0) return filter;
    std::uint64_t common = std::gcd(std::uint64_t{input_rate}, std::uint64_t{output_rate});
    filter.step_num = input_rate / common;
    filter.step_den = output_rate / common;
    double lower = std::min(input_rate, output_rate);
    double cutoff = (kPassband + kStopband) / 2 * lower / input_rate;     // cycles per input frame
    double transition = (kStopband - kPassband) * lower / input_rate;
    // Kaiser's estimates of the window's length and shape for the attenuation.
    double length = (kAttenuation - 7.95) / (14.36 * transition);
    filter.half = static_cast<int>(std::min<double>(std::ceil(length / 2), kMaxHalf));
    double beta = 0.1102 * (kAttenuation - 8.7);
    double i0_beta = bessel_i0(beta);

    filter.interpolated = filter.step_den > kMaxExactRows;
    filter.rows = static_cast<std::uint32_t>(filter.interpolated ? kMaxRows + 1 : filter.step_den);
    double row_step = filter.interpolated ? static_cast<double>(kMaxRows) : static_cast<double>(filter.step_den);
    std::size_t length_of_row = row_length(filter.half);
    filter.taps.assign(filter.rows * length_of_row, 0);
    for (std::uint32_t row = 0; row < filter.rows; ++row) {
        double fraction = row / row_step;
        double* taps = filter.taps.data() + row * length_of_row;
        double sum = 0;
        // Tap k weighs frame n - half + 1 + k, at fraction - (k - half + 1) from the time.
        for (int k = 0; k < 2 * filter.half; ++k) {
            taps[k] = kernel(fraction - (k - filter.half + 1), cutoff, filter.half, beta, i0_beta);
            sum += taps[k];
        }
        // Each row passes a constant signal exactly.
        for (int k = 0; k < 2 * filter.half; ++k) taps[k] /= sum;
    }
    return filter;
}

HqResampler start_hq(const WaveInfo& info, std::int32_t output_rate, bool dither) {
    HqResampler state;
    state.filter = make_hq_filter(info.input_rate, output_rate > 0 ? static_cast<std::uint32_t>(output_rate) : 0);
    state.frame_bytes = bytes_per_frame(info);
    state.frames = whole_frames(info);
    state.dither = dither;
    state.random = 0x9E3779B97F4A7C15ull;
    return state;
}

PcmarStatus hq_resample_next(SourceReader& file, const WaveInfo& info, HqResampler& state, std::int8_t* out,
                             std::uint32_t count) {
    const HqFilter& filter = state.filter;
    if (count == 0) return PcmarStatus::ok;
    // No rate to filter between (an input rate of 0 gives no samples).
    if (filter.half == 0) {
        std::fill(out, out + count, std::int8_t{0});
        return PcmarStatus::ok;
    }
    const std::size_t taps = row_length(filter.half);
    if (state.window.empty()) {
        state.window.assign(taps + kWindowFrames, 0);
        PcmarStatus filled = fill_window(file, info, state, 0, state.window.size());
        if (filled != PcmarStatus::ok) return filled;
    }
    for (std::uint32_t j = 0; j < count; ++j) {
        // Frames n - half + 1 to n + half are virtual frames n to n + 2 half - 1.
        if (state.n + taps > state.window_start + state.window.size()) {
            // Where the input moves more than a window's frames from one
            // sample to the next (a rate thousands of times the output's),
            // nothing of the old window is kept.
            auto keep_from = static_cast<std::size_t>(
                std::min<std::uint64_t>(state.n - state.window_start, state.window.size()));
            PcmarStatus filled = fill_window(file, info, state, state.n, keep_from);
            if (filled != PcmarStatus::ok) return filled;
        }
        const double* x = state.window.data() + (state.n - state.window_start);
        double y;
        if (!filter.interpolated) {
            y = dot(x, filter.taps.data() + state.phase * taps, taps);
        } else {
            // Between the two rows around the exact fraction.
            double at = static_cast<double>(state.phase) * kMaxRows / static_cast<double>(filter.step_den);
            auto row = static_cast<std::size_t>(at);
            double weight = at - static_cast<double>(row);
            double below = dot(x, filter.taps.data() + row * taps, taps);
            double above = dot(x, filter.taps.data() + (row + 1) * taps, taps);
            y = below + (above - below) * weight;
        }
        // --gain and --normalize: the level, before the dither.
        if (state.scaled) y *= state.gain;
        if (state.track_peak) state.peak = std::max(state.peak, std::fabs(y));
        // Triangular dither of +-1 step: the sum of two uniform numbers.
        if (state.dither) y += uniform(state.random) + uniform(state.random) - 1;
        double rounded = std::floor(y + 0.5);
        if (rounded < -128 || rounded > 127) {
            if (state.clipped == 0) state.first_clipped = state.made + j;
            ++state.clipped;
        }
        out[j] = static_cast<std::int8_t>(std::clamp(rounded, -128.0, 127.0));
        state.phase += filter.step_num;
        state.n += state.phase / filter.step_den;
        state.phase %= filter.step_den;
    }
    state.made += count;
    return PcmarStatus::ok;
}

}  // namespace pcmar
