/*
 * Tests the WAV header parser and the rate chooser through pcmar's own reporting, so each case
 * checks both the status and the exact text a user would see. parse loads the bytes, runs
 * parse_wave on a reader over them, then prints warnings, the format lines on success and the
 * status message as pcmar does. The strict tests edit the canonical 44-byte file from test::wav at
 * fixed field offsets; the lenient tests build files chunk by chunk in any order. The last test
 * covers how float frames fold into one 8-bit value.
 */
#include "wave_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "pcmar.h"
#include "resampler.h"
#include "test_support.h"

using namespace pcmar;

namespace {

using test::Bytes;
using test::le16;
using test::le32;
using test::wav;

// Everything one parse produces: the status, the header fields, the chosen output format and the
// two printed texts.
struct Parsed {
    PcmarStatus status;
    WaveInfo info;
    OutputFormat format;
    std::string report, errors;  // as pcmar prints them
};

// forced_index picks a rate table entry in place of the parser's choice, and -1 leaves the choice
// to it; reading selects strict or lenient parsing.
Parsed parse(const Bytes& file, int forced_index = -1, Reading reading = Reading::strict) {
    SourceBuffer source;
    make_source(file, source);
    Parsed p{};
    SourceReader reader(view_of(source));
    SampleResult read;
    // The fields go into a SampleResult so report_warnings sees the same result pcmar would hand
    // it.
    read.status = parse_wave(reader, forced_index, read.info, read.format, reading);
    p.status = read.status;
    p.info = read.info;
    p.format = read.format;
    TextSink report = memory_sink(), errors = memory_sink();
    // Warnings go to errors before anything else, and format lines are written only on success, so
    // a failing file leaves report empty.
    report_warnings(read, errors);
    if (p.status == PcmarStatus::ok) write_format_lines(report, p.info, p.format);
    report_status(p.status, "in.wav", "in.s", p.info, errors);
    p.report = std::string(sink_text(report));
    p.errors = std::string(sink_text(errors));
    return p;
}

TEST(ChooseRate, TakesTheNearestTableRateAndTheLowerIndexOnATie) {
    // 13512 and 13513 fall either side of the midpoint between indices 0 and 1, while 19025 and
    // 27025 are exact midpoints and go to the lower index; an input of 0 takes index 0, 127999
    // still maps to the top index, and 128000 is refused, leaving rate_index at -1.
    const std::pair<std::uint32_t, int> cases[] = {
        {44100, 3}, {22050, 2}, {8000, 0}, {0, 0}, {19025, 1}, {13512, 0}, {13513, 1},
        {27025, 2}, {27026, 3}, {127999, 3},
    };
    for (auto [rate, index] : cases) {
        OutputFormat format;
        EXPECT_TRUE(choose_rate(rate, format)) << rate;
        EXPECT_EQ(format.rate_index, index) << rate;
        EXPECT_EQ(format.rate, kRateTable[index]) << rate;
    }
    OutputFormat format;
    EXPECT_FALSE(choose_rate(128000, format));
    EXPECT_EQ(format.rate_index, -1);
}

TEST(ParseWave, ReadsTheFormatAndPrintsBothLines) {
    // 176400 bytes of 16-bit stereo are 44100 frames, one second; at index 3 (32000 Hz) that
    // becomes 32000 output samples, one byte each, since the output is 8-bit mono.
    Parsed p = parse(wav(44100, 16, 2, Bytes(176400, '\0')));
    ASSERT_EQ(p.status, PcmarStatus::ok) << p.errors;
    EXPECT_EQ(p.format.sample_count, 32000u);
    EXPECT_EQ(p.format.rate_index, 3);
    // The canonical header is 44 bytes, so the samples start there.
    EXPECT_EQ(p.info.data_offset, 44u);
    EXPECT_EQ(p.report, "in :44100Hz, 176400bytes 16bits 2ch\nout:32000Hz, 32000bytes 8bits 1ch\n");
    EXPECT_EQ(p.errors, "");
}

TEST(ParseWave, AForcedRateHoldsWhateverTheInputRate) {
    struct Case {
        std::uint32_t rate;
        int index;
        const char* report;
    };
    // 800 one-byte frames at 8000 Hz forced to 32000 Hz give 800 × 32000 / 8000 = 3200 samples; at
    // 3000000000 Hz forced to 11025 Hz they give 800 × 11025 / 3000000000, under 1, so 0.
    const Case cases[] = {
        {8000, 3, "in :8000Hz, 800bytes 8bits 1ch\nout:32000Hz, 3200bytes 8bits 1ch\n"},
        // Even one far past any rate that could be chosen, printed unsigned.
        {3000000000u, 0, "in :3000000000Hz, 800bytes 8bits 1ch\nout:11025Hz, 0bytes 8bits 1ch\n"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(wav(c.rate, 8, 1, Bytes(800, '\x80')), c.index);
        ASSERT_EQ(p.status, PcmarStatus::ok) << c.rate;
        EXPECT_EQ(p.format.rate, kRateTable[c.index]) << c.rate;
        EXPECT_EQ(p.report, c.report) << c.rate;
    }
}

TEST(ParseWave, CountsOutputSamplesAsTheExactTruncatedQuotient) {
    struct Case {
        std::uint32_t rate;
        int bits, channels;
        std::size_t data;
        int forced_index;  // -1: the rate chosen for the input
        std::uint32_t count;
    };
    // The count is frames × output rate / input rate, truncated: 48000 Hz 24-bit stereo has 6-byte
    // frames, 600 bytes are 100 frames, and 100 × 32000 / 48000 = 66.67 gives 66. Bits below 8, no
    // channels and an input rate of 0 all give 0 samples rather than a failure.
    const Case cases[] = {
        {22050, 16, 1, 3, -1, 1},      // 1.5 frames give 1 sample
        {44100, 16, 2, 0, -1, 0},      // no data
        {44100, 4, 1, 100, -1, 0},     // bits below 8
        {44100, 8, 0, 100, -1, 0},     // no channels
        {0, 8, 1, 100, -1, 0},         // input rate 0 (chooses 11025)
        {11025, 8, 1, 1, 2, 2},        // 1 frame at 11025 to 22050
        {48000, 24, 2, 600, -1, 66},   // 100 frames at 48000 to 32000: 66.67
        {96000, 32, 3, 1200, -1, 33},  // 100 frames at 96000 to 32000: 33.3
    };
    for (const Case& c : cases) {
        Parsed p = parse(wav(c.rate, c.bits, c.channels, Bytes(c.data, '\0')), c.forced_index);
        ASSERT_EQ(p.status, PcmarStatus::ok) << c.rate << " " << c.bits;
        EXPECT_EQ(p.format.sample_count, c.count) << c.rate << " " << c.bits << " " << c.channels;
    }
}

// A file the parser must reject and the exact error text it must print.
struct FailureCase {
    const char* name;
    Bytes file;
    const char* message;
};

TEST(ParseWave, ReportsEveryFaultWithItsMessage) {
    const Bytes good = wav(22050, 8, 1, "abcd");
    // good is the canonical file with 4 data bytes; with overwrites bytes in place at a fixed
    // offset: 0 RIFF, 8 WAVE, 12 "fmt ", 16 fmt size, 20 format tag, 24 rate, 34 bits, 36 "data",
    // 40 data size, 44 samples.
    auto with = [&](std::size_t at, const Bytes& replacement) {
        Bytes f = good;
        f.replace(at, replacement.size(), replacement);
        return f;
    };
    // In strict mode data must follow fmt directly, so a LIST chunk between them, or a fmt size
    // that points past the end, leaves data unfound. With a fmt size of 2 the 16 format bytes from
    // offset 20 still overrun the 30-byte file, giving an end of file. Cutting at 46 keeps 2 of
    // the 4 data bytes, so the truncation warning prints before the rate error.
    const FailureCase cases[] = {
        {"empty", "", "Error: Can't find RIFF groupID."},
        {"no RIFF", with(0, "RIFX"), "Error: Can't find RIFF groupID."},
        {"no WAVE", with(8, "WAVF"), "Error: Can't find WAVE typeID."},
        {"cut inside WAVE", good.substr(0, 10), "Error: Can't find WAVE typeID."},
        {"no fmt", with(12, "fmtx"), "Error: Can't find Format chunkID."},
        {"several faults report the first", with(8, "xxxxxxxx"), "Error: Can't find WAVE typeID."},
        {"not PCM", with(20, le16(3)), "Error: This file is not Microsoft PCM format."},
        {"cut before the format tag", good.substr(0, 20), "Error: This file is not Microsoft PCM format."},
        {"LIST before data",
         good.substr(0, 36) + "LIST" + le32(4) + "INFO" + good.substr(36),
         "Error: Can't find Data chunkID."},
        {"fmt size past the end", with(16, le32(0xFFFFFFF0u)), "Error: Can't find Data chunkID."},
        {"cut inside the format fields", "RIFF" + le32(0) + "WAVEfmt " + le32(2) + le16(1) + "data" + le32(0),
         "Error: Unexpected end of file.\n"},
        {"cut inside the data head", good.substr(0, 42), "Error: Unexpected end of file.\n"},
        {"12 bits", with(34, le16(12)), "Error: Unsupported sample size 12 bits.\n"},
        {"40 bits", with(34, le16(40)), "Error: Unsupported sample size 40 bits.\n"},
        {"192 kHz", with(24, le32(192000)), "Error: Unsupported sampling rate 192000Hz.\n"},
        // With several faults: the checks, the end of file, the sample size,
        // the clamp, then the rate.
        {"12 bits and cut short", with(34, le16(12)).substr(0, 42), "Error: Unexpected end of file.\n"},
        {"12 bits at 192 kHz", with(34, le16(12)).replace(24, 4, le32(192000)),
         "Error: Unsupported sample size 12 bits.\n"},
        {"cut data at 192 kHz", with(24, le32(192000)).substr(0, 46),
         "Warning: Data chunk truncated to 2 bytes.\nError: Unsupported sampling rate 192000Hz.\n"},
    };
    // Every failure leaves report empty, since format lines are written only on ok.
    for (const FailureCase& c : cases) {
        Parsed p = parse(c.file);
        EXPECT_NE(p.status, PcmarStatus::ok) << c.name;
        EXPECT_EQ(p.errors, c.message) << c.name;
        EXPECT_EQ(p.report, "") << c.name;
    }
}

TEST(ParseWave, AcceptsAnExtendedFormatChunk) {
    Bytes file = wav(22050, 8, 1, "abcd");
    // A fmt size of 18 with a 2-byte extension inserted at 36 moves "data" to 38 and the samples
    // to 46; the parser skips the extension by the fmt size.
    file.replace(16, 4, le32(18));
    file.insert(36, le16(0));
    Parsed p = parse(file);
    ASSERT_EQ(p.status, PcmarStatus::ok) << p.errors;
    EXPECT_EQ(p.info.data_offset, 46u);
    EXPECT_EQ(p.info.data_size, 4u);
}

TEST(ParseWave, ClampsDataThatRunsPastTheEnd) {
    Bytes file = wav(22050, 8, 1, "abcdef");
    // The data size says 1000 but only 6 bytes follow, so the size is cut to 6 with a warning and
    // parsing still succeeds; 22050 Hz maps to itself, so both lines show 6 bytes.
    file.replace(40, 4, le32(1000));
    Parsed p = parse(file);
    ASSERT_EQ(p.status, PcmarStatus::ok);
    EXPECT_EQ(p.errors, "Warning: Data chunk truncated to 6 bytes.\n");
    EXPECT_EQ(p.report, "in :22050Hz, 6bytes 8bits 1ch\nout:22050Hz, 6bytes 8bits 1ch\n");
}

}  // namespace

namespace {

// A chunk: its id, its size, its payload and a pad byte when the size is odd.
Bytes chunk(const char* id, const Bytes& payload) {
    // The pad byte keeps the next chunk at an even offset, while the size field holds the unpadded
    // length.
    return id + le32(static_cast<std::uint32_t>(payload.size())) + payload + (payload.size() % 2 ? Bytes(1, '\0') : "");
}

// The RIFF size is written as 0, which lenient parsing does not read; kind lets a test build RF64
// or a wrong group id.
Bytes riff(const Bytes& chunks, const char* kind = "RIFF") { return kind + le32(0) + "WAVE" + chunks; }

// The 16-byte fmt payload: tag, channels, rate, byte rate, block align and bits, with byte rate
// and block align computed from the others.
Bytes fmt_payload(int tag, int channels, std::uint32_t rate, int bits) {
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * channels * bits / 8) + le16(channels * bits / 8) +
           le16(bits);
}

// A "fmt " payload of WAVE_FORMAT_EXTENSIBLE with the given subformat tag.
Bytes extensible(int subformat, int channels, std::uint32_t rate, int bits, int valid_bits) {
    // After the 16 base bytes come an extension size of 22, the valid bits, a channel mask of 0,
    // the 2-byte subformat tag and a fixed 14-byte tail, 40 bytes in all.
    return fmt_payload(0xFFFE, channels, rate, bits) + le16(22) + le16(valid_bits) + le32(0) + le16(subformat) +
           test::bytes({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
}

// A "smpl" payload with one loop starting at `start`.
Bytes smpl_payload(std::uint32_t start) {
    // 28 zero bytes, a loop count of 1 at offset 28 and a zero at 32, then one 24-byte loop whose
    // start sits 8 bytes in and whose end is start + 100; 60 bytes in all.
    return Bytes(28, '\0') + le32(1) + le32(0) + le32(0) + le32(0) + le32(start) + le32(start + 100) + le32(0) + le32(0);
}

Bytes floats(std::initializer_list<float> values) {
    Bytes out;
    // bit_cast takes each float's bits unchanged and le32 stores them little-endian, 4 bytes per
    // value.
    for (float v : values) out += le32(std::bit_cast<std::uint32_t>(v));
    return out;
}

// Lenient parsing with the rate left to the parser.
Parsed parse_lenient(const Bytes& file) { return parse(file, -1, Reading::lenient); }

// An 8-bit mono 22050 Hz fmt chunk, 24 bytes with its head; kData5 takes 8 + 5 + 1 = 14 bytes.
const Bytes kFmt8 = chunk("fmt ", fmt_payload(1, 1, 22050, 8));
const Bytes kData5 = chunk("data", "abcde");  // odd: a pad byte follows

// data_offset is where the samples start, and data_size is their count after any clamping.
struct LenientCase {
    const char* name;
    Bytes file;
    const char* errors;
    std::uint64_t data_offset, data_size;
    int loop;  // the file's own loop start; -1: none
};

TEST(ParseWaveLenient, WalksTheChunksInAnyOrder) {
    // Offsets add the 12-byte RIFF head, each chunk before data with its pad, and data's own
    // 8-byte head: JUNK takes 8 + 7 + 1 = 16 bytes and LIST 8 + 6 = 14, so samples start at 12 +
    // 16 + 24 + 14 + 8 = 74. The first data chunk wins, and a smpl chunk counts before or after
    // data.
    const LenientCase cases[] = {
        {"JUNK before fmt, LIST between fmt and data", riff(chunk("JUNK", Bytes(7, 'j')) + kFmt8 + chunk("LIST", "INFOxy") + kData5),
         "", 12 + 16 + 24 + 14 + 8, 5, -1},
        {"data before fmt", riff(kData5 + kFmt8), "", 20, 5, -1},
        {"an odd chunk's pad byte is skipped", riff(kFmt8 + chunk("odd ", "123") + kData5), "", 12 + 24 + 12 + 8, 5, -1},
        {"smpl before data", riff(kFmt8 + chunk("smpl", smpl_payload(1234)) + kData5), "", 12 + 24 + 68 + 8, 5, 1234},
        {"smpl after data", riff(kFmt8 + kData5 + chunk("smpl", smpl_payload(77))), "", 12 + 24 + 8, 5, 77},
        {"smpl without loops", riff(kFmt8 + kData5 + chunk("smpl", Bytes(36, '\0'))), "", 12 + 24 + 8, 5, -1},
        {"the first of two data chunks", riff(kFmt8 + kData5 + chunk("data", "xy")), "", 12 + 24 + 8, 5, -1},
        {"the RIFF size is not read", "RIFF" + le32(3) + "WAVE" + kFmt8 + kData5, "", 12 + 24 + 8, 5, -1},
        {"a data size of all ones runs to the end", riff(kFmt8) + "data" + le32(0xFFFFFFFF) + "abc",
         "Warning: Data chunk truncated to 3 bytes.\n", 12 + 24 + 8, 3, -1},
        {"data past the end is clamped", riff(kFmt8) + "data" + le32(100) + "abc",
         "Warning: Data chunk truncated to 3 bytes.\n", 12 + 24 + 8, 3, -1},
        {"RF64 takes the data size from ds64",
         riff(chunk("ds64", test::le32(0) + le32(0) + le32(4) + le32(0) + Bytes(12, '\0')) + kFmt8, "RF64") + "data" +
             le32(0xFFFFFFFF) + "abcdef",
         "", 12 + 36 + 24 + 8, 4, -1},
        {"RF64 whose ds64 is too short to say", riff(chunk("ds64", Bytes(8, '\0')) + kFmt8, "RF64") + "data" +
             le32(0xFFFFFFFF) + "abcdef",
         "Warning: Data chunk truncated to 6 bytes.\n", 12 + 16 + 24 + 8, 6, -1},
        {"smpl cut inside its loop", riff(kFmt8 + kData5) + "smpl" + le32(60) + smpl_payload(9).substr(0, 40), "",
         12 + 24 + 8, 5, -1},
        // A streaming writer that never came back to write the data's size.
        {"a data size of 0 with samples after it", riff(kFmt8) + "data" + le32(0) + "\x80\x81\x82",
         "Warning: Data chunk size not written; read to the end of the file, 3 bytes.\n", 12 + 24 + 8, 3, -1},
        {"RF64 whose ds64 says 0", riff(chunk("ds64", Bytes(28, '\0')) + kFmt8, "RF64") + "data" + le32(0xFFFFFFFF) +
             "\x80\x81",
         "Warning: Data chunk size not written; read to the end of the file, 2 bytes.\n", 12 + 36 + 24 + 8, 2, -1},
        {"an empty data chunk before another chunk", riff(kFmt8 + chunk("data", "") + chunk("LIST", "xy")), "",
         12 + 24 + 8, 0, -1},
        {"an odd fmt chunk without its pad byte",
         riff("fmt " + le32(17) + fmt_payload(1, 1, 22050, 8) + "x" + kData5), "", 12 + 25 + 8, 5, -1},
    };
    // In RF64 a data size of all ones takes the size from ds64, 4 of the 6 bytes here; a ds64 too
    // short to hold it reads to the end with the truncation warning. A data size of 0, or a ds64
    // size of 0, followed by bare bytes reads to the end with its own warning, but an empty data
    // chunk followed by another chunk keeps its size of 0. A fmt size of 17 with no pad byte still
    // finds data at 12 + 25 + 8 = 45.
    for (const LenientCase& c : cases) {
        Parsed p = parse_lenient(c.file);
        ASSERT_EQ(p.status, PcmarStatus::ok) << c.name << ": " << p.errors;
        EXPECT_EQ(p.errors, c.errors) << c.name;
        EXPECT_EQ(p.info.data_offset, c.data_offset) << c.name;
        EXPECT_EQ(p.info.data_size, c.data_size) << c.name;
        // has_loop is false when smpl lists no loops or is cut inside its loop, so those rows
        // expect -1.
        EXPECT_EQ(p.info.has_loop ? static_cast<int>(p.info.loop_start) : -1, c.loop) << c.name;
    }
}

TEST(ParseWaveLenient, ReadsEveryPcmAndFloatLayout) {
    struct Case {
        const char* name;
        Bytes fmt;
        PcmarStatus status;
        int bits;
        bool is_float;
    };
    // Extensible files are judged by their subformat tag: 1 reads as PCM, 3 as float, others as
    // not_pcm, as does a fmt cut to 30 of its 40 bytes. A block align of 8 for 24-bit stereo means
    // 4-byte slots and is refused, while a block align of 0 is accepted.
    const Case cases[] = {
        {"8-bit PCM", fmt_payload(1, 1, 8000, 8), PcmarStatus::ok, 8, false},
        {"24-bit PCM, 6 channels", fmt_payload(1, 6, 8000, 24), PcmarStatus::ok, 24, false},
        {"32-bit float", fmt_payload(3, 2, 8000, 32), PcmarStatus::ok, 32, true},
        {"64-bit float", fmt_payload(3, 1, 8000, 64), PcmarStatus::ok, 64, true},
        {"extensible PCM, 20 valid bits in 24", extensible(1, 2, 8000, 24, 20), PcmarStatus::ok, 24, false},
        {"extensible float", extensible(3, 1, 8000, 32, 32), PcmarStatus::ok, 32, true},
        {"extensible of another subformat", extensible(2, 1, 8000, 16, 16), PcmarStatus::not_pcm, 0, false},
        {"extensible with a short fmt", extensible(1, 1, 8000, 16, 16).substr(0, 30), PcmarStatus::not_pcm, 0, false},
        {"ADPCM", fmt_payload(2, 1, 8000, 4), PcmarStatus::not_pcm, 0, false},
        {"mu-law", fmt_payload(7, 1, 8000, 8), PcmarStatus::not_pcm, 0, false},
        {"16-bit float", fmt_payload(3, 1, 8000, 16), PcmarStatus::unsupported_bits, 16, true},
        {"12-bit PCM", fmt_payload(1, 1, 8000, 12), PcmarStatus::unsupported_bits, 12, false},
        // Samples could lie in the low or the high bytes of wider slots.
        {"24-bit samples in 4-byte slots", fmt_payload(1, 2, 8000, 24).replace(12, 2, le16(8)),
         PcmarStatus::unsupported_layout, 24, false},
        {"a block align of 0", fmt_payload(1, 2, 8000, 16).replace(12, 2, le16(0)), PcmarStatus::ok, 16, false},
    };
    for (const Case& c : cases) {
        // Each fmt is wrapped with 48 zero data bytes in an otherwise valid file, so the status
        // depends on the fmt alone.
        Parsed p = parse_lenient(riff(chunk("fmt ", c.fmt) + chunk("data", Bytes(48, '\0'))));
        EXPECT_EQ(p.status, c.status) << c.name << ": " << p.errors;
        // bits and is_float are filled even on unsupported_bits, while not_pcm rows expect 0 bits.
        EXPECT_EQ(p.info.bits, c.bits) << c.name;
        EXPECT_EQ(p.info.is_float, c.is_float) << c.name;
    }
}

TEST(ParseWaveLenient, ReportsWhatIsMissingOrCut) {
    const Bytes fmt = chunk("fmt ", fmt_payload(1, 1, 8000, 8));
    // A cut chunk head or body before fmt or data reads as that chunk missing, while a cut inside
    // fmt is an end of file. A LIST size of all ones jumps past the file's end, so the data after
    // it is never seen. At 1 Hz the nearest rate is 11025 Hz, and 400000 × 11025 = 4410000000
    // exceeds 4294967295.
    const FailureCase cases[] = {
        {"no RIFF", "RIFX" + riff(fmt + kData5).substr(4), "Error: Can't find RIFF groupID."},
        {"no WAVE", riff(fmt + kData5).replace(8, 4, "WAVX"), "Error: Can't find WAVE typeID."},
        {"no fmt", riff(chunk("LIST", "xx") + kData5), "Error: Can't find Format chunkID."},
        {"cut inside a chunk head before fmt", riff("JUN"), "Error: Can't find Format chunkID."},
        {"cut inside a chunk before fmt", riff("JUNK" + le32(100) + "abc"), "Error: Can't find Format chunkID."},
        {"cut inside fmt", riff("fmt " + le32(16) + fmt_payload(1, 1, 8000, 8).substr(0, 10)),
         "Error: Unexpected end of file.\n"},
        {"no data", riff(fmt + chunk("LIST", "xx")), "Error: Can't find Data chunkID."},
        {"cut inside the data head", riff(fmt) + "dat", "Error: Can't find Data chunkID."},
        {"cut inside a chunk before data", riff(fmt) + "LIST" + le32(50) + "INFO", "Error: Can't find Data chunkID."},
        {"data hidden by a size of all ones", riff(fmt) + "LIST" + le32(0xFFFFFFFF) + kData5,
         "Error: Can't find Data chunkID."},
        {"samples in slots wider than they are", riff(chunk("fmt ", fmt_payload(1, 2, 8000, 24).replace(12, 2, le16(8))) + kData5),
         "Error: Unsupported frame layout: 24-bit samples in frames of 8 bytes for 2 channels.\n"},
        {"more samples than an object holds", riff(chunk("fmt ", fmt_payload(1, 1, 1, 8)) + chunk("data", Bytes(400000, '\x80'))),
         "Error: The output would hold more than 4294967295 samples.\n"},
    };
    for (const FailureCase& c : cases) {
        Parsed p = parse_lenient(c.file);
        EXPECT_NE(p.status, PcmarStatus::ok) << c.name;
        EXPECT_EQ(p.errors, c.message) << c.name;
        EXPECT_EQ(p.report, "") << c.name;
    }
}

TEST(FrameValueLenient, FloatFramesTruncateAndClamp) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        int channels;
        Bytes frame;
        int value;
    };
    // Channels are averaged, scaled by 128, truncated toward zero and clamped to -128..127: 1.0
    // gives 128, clamped to 127; -0.99 gives -126.72, so -126; -0.0078 gives -0.998, so 0; and
    // (1.0 + 0.5 - 0.25) / 3 × 128 = 53.3 gives 53.
    const Case cases[] = {
        {"1.0 gives 127", 1, floats({1.0f}), 127},
        {"-1.0 gives -128", 1, floats({-1.0f}), -128},
        {"0.5 gives 64", 1, floats({0.5f}), 64},
        {"toward zero", 1, floats({-0.0078f}), 0},
        {"-0.99 gives -126", 1, floats({-0.99f}), -126},
        {"over full scale clamps", 1, floats({3.0f}), 127},
        {"NaN gives 0", 1, floats({nan}), 0},
        {"infinity clamps", 1, floats({-inf}), -128},
        {"infinities that cancel give NaN, so 0", 2, floats({inf, -inf}), 0},
        {"the mean of the channels", 3, floats({1.0f, 0.5f, -0.25f}), 53},
    };
    for (const Case& c : cases) {
        // Only bits, channels and is_float are set, which is what frame_value reads to decode one
        // frame at the pointer.
        WaveInfo info;
        info.bits = 32;
        info.channels = static_cast<std::uint16_t>(c.channels);
        info.is_float = true;
        EXPECT_EQ(frame_value(reinterpret_cast<const std::uint8_t*>(c.frame.data()), info), c.value) << c.name;
    }
    // A 64-bit sample.
    WaveInfo info;
    info.bits = 64;
    info.channels = 1;
    info.is_float = true;
    Bytes sample = le32(0) + le32(0xBFE00000u);  // -0.5
    // -0.5 × 128 = -64, the same scale as for 32-bit floats.
    EXPECT_EQ(frame_value(reinterpret_cast<const std::uint8_t*>(sample.data()), info), -64);
}

}  // namespace
