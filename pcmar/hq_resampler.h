// Band-limited resampling for --hq: a Kaiser-windowed sinc low-pass filter
// evaluated at the exact input time of every output sample, channels mixed
// in floating point, TPDF dither, rounding to nearest and clamping.
//
// Every step uses only IEEE double additions, multiplications, divisions
// and square roots, each rounded once (the build forbids contractions), and
// the filter's sine and Bessel function are computed here from those. So
// the same input gives the same bytes on every machine and C library.
#pragma once

#include <cstdint>
#include <vector>

#include "pcmar_status.h"
#include "source_file.h"
#include "wave_reader.h"

namespace pcmar {

// The filter of one conversion. Output sample i lies at input time
// i x step_num / step_den (frames), a whole frame `n` and a fraction
// `phase` / step_den of one.
struct HqFilter {
    std::uint64_t step_num = 0;   // input rate / gcd
    std::uint64_t step_den = 1;   // output rate / gcd
    int half = 0;                 // taps on each side: frames n - half + 1 to n + half
    std::uint32_t rows = 0;       // coefficient rows: one per phase, or `rows` - 1 steps to interpolate
    bool interpolated = false;    // too many phases for a row each
    std::vector<double> taps;     // rows x 2 * half coefficients
};

// The filter for converting `input_rate` to `output_rate`: its passband
// (to 0.45 of the lower of the two rates) is flat within 0.1 dB, and it
// rejects everything above half that rate by 70 dB.
HqFilter make_hq_filter(std::uint32_t input_rate, std::uint32_t output_rate);

// sin(pi x) and the modified Bessel function I0, from the basic operations.
double sin_pi(double x);
double bessel_i0(double x);

struct HqResampler {
    HqFilter filter;
    std::uint64_t frames = 0;          // whole input frames
    std::uint64_t frame_bytes = 0;
    std::uint64_t n = 0;               // input frame of the next output sample
    std::uint64_t phase = 0;           // its fraction, in 1 / step_den
    std::vector<double> window;        // mixed input frames from window_start on
    std::uint64_t window_start = 0;    // frame of window[0] + half - 1 (so the first never goes below 0)
    bool dither = true;
    std::uint64_t random = 0;          // the dither's generator, from a fixed seed
    std::uint32_t clipped = 0;         // samples clamped to -128 or 127
    std::uint64_t first_clipped = 0;   // the first of them
    std::uint64_t made = 0;            // samples made so far
    bool scaled = false;               // the filtered samples are taken times `gain`
    double gain = 1;
    bool track_peak = false;           // keep the largest magnitude before the dither in `peak`
    double peak = 0;
};

HqResampler start_hq(const WaveInfo& info, std::int32_t output_rate, bool dither);

// The next `count` samples: unreadable when the file could not be read.
[[nodiscard]] PcmarStatus hq_resample_next(SourceReader& file, const WaveInfo& info, HqResampler& state,
                                           std::int8_t* out, std::uint32_t count);

}  // namespace pcmar
