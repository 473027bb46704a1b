// Reading AIFF and AIFC files with --lenient: their chunks in any order,
// byte order and signed bytes, the 80-bit rate, the sustain loop.
#include <gtest/gtest.h>

#include "aiff_reader.h"
#include "pcmar_support.h"

using namespace pcmar;

namespace {

using test::Bytes;

// Big-endian, high byte first, as AIFF stores its numbers.
Bytes be16(std::uint32_t v) { return test::bytes({int(v >> 8 & 0xFF), int(v & 0xFF)}); }
Bytes be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// The 80-bit extended number of a whole rate.
Bytes extended(std::uint32_t rate) {
    // The exponent is the position of the rate's highest set bit, and the mantissa moves that bit
    // to bit 63, the explicit integer bit. For 44100 the highest bit is 15, so the exponent field
    // is 16398 and the mantissa is 44100 << 48.
    int exponent = 31;
    while (exponent > 0 && !(rate >> exponent)) --exponent;
    std::uint64_t mantissa = std::uint64_t{rate} << (63 - exponent);
    return be16(16383 + exponent) + be32(static_cast<std::uint32_t>(mantissa >> 32)) + be32(static_cast<std::uint32_t>(mantissa));
}

Bytes chunk(const char* id, const Bytes& payload) {
    // The size field leaves out the pad byte that brings an odd payload to an even length.
    Bytes out = id + be32(static_cast<std::uint32_t>(payload.size())) + payload;
    if (payload.size() % 2) out.push_back('\0');
    return out;
}

Bytes comm(int channels, std::uint32_t frames, int bits, std::uint32_t rate, const char* compression = nullptr) {
    Bytes payload = be16(channels) + be32(frames) + be16(bits) + extended(rate);
    // AIFC adds the four-character compression type and an empty name: a count byte of 0 and a pad
    // byte.
    if (compression) payload += std::string(compression, 4) + Bytes(1, '\0') + Bytes(1, '\0');
    return chunk("COMM", payload);
}

// The FORM size covers the four-byte kind as well as the chunks.
Bytes form(const char* kind, const Bytes& chunks) { return "FORM" + be32(static_cast<std::uint32_t>(4 + chunks.size())) + kind + chunks; }

// The SSND offset and block size are both 0, so the samples start right after them.
Bytes ssnd(const Bytes& samples) { return chunk("SSND", be32(0) + be32(0) + samples); }

// Markers 1 and 2 at `begin` and `end` (names of odd and even length), and
// an instrument whose sustain loop runs between them.
Bytes loop_chunks(std::uint32_t begin, std::uint32_t end) {
    // Each name's count byte plus its text must be even: "beg" makes 4 bytes with no pad, while
    // "en" makes 3 and so needs a pad byte.
    Bytes mark = be16(2) + be16(1) + be32(begin) + Bytes(1, '\x03') + "beg" + be16(2) + be32(end) + Bytes(1, '\x02') +
                 "en" + Bytes(1, '\0');
    // Eight zero bytes of notes, velocities and gain come first. Then a sustain loop of mode 1
    // runs from marker 1 to marker 2, and the release loop is all zeros.
    Bytes inst = Bytes(8, '\0') + be16(1) + be16(1) + be16(2) + be16(0) + be16(0) + be16(0);
    return chunk("MARK", mark) + chunk("INST", inst);
}

struct Converted {
    PcmarStatus status;
    std::vector<int> samples;
    std::uint32_t loop;
    std::string errors;
};

// Converts `file` with --lenient and `args`.
Converted convert(const Bytes& file, std::vector<const char*> args = {}) {
    // Without --lenient only WAV input is read, as the end of RefusesWhatItCannotReadWithOneLine
    // shows.
    args.insert(args.begin(), "--lenient");
    test::SampleConversion c = test::convert_bytes(file, args);
    return Converted{c.result.status, c.samples, c.result.loop, c.errors};
}

TEST(AiffReader, ReadsTheRateAsItsEightyBits) {
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 1u})
        EXPECT_EQ(extended_rate(reinterpret_cast<const std::uint8_t*>(extended(rate).data())), rate) << rate;
    // 22050.5 Hz is read as 22050; below 1, negative or beyond 2^32: 0 or the most.
    Bytes half = extended(22050);
    half[9] = 0x40;  // the mantissa's bit for one half: 22050 = 2^14 x 1.0101100010001 ...
    // The bit set above lies below the rate's integer part, so it adds only a fraction, which
    // reading drops.
    EXPECT_EQ(extended_rate(reinterpret_cast<const std::uint8_t*>(half.data())), 22050u);
    // The cases are an exponent for a value under 1, a set sign bit, 2^40, and the largest
    // exponent with a zero mantissa, which is infinity.
    const Bytes cases[] = {be16(16382) + Bytes(8, '\x80'), be16(0xC000 | 16390) + Bytes(8, '\x80'),
                           be16(16383 + 40) + Bytes(8, '\x80'), be16(0x7FFF) + Bytes(8, '\0')};
    const std::uint32_t expected[] = {0, 0, UINT32_MAX, UINT32_MAX};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(extended_rate(reinterpret_cast<const std::uint8_t*>(cases[i].data())), expected[i]) << i;
}

