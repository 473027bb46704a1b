#include "hq_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pcmar.h"
#include "test_support.h"

using namespace pcmar;

namespace {

using test::Bytes;

TEST(HqArithmetic, SineAndBesselFromTheBasicOperations) {
    // Against the C library, whose pi x is itself rounded: they agree to a
    // few units in the last place of the product.
    for (double x = -7.3; x < 7.3; x += 0.0137) EXPECT_NEAR(sin_pi(x), std::sin(M_PI * x), 4e-15) << x;
    EXPECT_EQ(sin_pi(0), 0);
    EXPECT_DOUBLE_EQ(sin_pi(0.5), 1);
    EXPECT_DOUBLE_EQ(sin_pi(-1.5), 1);
    EXPECT_EQ(bessel_i0(0), 1);
    // Values from numpy.i0.
    EXPECT_DOUBLE_EQ(bessel_i0(1.0), 1.2660658777520082);
    EXPECT_DOUBLE_EQ(bessel_i0(6.755), 134.43507135799553);
}

// `seconds` of a 16-bit mono sine of `frequency` Hz at `amplitude` (of
// full scale), at `rate`.
Bytes sine_wave(std::uint32_t rate, double frequency, double amplitude, double seconds) {
    Bytes data;
    auto frames = static_cast<int>(rate * seconds);
    for (int i = 0; i < frames; ++i) {
        auto v = static_cast<int>(std::lround(32767 * amplitude * std::sin(2 * M_PI * frequency * i / rate)));
        data += test::le16(static_cast<std::uint16_t>(v));
    }
    return test::wav(rate, 16, 1, data);
}

struct Resampled {
    std::vector<double> samples;
    std::uint32_t clipped = 0;
};

Resampled resample_hq(const Bytes& file, std::int32_t index, bool dither) {
    SourceBuffer source;
    make_source(file, source);
    SourceReader reader(view_of(source));
    WaveInfo info;
    OutputFormat format;
    EXPECT_EQ(parse_wave(reader, index, info, format), PcmarStatus::ok);
    HqResampler state = start_hq(info, format.rate, dither);
    std::vector<std::int8_t> out(format.sample_count);
    EXPECT_EQ(hq_resample_next(reader, info, state, out.data(), format.sample_count), PcmarStatus::ok);
    return Resampled{std::vector<double>(out.begin(), out.end()), state.clipped};
}

// The amplitude of the sinusoid of `frequency` in `samples` at `rate`, by a
// least-squares fit over the middle, away from the edges.
double amplitude(const std::vector<double>& samples, double rate, double frequency) {
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    for (std::size_t i = samples.size() / 10; i < samples.size() * 9 / 10; ++i) {
        double c = std::cos(2 * M_PI * frequency * i / rate), s = std::sin(2 * M_PI * frequency * i / rate);
        cc += c * c, ss += s * s, cs += c * s, xc += samples[i] * c, xs += samples[i] * s;
    }
    double det = cc * ss - cs * cs;
    double a = (xc * ss - xs * cs) / det, b = (xs * cc - xc * cs) / det;
    return std::hypot(a, b);
}

struct ToneCase {
    std::uint32_t in_rate;
    std::int32_t index;  // output rate
    double tone;         // as a fraction of the output rate (or of the input rate when it is lower)
};

TEST(HqResample, KeepsThePassbandFlat) {
    const ToneCase cases[] = {{44100, 0, 0.05}, {44100, 0, 0.44}, {44100, 3, 0.3}, {44100, 3, 0.44},
                              {48000, 1, 0.44}, {8000, 0, 0.44},  {22050, 3, 0.2}, {32000, 2, 0.44}};
    for (const ToneCase& c : cases) {
        double out_rate = kRateTable[c.index];
        double frequency = c.tone * std::min<double>(out_rate, c.in_rate);
        Resampled r = resample_hq(sine_wave(c.in_rate, frequency, 0.8, 1.0), c.index, false);
        double expected = 0.8 * 32767 / 256;
        double gain_db = 20 * std::log10(amplitude(r.samples, out_rate, frequency) / expected);
        EXPECT_LT(std::abs(gain_db), 0.1) << c.in_rate << " Hz to " << out_rate << " Hz, tone " << frequency;
    }
}

TEST(HqResample, RejectsWhatLiesAboveTheNewNyquistLimit) {
    // Each tone lies above half the lower rate; what would fold back into
    // the band must be 60 dB below the tone, or less than rounding leaves.
    const ToneCase cases[] = {{44100, 0, 0.55}, {44100, 0, 0.9}, {44100, 3, 0.52}, {48000, 1, 0.6}, {44100, 2, 0.51}};
    for (const ToneCase& c : cases) {
        double out_rate = kRateTable[c.index];
        double frequency = c.tone * out_rate;
        Resampled r = resample_hq(sine_wave(c.in_rate, frequency, 0.8, 1.0), c.index, false);
        double folded = std::abs(frequency - out_rate * std::round(frequency / out_rate));
        double tone = 0.8 * 32767 / 256;
        double alias_db = 20 * std::log10(amplitude(r.samples, out_rate, folded) / tone);
        EXPECT_LT(alias_db, -60) << c.in_rate << " Hz to " << out_rate << " Hz, tone " << frequency;
    }
    // Upsampling rejects the images above half the input rate.
    Resampled up = resample_hq(sine_wave(8000, 3000, 0.8, 1.0), 0, false);
    EXPECT_LT(20 * std::log10(amplitude(up.samples, 11025, 5000) / (0.8 * 32767 / 256)), -60);
}

TEST(HqResample, SampleIIsTheSignalAtTimeIOfTheInput) {
    // A ramp that rises one 8-bit step a frame: with no delay and no drift,
    // output sample i (at input time i x 44100 / 32000) holds that time's
    // value, to the rounding, far from the ends.
    Bytes data;
    for (int i = 0; i < 4000; ++i) data += test::le16(static_cast<std::uint16_t>((i % 200 - 100) * 256));
    Resampled r = resample_hq(test::wav(44100, 16, 1, data), 3, false);
    // A sawtooth's edges ring; the middle of each rise is clean.
    int checked = 0;
    for (std::size_t i = 100; i + 100 < r.samples.size(); ++i) {
        double t = static_cast<double>(i) * 44100 / 32000;
        double phase = std::fmod(t, 200);
        if (phase < 60 || phase > 140) continue;
        EXPECT_NEAR(r.samples[i], phase - 100, 1.0) << i;
        ++checked;
    }
    EXPECT_GT(checked, 500);
}

TEST(HqResample, DitherIsTriangularAndTheSameOnEveryRun) {
    // Silence with dither gives -1, 0 and 1 only, 0 most often; two runs
    // give the same samples.
    Bytes file = test::wav(22050, 16, 1, Bytes(44100, '\0'));
    Resampled a = resample_hq(file, 2, true), b = resample_hq(file, 2, true);
    EXPECT_EQ(a.samples, b.samples);
    int counts[3] = {};
    for (double s : a.samples) {
        ASSERT_TRUE(s >= -1 && s <= 1) << s;
        ++counts[static_cast<int>(s) + 1];
    }
    EXPECT_GT(counts[1], counts[0]);
    EXPECT_GT(counts[1], counts[2]);
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[2], 0);
    // Without dither, silence stays silent.
    Resampled plain = resample_hq(file, 2, false);
    for (double s : plain.samples) ASSERT_EQ(s, 0);
}

