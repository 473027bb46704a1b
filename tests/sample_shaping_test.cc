// pcmar's steps before resampling: the loop's end, trimming, gain and
// normalizing, through the one per-file entry.
#include <cmath>
#include <gtest/gtest.h>

#include "pcmar_support.h"

using namespace pcmar;

namespace {

using test::Bytes;
using test::le32;
using test::wav;

// Gathers what the shaping tests check from one conversion: the status, the written samples, the
// loop start, the clipped count, the shaping record and pcmar's error text.
struct Converted {
    PcmarStatus status = PcmarStatus::ok;
    std::vector<int> samples;
    std::uint32_t loop = 0;
    std::uint32_t clipped = 0;
    Shaping shaping;
    std::string errors;  // as pcmar words them
};

// Goes through convert_bytes, which appends "in.wav" to args, parses them, converts in memory and
// reports errors as pcmar words them.
Converted convert(const Bytes& file, std::vector<const char*> args) {
    test::SampleConversion c = test::convert_bytes(file, args);
    return Converted{c.result.status, c.samples, c.result.loop, c.result.clipped, c.result.shaping, c.errors};
}

// 8-bit mono at 22050 Hz, the given signed samples.
Bytes mono8(const std::vector<int>& samples) {
    Bytes data;
    // Signed values are offset by 128 into unsigned 8-bit bytes, so -100 is stored as 28.
    for (int s : samples) data.push_back(static_cast<char>(s + 128));
    return wav(22050, 8, 1, data);
}

// `file` with a "smpl" chunk of one loop from `start` to `end` after it.
Bytes with_loop(const Bytes& file, std::uint32_t start, std::uint32_t end) {
    // A smpl body of nine header fields, the eighth a loop count of 1, followed by one loop record
    // whose third and fourth fields are the loop's start and end frames.
    Bytes smpl = Bytes(28, '\0') + le32(1) + le32(0) + le32(0) + le32(0) + le32(start) + le32(end) + le32(0) + le32(0);
    return file + "smpl" + le32(static_cast<std::uint32_t>(smpl.size())) + smpl;
}

TEST(LoopEnd, EndsTheSampleAtTheLoopsLastFrame) {
    std::vector<int> ramp(5512);
    // The ramp repeats -100 to 99 every 200 frames, so frame 5000 holds -100 and a last sample can
    // be matched to its frame.
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int>(i % 200) - 100;
    const Bytes looped = with_loop(mono8(ramp), 1000, 5000);
    struct Case {
        const char* name;
        std::vector<const char*> args;
        std::size_t count;
        std::uint32_t loop;
    };
    // Loop ends are inclusive: an end at frame 5000 leaves 5001 samples. At half the rate the end
    // and start halve to 2500 and 500, giving 2501 samples; cases without a loop start expect
    // UINT32_MAX as the loop.
    const Case cases[] = {
        {"the file's end, with --lenient", {"--lenient"}, 5001, 1000},
        {"ignored without --lenient", {}, 5512, UINT32_MAX},
        {"--loop-end wins over the file", {"--lenient", "--loop-end=3000"}, 3001, 1000},
        {"-l wins over the file's start", {"--lenient", "-l2000"}, 5001, 2000},
        {"at half the rate: the end's sample is the last", {"--lenient", "-f0"}, 2501, 500},
        {"an end before -l is the file's, and not used", {"--lenient", "-l5200"}, 5512, 5200},
        {"--loop-end without a loop start", {"--loop-end=99"}, 100, UINT32_MAX},
    };
    for (const Case& c : cases) {
        Converted out = convert(looped, c.args);
        ASSERT_EQ(out.status, PcmarStatus::ok) << c.name << ": " << out.errors;
        EXPECT_EQ(out.samples.size(), c.count) << c.name;
        EXPECT_EQ(out.loop, c.loop) << c.name;
        // Only the cases that end at input frame 5000 have their last value checked against
        // ramp[5000].
        if (c.count == 5001) {
            EXPECT_EQ(out.samples.back(), ramp[5000]) << c.name;
        }
    }
    // A file's end that is unset (0) converts as before.
    EXPECT_EQ(convert(with_loop(mono8(ramp), 1000, 0), {"--lenient"}).samples.size(), 5512u);
}

TEST(LoopEnd, ALoopThatIsNoLoopOfTheSoundIsRefused) {
    const Bytes sound = mono8(std::vector<int>(100, 5));
    struct Case {
        std::vector<const char*> args;
        PcmarStatus status;
        const char* message;
    };
    // An end equal to the frame count is already out of range, since 100 frames are numbered 0 to
    // 99. A start past the sound is reported as loop_past_end even when it also lies after the
    // end.
    const Case cases[] = {
        {{"-l50", "--loop-end=40"}, PcmarStatus::loop_after_end, "Error: The loop starts at frame 50, after its end at frame 40.\n"},
        {{"--loop-end=100"}, PcmarStatus::loop_past_end,
         "Error: The loop (frames 0 to 100) does not lie within the 100 frames of the sound.\n"},
        {{"-l120", "--loop-end=99"}, PcmarStatus::loop_past_end,
         "Error: The loop (frames 120 to 99) does not lie within the 100 frames of the sound.\n"},
    };
    for (const Case& c : cases) {
        Converted out = convert(sound, c.args);
        EXPECT_EQ(out.status, c.status) << c.message;
        EXPECT_EQ(out.errors, c.message);
    }
    // Without --loop-end, -l is not checked, as it never was.
    EXPECT_EQ(convert(sound, {"-l500"}).status, PcmarStatus::ok);
}

TEST(Level, GainScalesAndClampsTheHeldSamples) {
    const Bytes sound = mono8({10, -10, 60, -60, 1, 0});
    struct Case {
        const char* gain;
        std::vector<int> samples;
        std::uint32_t clipped;
    };
    // Factors are 10^(dB/20) and products truncate toward zero: at -12 dB, 60 times 0.251 is
    // 15.07, giving 15, and 1 becomes 0. At +12 dB, 60 times 3.98 is 239, clamped to 127 and -128,
    // and those two clamps make up the clipped count.
    const Case cases[] = {
        {"--gain=0", {10, -10, 60, -60, 1, 0}, 0},
        {"--gain=6.020599913279624", {20, -20, 120, -120, 2, 0}, 0},  // twice, to the last bit
        {"--gain=-12", {2, -2, 15, -15, 0, 0}, 0},                     // 0.251 times, truncated toward zero
        {"--gain=12", {39, -39, 127, -128, 3, 0}, 2},                  // 3.98 times, clamped
    };
    for (const Case& c : cases) {
        Converted out = convert(sound, {c.gain});
        ASSERT_EQ(out.status, PcmarStatus::ok) << c.gain;
        EXPECT_EQ(out.samples, c.samples) << c.gain;
        EXPECT_EQ(out.clipped, c.clipped) << c.gain;
    }
}

TEST(Level, NormalizeSetsThePeakWithAndWithoutHq) {
    // A quiet 1 kHz tone at 44.1 kHz stereo, peak 32 of 128.
    Bytes data;
    for (int i = 0; i < 4410; ++i) {
        // 8192 of 32768 is a quarter of full scale, so the tone peaks at 32 of 128 and normalizing
        // to 127 needs a factor of about 3.97, close to 12 dB.
        auto v = static_cast<std::int16_t>(std::lround(8192 * std::sin(2 * 3.141592653589793 * 1000 * i / 44100)));
        data += test::le16(static_cast<std::uint16_t>(v)) + test::le16(static_cast<std::uint16_t>(v));
    }
    const Bytes tone = wav(44100, 16, 2, data);
    auto peak_of = [](const Converted& c) {
        int peak = 0;
        for (int s : c.samples) peak = std::max(peak, std::abs(s));
        return peak;
    };
    Converted held = convert(tone, {"--normalize"});
    EXPECT_EQ(peak_of(held), 127);
    EXPECT_EQ(held.clipped, 0u);
    EXPECT_EQ(peak_of(convert(tone, {"--normalize=-6"})), 63);  // 127 x 0.501, truncated
    // With --hq, dithered or not, only a peak from 125 to 127 and no clipping are required.
    for (const char* dither : {"--hq", "--no-dither"}) {
        Converted hq = convert(tone, {"--hq", dither, "--normalize"});
        EXPECT_EQ(hq.clipped, 0u) << dither;
        EXPECT_GE(peak_of(hq), 125) << dither;
        EXPECT_LE(peak_of(hq), 127) << dither;
    }
    EXPECT_NEAR(20 * std::log10(convert(tone, {"--normalize"}).shaping.factor), 12.0, 0.1);
}

TEST(Trim, DropsQuietFramesAndMovesTheLoopWithThem) {
    // 230 frames: 100 zeros, 50 frames alternating -40 and 40, then 80 zeros, with lone 1s at
    // frames 20 and 200.
    std::vector<int> samples(100, 0);
    for (int i = 0; i < 50; ++i) samples.push_back(i % 2 ? 40 : -40);
    samples.insert(samples.end(), 80, 0);
    samples[20] = samples[200] = 1;  // below what --trim=-30 keeps
    const Bytes sound = mono8(samples);
    struct Case {
        std::vector<const char*> args;
        std::size_t count;
        std::uint64_t start, end;
        std::uint32_t loop;
    };
    // Plain --trim keeps frames 20 to 200, 181 of them, so 20 leave the start and 29 the end. A
    // loop start limits the cut: with -l120 the start is trimmed to frame 100 and the loop moves
    // to 20, and with -l10 only 10 frames go. At --gain=-20 the factor 0.1 turns the 1s into 0,
    // and at -40 even 40 becomes 0.4, truncated, so all 230 frames count as trimmed from the
    // start.
    const Case cases[] = {
        {{"--trim"}, 181, 20, 29, UINT32_MAX},             // the lone 1s are written as 1
        {{"--trim=-30"}, 50, 100, 80, UINT32_MAX},         // 1 of 128 is -42 dBFS
        {{"--trim=-30", "-l120"}, 130, 100, 0, 20},        // a looped sound keeps its end
        {{"--trim=-30", "-l10"}, 220, 10, 0, 0},           // nor is its loop start cut
        {{"--trim", "--gain=-20"}, 50, 100, 80, UINT32_MAX},  // what the level would make 0
        {{"--trim", "--gain=-40"}, 0, 230, 0, UINT32_MAX},    // ... all of it
    };
    for (const Case& c : cases) {
        Converted out = convert(sound, c.args);
        ASSERT_EQ(out.status, PcmarStatus::ok) << c.args[0];
        EXPECT_EQ(out.samples.size(), c.count) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(out.shaping.trimmed_start, c.start) << c.args.back();
        EXPECT_EQ(out.shaping.trimmed_end, c.end) << c.args.back();
        EXPECT_EQ(out.loop, c.loop) << c.args.back();
    }
}

TEST(Level, DecibelsBecomeTheSameFactorEverywhere) {
    for (double db : {-120.0, -40.0, -6.0, -0.5, 0.0, 0.1, 6.0, 24.0, 120.0}) {
        double ours = decibel_factor(db), libm = std::pow(10.0, db / 20);
        // The relative difference from the library's pow must stay below 1e-14 from -120 to 120
        // dB, and 0 dB must give exactly 1.
        EXPECT_NEAR(ours / libm, 1.0, 1e-14) << db;
    }
    EXPECT_EQ(decibel_factor(0), 1.0);
    EXPECT_EQ(peak_target(0), 127.0);
}

TEST(Level, OptionsAreCheckedBeforeAnythingIsRead) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--gain=loud"}, "--gain needs a number of decibels, not \"loud\""},
        {{"--gain=1e9"}, "--gain needs a number of decibels, not \"1e9\""},
        {{"--gain=3", "--normalize"}, "--gain and --normalize set the level each: give one"},
        {{"--trim="}, "option --trim needs a value after \"=\""},
        {{"--loop-end=-1"}, "--loop-end needs a whole number, not \"-1\""},
    };
    for (const Case& c : cases) {
        // Only parse_options runs here, with no file read, and the error text is compared word for
        // word.
        std::vector<const char*> args = c.args;
        args.push_back("in.wav");
        PcmarOptions options;
        std::string error;
        parse_options(args, options, error);
        EXPECT_EQ(error, c.error) << c.args[0];
    }
}

}  // namespace
