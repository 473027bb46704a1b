/*
 * Tests the pcmar resampler, from its 16.16 step through frame reading to streamed output. Input
 * bytes become a SourceBuffer, a SourceReader views or streams them, start_resampling turns a
 * WaveInfo and an output rate into a cursor, and resample_next or resample_measured then fill
 * signed 8-bit samples while the cursor carries the position from call to call. The cases check
 * which frame each output holds, how each layout reduces to one byte, reads past the data's end,
 * that every window size matches the in-memory result, and that a failing read fails the object.
 */
#include "resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pcm_samples.h"
#include "pcmar.h"
#include "pcmar_support.h"
#include "sample_measures.h"
#include "test_support.h"

using namespace pcmar;

namespace {

using test::Bytes;

// The expected step is the input rate times 65536 over the output rate, truncated: 44100 * 65536 /
// 32000 = 90316.8 gives 90316. The 4000000000 case needs 64 bits for its result, and an output
// rate of 0 must give 0.
TEST(ResampleStep, IsTheTruncatedRatioIn16Point16) {
    const std::tuple<std::uint32_t, std::int32_t, std::uint64_t> cases[] = {
        {22050, 22050, 65536}, {44100, 22050, 131072}, {44100, 32000, 90316}, {11025, 22050, 32768},
        {16000, 22050, 47554}, {4000000000u, 11025, 23777233560ull}, {44100, 0, 0},
    };
    for (auto [in, out, step] : cases) EXPECT_EQ(resample_step(in, out), step) << in << " to " << out;
}

// Resamples `frames` mono 8-bit frames whose value is their index + 128, and
// returns the indices of the frames picked.
std::vector<int> frames_picked(std::uint32_t in_rate, std::int32_t out_rate, int frames, std::uint32_t count) {
    // Frame i holds the byte i + 128, which reads as the signed value i, so each output names the
    // frame it came from while there are fewer than 128 frames. The data offset of 0 fits a source
    // that holds only the data.
    Bytes data;
    for (int i = 0; i < frames; ++i) data.push_back(static_cast<char>(i + 128));
    SourceBuffer source;
    make_source(data, source);
    SourceReader reader(view_of(source));
    WaveInfo info{in_rate, 8, 1, static_cast<std::uint32_t>(frames), 0};
    std::vector<std::int8_t> out(count);
    EXPECT_TRUE(test::resample_to_s8(reader, info, out_rate, count, out.data()));
    return std::vector<int>(out.begin(), out.end());
}

// Output n holds frame n * step / 65536, truncated. For 16000 to 22050 the step is 47554, so
// outputs 1 to 4 land at 0.73, 1.45, 2.18 and 2.90, giving frames 0, 1, 2 and 2. A count of 0
// writes nothing and still succeeds.
TEST(Resample, HoldsTheFrameAtOrBeforeEachPosition) {
    EXPECT_EQ(frames_picked(22050, 22050, 5, 5), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(frames_picked(44100, 22050, 10, 5), (std::vector<int>{0, 2, 4, 6, 8}));
    EXPECT_EQ(frames_picked(44100, 32000, 11, 8), (std::vector<int>{0, 1, 2, 4, 5, 6, 8, 9}));
    EXPECT_EQ(frames_picked(11025, 22050, 3, 6), (std::vector<int>{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(frames_picked(16000, 22050, 6, 8), (std::vector<int>{0, 0, 1, 2, 2, 3, 4, 5}));
    EXPECT_EQ(frames_picked(44100, 22050, 10, 0), (std::vector<int>{}));
}

struct ValueCase {
    const char* name;
    int bits, channels;
    Bytes frame;
    int value;
};

TEST(FrameValue, ScalesAndMixesEachLayout) {
    using test::bytes;
    // The table fits scaling each channel to 8 bits and averaging the channels, truncating toward
    // zero: 16-bit -1 gives 0 but -256 gives -1, stereo -512 and 511 sum to -1 and give 0, and
    // 8-bit channels 127, 127 and -128 sum to 126 and give 42.
    const ValueCase cases[] = {
        {"16-bit -1", 16, 1, test::le16(0xFFFF), 0},
        {"16-bit -256", 16, 1, test::le16(0xFF00), -1},
        {"16-bit -257", 16, 1, test::le16(0xFEFF), -1},
        {"16-bit 32767", 16, 1, test::le16(0x7FFF), 127},
        {"16-bit -32768", 16, 1, test::le16(0x8000), -128},
        {"8-bit 0", 8, 1, bytes({0}), -128},
        {"8-bit 128", 8, 1, bytes({128}), 0},
        {"8-bit 255", 8, 1, bytes({255}), 127},
        {"8-bit stereo 0 and 255", 8, 2, bytes({0, 255}), 0},
        {"8-bit stereo 0 and 0", 8, 2, bytes({0, 0}), -128},
        {"16-bit stereo -1 and 0", 16, 2, test::le16(0xFFFF) + test::le16(0), 0},
        {"16-bit stereo -512 and 511", 16, 2, test::le16(0xFE00) + test::le16(511), 0},
        {"16-bit stereo -512 and -1", 16, 2, test::le16(0xFE00) + test::le16(0xFFFF), -1},
        {"16-bit stereo full scale", 16, 2, test::le16(0x7FFF) + test::le16(0x7FFF), 127},
        {"24-bit -65536", 24, 1, bytes({0x00, 0x00, 0xFF}), -1},
        {"24-bit -65535", 24, 1, bytes({0x01, 0x00, 0xFF}), 0},
        {"24-bit max", 24, 1, bytes({0xFF, 0xFF, 0x7F}), 127},
        {"32-bit min", 32, 1, test::le32(0x80000000u), -128},
        {"32-bit stereo", 32, 2, test::le32(0x01000000u) + test::le32(0x02000000u), 1},
        {"8-bit three channels", 8, 3, bytes({255, 255, 0}), 42},
        {"16-bit four channels", 16, 4, test::le16(0x7FFF) + test::le16(0x7FFF) + test::le16(0) + test::le16(0), 63},
    };
    for (const ValueCase& c : cases) {
        SourceBuffer source;
        make_source(c.frame, source);
        WaveInfo info{22050, static_cast<std::uint16_t>(c.bits), static_cast<std::uint16_t>(c.channels),
                      static_cast<std::uint32_t>(c.frame.size()), 0};
        EXPECT_EQ(frame_value(source.bytes.get(), info), c.value) << c.name;
        // The resampler's fast paths must agree with the general reading.
        std::int8_t out = 0;
        SourceReader reader(view_of(source));
        EXPECT_TRUE(test::resample_to_s8(reader, info, 22050, 1, &out));
        EXPECT_EQ(out, c.value) << c.name;
    }
}

TEST(Resample, PartialLastFrameReadsWhatFollowsTheData) {
    // 16-bit mono with 3 data bytes: the second frame's high byte is the
    // first byte after the data. Upsampling 4x reads it.
    Bytes file = test::wav(8000, 16, 1, test::bytes({0x00, 0x40, 0x00})) + test::bytes({0xC0});
    // The header's data size becomes 3, so the data ends halfway through frame 1 and the appended
    // 0xC0 follows it. Frame 0 is 0x4000, read as 64; frame 1 becomes 0xC000, read as -64, and at
    // a quarter-frame step outputs 4 and 5 hold it.
    file.replace(40, 4, test::le32(3));
    SourceBuffer source;
    make_source(file, source);
    SourceReader reader(view_of(source));
    WaveInfo info{8000, 16, 1, 3, 44};
    std::int8_t out[6];
    EXPECT_TRUE(test::resample_to_s8(reader, info, 32000, 6, out));
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{64, 64, 64, 64, -64, -64}));

    // At the end of the file the missing byte reads as 0, never beyond.
    Bytes cut = file.substr(0, file.size() - 1);
    // Without the 0xC0, frame 1's high byte lies past the end of the file and reads as 0, so
    // output 5 is 0.
    make_source(cut, source);
    SourceReader cut_reader(view_of(source));
    EXPECT_TRUE(test::resample_to_s8(cut_reader, info, 32000, 6, out));
    EXPECT_EQ(out[5], 0);
}

}  // namespace

namespace {

TEST(Resample, ReadingThroughAnySizeOfWindowGivesTheSameSamples) {
    struct Layout {
        std::uint32_t rate;
        int bits, channels;
        std::size_t data;  // bytes, not always whole frames
        std::int32_t out_rate;
    };
    const Layout layouts[] = {{44100, 16, 2, 4001, 32000}, {8000, 8, 1, 999, 32000}, {22050, 8, 2, 1001, 11025},
                              {48000, 24, 3, 1000, 16000}, {11025, 16, 1, 777, 22050}, {96000, 32, 2, 1606, 32000}};
    std::uint32_t seed = 99;
    test::TempDir dir;
    for (const Layout& l : layouts) {
        Bytes data;
        for (std::size_t i = 0; i < l.data; ++i) data.push_back(static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24));
        // A chunk after the data supplies a partial last frame's bytes.
        Bytes file = test::wav(l.rate, l.bits, l.channels, data) + "LIST" + test::le32(2) + "xy";
        std::uint32_t frame_bytes = static_cast<std::uint32_t>(l.bits / 8 * l.channels);
        // The number of output samples the data covers, truncated, in 64 bits: 4001 bytes of
        // 16-bit stereo at 44100 Hz give 4001 * 32000 / (4 * 44100) = 725.8, so 725.
        auto count = static_cast<std::uint32_t>(std::uint64_t{l.data} * static_cast<std::uint32_t>(l.out_rate) /
                                                (std::uint64_t{frame_bytes} * l.rate));
        WaveInfo info{l.rate, static_cast<std::uint16_t>(l.bits), static_cast<std::uint16_t>(l.channels),
                      static_cast<std::uint32_t>(l.data), 44};

        SourceBuffer source;
        make_source(file, source);
        SourceReader in_memory(view_of(source));
        std::vector<std::int8_t> expected(count);
        ASSERT_TRUE(test::resample_to_s8(in_memory, info, l.out_rate, count, expected.data()));

        // The loudest sample of every whole frame, skipped by the
        // resampler or not.
        const int bytes = l.bits / 8;
        std::int64_t peak = 0;
        // The bound drops the partial last frame's bytes and the step is one sample, so every
        // channel of every whole frame counts toward the peak.
        for (std::size_t i = 0; i < l.data / frame_bytes * frame_bytes; i += bytes)
            peak = std::max<std::int64_t>(peak, std::abs(pcm_sample(reinterpret_cast<const std::uint8_t*>(data.data() + i), bytes)));

        test::write_file(dir.path / "in.wav", file);
        for (std::size_t window : {1, 5, 64, 4096}) {
            for (bool measured : {false, true}) {
                SourceReader streamed;
                ASSERT_EQ(streamed.open((dir.path / "in.wav").string(), window), LoadStatus::ok);
                std::vector<std::int8_t> actual(count);
                // In uneven pieces, as the writer asks for them.
                ResampleCursor cursor = start_resampling(info, l.out_rate);
                InputPeak input;
                // Pieces grow 1, 4, 13, 40 and so on, each cut to what remains, so calls stop at
                // irregular points within a window and the cursor must carry the position across
                // them.
                for (std::uint32_t done = 0, piece = 1; done < count; done += piece, piece = piece * 3 + 1) {
                    piece = std::min(piece, count - done);
                    ASSERT_EQ(measured ? resample_measured(streamed, info, cursor, input, actual.data() + done, piece)
                                       : resample_next(streamed, info, cursor, actual.data() + done, piece),
                              PcmarStatus::ok);
                }
                const std::string where = std::to_string(l.bits) + " bits, " + std::to_string(l.channels) +
                                          " channels, window " + std::to_string(window) + (measured ? ", measured" : "");
                EXPECT_EQ(actual, expected) << where;
                if (!measured) continue;
                // measure_frames_to carries the measure on through the last whole frame, so frames
                // the resampler stepped over also count toward the peak.
                ASSERT_EQ(measure_frames_to(input, streamed, info, whole_frames(info)), PcmarStatus::ok);
                EXPECT_EQ(input.integer_peak, peak) << where;
            }
        }
    }
}

}  // namespace

namespace {

TEST(Resample, AReadThatFailsInTheMiddleOfTheDataFailsTheObject) {
    Bytes file = test::wav(22050, 8, 1, Bytes(5000, '\x80'));
    // The file's reads fail after 2000 bytes, inside its 5000 bytes of data; a null file skips the
    // test instead of failing it. parse_wave needs only the header, so the failure shows up while
    // writing the object.
    std::FILE* failing = test::file_failing_after(file, 2000);
    if (!failing) GTEST_SKIP() << "no way to make a failing file on this system";
    SourceReader reader;
    ASSERT_EQ(reader.attach(failing, 256), LoadStatus::ok);
    WaveInfo info;
    OutputFormat format;
    ASSERT_EQ(parse_wave(reader, -1, info, format), PcmarStatus::ok);
    TextSink out = memory_sink();
    SampleWriting plain;
    EXPECT_EQ(write_sample_object(out, "x", reader, info, format, -1, plain), PcmarStatus::unreadable);
}

}  // namespace