TEST(HqResample, CountsTheSamplesItClips) {
    // A full-scale square wave overshoots where it steps.
    Bytes data;
    for (int i = 0; i < 22050; ++i) data += test::le16((i / 50) % 2 ? 0x8000 : 0x7FFF);
    Resampled r = resample_hq(test::wav(44100, 16, 1, data), 0, false);
    EXPECT_GT(r.clipped, 0u);
    Resampled quiet = resample_hq(sine_wave(44100, 1000, 0.5, 0.5), 0, true);
    EXPECT_EQ(quiet.clipped, 0u);
}

}  // namespace

namespace {

TEST(HqResample, RatesThousandsOfTimesTheOutputsConvertWithinTheInput) {
    // A file that claims 60 or 100 MHz, or a rate just past the point where
    // one output sample moves the input on by more than the filter's
    // window: each sample still reads only frames inside the data, and a
    // constant signal comes out as that constant (the filter passes it).
    for (std::uint32_t rate : {11025u * 5121, 60000000u, 100000000u}) {
        const std::uint32_t frames = rate / 11025 * 6 + 1;  // six output samples
        Resampled r = resample_hq(test::wav(rate, 8, 1, Bytes(frames, static_cast<char>(128 + 64))), 0, false);
        EXPECT_EQ(r.samples.size(), std::uint64_t{frames} * 11025 / rate) << rate;
        for (std::size_t i = 1; i + 1 < r.samples.size(); ++i) EXPECT_EQ(r.samples[i], 64) << rate << " at " << i;
    }
}

}  // namespace