TEST(AiffReader, ConvertsEveryLayoutItTakes) {
    // Frames of the values 64 and -32 (of 128), stored as each layout stores them.
    struct Case {
        const char* name;
        Bytes file;
        std::vector<int> samples;
    };
    // Every layout encodes the same two 8-bit outputs. These are the bytes 64 and 0xE0 in 8 bits,
    // their top bytes in 16 and 24 bits, and 0.5 and -0.25 as floats.
    const Case cases[] = {
        {"AIFF 8-bit signed", form("AIFF", comm(1, 2, 8, 22050) + ssnd(test::bytes({64, 0xE0}))), {64, -32}},
        {"AIFF 16-bit big-endian stereo, SSND first",
         form("AIFF", ssnd(be16(0x4000) + be16(0x4000) + be16(0xE000) + be16(0xE000)) + comm(2, 2, 16, 22050)),
         {64, -32}},
        {"AIFF 12-bit in 16", form("AIFF", comm(1, 2, 12, 22050) + ssnd(be16(0x4000) + be16(0xE000))), {64, -32}},
        {"AIFF 24-bit", form("AIFF", comm(1, 2, 24, 22050) + ssnd(test::bytes({0x40, 0, 0, 0xE0, 0, 0}))), {64, -32}},
        {"AIFC sowt", form("AIFC", comm(1, 2, 16, 22050, "sowt") + ssnd(test::bytes({0, 0x40, 0, 0xE0}))), {64, -32}},
        {"AIFC twos", form("AIFC", comm(1, 2, 16, 22050, "twos") + ssnd(be16(0x4000) + be16(0xE000))), {64, -32}},
        {"AIFC fl32", form("AIFC", comm(1, 2, 32, 22050, "fl32") + ssnd(be32(0x3F000000) + be32(0xBE800000))), {64, -32}},
        {"AIFC FL64", form("AIFC", comm(1, 2, 64, 22050, "FL64") + ssnd(be32(0x3FE00000) + be32(0) + be32(0xBFD00000) + be32(0))),
         {64, -32}},
        {"an odd chunk before, padded", form("AIFF", chunk("NAME", "abc") + comm(1, 2, 8, 22050) + ssnd(test::bytes({64, 0xE0}))),
         {64, -32}},
        {"frames beyond the file", form("AIFF", comm(1, 9, 8, 22050) + ssnd(test::bytes({64, 0xE0}))), {64, -32}},
    };
    for (const Case& c : cases) {
        Converted out = convert(c.file);
        ASSERT_EQ(out.status, PcmarStatus::ok) << c.name << ": " << out.errors;
        EXPECT_EQ(out.samples, c.samples) << c.name;
    }
}

TEST(AiffReader, TakesTheSustainLoopAsLoopStartAndEnd) {
    Bytes samples;
    // Each sample's value equals its frame number, so the size of the output and its last value
    // show where it was cut.
    for (int i = 0; i < 100; ++i) samples.push_back(static_cast<char>(i));
    const Bytes head = comm(1, 100, 8, 22050) + ssnd(samples);
    // Markers stand between frames: a loop from 20 up to marker 60 plays
    // frames 20 to 59, the sample's last.
    Converted looped = convert(form("AIFF", loop_chunks(20, 60) + head));
    ASSERT_EQ(looped.status, PcmarStatus::ok) << looped.errors;
    EXPECT_EQ(looped.loop, 20u);
    ASSERT_EQ(looped.samples.size(), 60u);
    EXPECT_EQ(looped.samples.back(), 59);
    // An explicit loop start overrides the sustain loop. An explicit loop end is inclusive, so the
    // output keeps 80 frames.
    EXPECT_EQ(convert(form("AIFF", head + loop_chunks(20, 60)), {"-l5"}).loop, 5u);
    EXPECT_EQ(convert(form("AIFF", head + loop_chunks(20, 60)), {"--loop-end=79"}).samples.size(), 80u);
    // A loop whose end comes first, or whose marker is missing, is no loop.
    Converted backward = convert(form("AIFF", head + loop_chunks(60, 20)));
    // UINT32_MAX means no loop, and the output keeps all 100 frames.
    EXPECT_EQ(backward.loop, UINT32_MAX);
    EXPECT_EQ(backward.samples.size(), 100u);
}

TEST(AiffReader, RefusesWhatItCannotReadWithOneLine) {
    struct Case {
        Bytes file;
        const char* message;
    };
    const Case cases[] = {
        {form("AIFC", comm(1, 2, 16, 22050, "ima4") + ssnd(Bytes(4, '\0'))),
         "Error: The AIFC file is compressed (ima4); only uncompressed sound is read.\n"},
        {form("AIFF", ssnd(Bytes(4, '\0'))), "Error: Can't find Format chunkID."},
        {form("AIFF", comm(1, 2, 8, 22050)), "Error: Can't find Data chunkID."},
        {form("AIFF", comm(1, 2, 40, 22050) + ssnd(Bytes(4, '\0'))), "Error: Unsupported sample size 40 bits.\n"},
        {form("AIFF", "COMM" + be32(18) + be16(1)), "Error: Unexpected end of file.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(c.file).errors, c.message);
    // Without --lenient an AIFF file is no WAV file.
    SourceBuffer source;
    make_source(form("AIFF", comm(1, 2, 8, 22050) + ssnd(Bytes(2, '\0'))), source);
    SourceReader reader(view_of(source));
    WaveInfo info;
    OutputFormat format;
    // Parsing the bytes directly with parse_wave, outside the lenient path, reports a FORM file as
    // no_riff.
    EXPECT_EQ(parse_wave(reader, -1, info, format), PcmarStatus::no_riff);
}

}  // namespace
