#include "sample_measures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace pcmar;

namespace {

// The output's levels counted one sample at a time.
OutputLevels counted_levels(const std::vector<std::int8_t>& samples) {
    OutputLevels levels;
    levels.samples = samples.size();
    std::size_t first = 0, end = samples.size();
    while (first < end && samples[first] == 0) ++first;
    while (end > first && samples[end - 1] == 0) --end;
    levels.sounded = first < end;
    levels.leading_zeros = levels.sounded ? first : samples.size();
    levels.trailing_zeros = samples.size() - end;
    if (!levels.sounded) levels.trailing_zeros = 0;
    for (std::int8_t sample : samples) {
        std::int32_t v = sample;
        levels.peak = std::max(levels.peak, v < 0 ? -v : v);
        levels.sum += v;
        levels.sum_of_squares += static_cast<std::uint64_t>(v * v);
    }
    return levels;
}

TEST(OutputLevels, MatchACountOfEverySample) {
    // Lengths around a step of sixteen and past a block of 65536, with
    // full-scale runs where the sums of a block are largest, and silence
    // at the ends; handed over in blocks of varying size, as they are made.
    std::mt19937 random(7);
    struct Case {
        const char* name;
        std::size_t length;
        int low, high;  // the samples' range
        std::size_t silence;  // zeros at either end
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, 0},         {"one sample", 1, -128, -128, 0},
        {"fifteen", 15, -128, 127, 2},   {"sixteen", 16, -128, 127, 0},
        {"seventeen", 17, -5, 5, 3},     {"all -128", 70000, -128, -128, 0},
        {"all 127", 70000, 127, 127, 0}, {"noise", 200003, -128, 127, 5000},
        {"silence", 1000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::int8_t> samples(c.length);
        std::uniform_int_distribution<int> value(c.low, c.high);
        for (std::size_t i = 0; i < c.length; ++i)
            samples[i] = static_cast<std::int8_t>(i < c.silence || i + c.silence >= c.length ? 0 : value(random));
        OutputLevels measured;
        std::uniform_int_distribution<std::size_t> block(1, 100000);
        for (std::size_t at = 0; at < c.length;) {
            auto n = static_cast<std::uint32_t>(std::min(block(random), c.length - at));
            measure_samples(measured, samples.data() + at, n);
            at += n;
        }
        const OutputLevels expected = counted_levels(samples);
        EXPECT_EQ(measured.samples, expected.samples) << c.name;
        EXPECT_EQ(measured.peak, expected.peak) << c.name;
        EXPECT_EQ(measured.sum, expected.sum) << c.name;
        EXPECT_EQ(measured.sum_of_squares, expected.sum_of_squares) << c.name;
        EXPECT_EQ(measured.leading_zeros, expected.leading_zeros) << c.name;
        EXPECT_EQ(measured.trailing_zeros, expected.trailing_zeros) << c.name;
        EXPECT_EQ(measured.sounded, expected.sounded) << c.name;
    }
}

}  // namespace
