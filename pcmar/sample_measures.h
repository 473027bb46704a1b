// What a sample object holds and how it will sound, measured for --report,
// --warn and the budgets: the input's peak, the output's peak, level, DC
// offset and silence at either end, and how much of the input's energy lies
// above the output's Nyquist limit.
#pragma once

#include <cstdint>

#include "pcmar_status.h"
#include "resampler.h"
#include "source_file.h"
#include "wave_reader.h"

namespace pcmar {

// The input's loudest sample over every channel, as the frames are walked.
struct InputPeak {
    std::uint64_t frames_measured = 0;  // frames 0 up to this one are measured
    std::int64_t integer_peak = 0;      // largest magnitude of an integer sample
    double float_peak = 0;              // of a float sample; a NaN counts as silence
};

// Measures `count` whole frames at `frames`, which come after those measured.
void measure_frames(InputPeak& peak, const std::uint8_t* frames, std::uint64_t count, const WaveInfo& info);

// Measures the frames from those measured up to frame `end` (the data's
// whole frames at most), reading them through `file`.
[[nodiscard]] PcmarStatus measure_frames_to(InputPeak& peak, SourceReader& file, const WaveInfo& info,
                                            std::uint64_t end);

// Sample-and-hold's next `count` samples, as resample_next makes them, with
// the input's peak measured over every frame they pass, the skipped ones
// too. The window is refilled only where the measuring stands, so each byte
// is read once and measured while the window holds it.
[[nodiscard]] PcmarStatus resample_measured(SourceReader& file, const WaveInfo& info, ResampleCursor& cursor,
                                            InputPeak& peak, std::int8_t* out, std::uint32_t count);

// The peak relative to the input's full scale, in dBFS (minus infinity for
// silence).
double input_peak_dbfs(const InputPeak& peak, const WaveInfo& info);

// The output samples, as they are made.
struct OutputLevels {
    std::uint64_t samples = 0;
    std::int32_t peak = 0;            // largest magnitude, 128 for -128
    std::int64_t sum = 0;
    std::uint64_t sum_of_squares = 0;
    std::uint64_t leading_zeros = 0;  // samples of 0 before the first other
    std::uint64_t trailing_zeros = 0; // after the last other
    bool sounded = false;             // a sample other than 0 came
};

void measure_samples(OutputLevels& levels, const std::int8_t* samples, std::uint32_t count);

// The output's level in dBFS of the 8-bit full scale (128): its peak and
// its RMS; minus infinity for silence.
double output_peak_dbfs(const OutputLevels& levels);
double output_rms_dbfs(const OutputLevels& levels);
// The output's mean, in 8-bit steps.
double output_dc_offset(const OutputLevels& levels);

// Blocks of frames the spectrum is taken of, spread evenly over the data,
// and frames a block.
inline constexpr int kSpectrumBlocks = 8;
inline constexpr std::size_t kSpectrumFrames = 1024;

// The share of the input's energy above half of `output_rate`, in dB, from
// the spectra of kSpectrumBlocks blocks of kSpectrumFrames frames (Hann
// windowed) spread evenly over the data: exact in what it measures for a
// sound of up to that many frames, an estimate for longer ones. Minus
// infinity when nothing lies above that limit (or the input is silent).
[[nodiscard]] PcmarStatus measure_above_nyquist(SourceReader& file, const WaveInfo& info, std::int32_t output_rate,
                                                double& share_db);

struct SampleMeasures {
    InputPeak input;
    OutputLevels output;
    double above_nyquist_db = 0;
    std::uint64_t first_clipped = 0;  // the first sample --hq clamped, when one was
};

}  // namespace pcmar
