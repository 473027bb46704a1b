// Runs the built pcmar binary as a user would.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using test::Bytes;
using test::quote;
using test::run;
using test::wav;

const std::string kPcmar = quote(PCMAR_BINARY);

// An 8-bit mono file whose sample i is (i + 128) & 0xFF, i.e. output i.
Bytes ramp(std::uint32_t rate, int frames) {
    Bytes data;
    for (int i = 0; i < frames; ++i) data.push_back(static_cast<char>(i + 128));
    return wav(rate, 8, 1, data);
}

std::string header(const std::string& label, std::uint32_t count, const char* loop, int index) {
    return "\t.section\t.rodata\n\t.align\t4\n\t.global\t" + label + "\n\t.type\t" + label + ", object\n\n" + label +
           ":\n.long " + std::to_string(count) + "\n.long " + loop + "\n.word " + std::to_string(index) + "\n.word 0\n";
}

TEST(PcmarCli, WithoutAFilePrintsTheUsage) {
    const std::string usage =
        "Usage: pcmar [options] file \n"
        "Options:\n"
        "  -f<0-3>     Force sampling rate\n"
        "                0 : 11025Hz\n"
        "                1 : 16000Hz\n"
        "                2 : 22050Hz\n"
        "                3 : 32000Hz\n"
        "  -l<num>     Set loop point as <num>\n";
    // Pins the expected text's length at 222 bytes, so an accidental edit to the literal fails
    // here rather than as a confusing mismatch below.
    ASSERT_EQ(usage.size(), 222u);
    test::TempDir dir;
    // The three argument sets are: nothing at all, options with no file, and a lone "-". Each must
    // print the exact usage text, including the space after "file", on stderr, exit with 1 and
    // leave stdout empty.
    for (const char* args : {"", " -f2 -l5", " -"}) {
        auto r = run(dir.path, kPcmar + args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, usage) << args;
        EXPECT_EQ(r.out, "");
    }
}

TEST(PcmarCli, WritesTheSampleObjectSixteenToALine) {
    test::TempDir dir;
    test::write_file(dir.path / "ramp.wav", ramp(22050, 18));
    // Only the first file argument is converted: the output is named from ramp.wav, and
    // ignored.wav needs no file on disk.
    auto r = run(dir.path, kPcmar + " ramp.wav ignored.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "in :22050Hz, 18bytes 8bits 1ch\nout:22050Hz, 18bytes 8bits 1ch\n");
    // The 18 samples fill one line of 16 and a second line of 2. The header's index 2 is the one
    // -f2 selects for 22050Hz, and 0xffffffff is the loop point when none is set.
    EXPECT_EQ(test::read_file(dir.path / "ramp.s"),
              header("ramp", 18, "0xffffffff", 2) +
                  ".byte 0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c,0x0d,0x0e,0x0f\n"
                  ".byte 0x10,0x11\n"
                  "\t.ident \"pcmar\"\n");
}

TEST(PcmarCli, LineBreaksFollowTheCount) {
    test::TempDir dir;
    struct Case {
        int count, lines;
        const char* last_line;  // the last sample line, or the header's last line
    };
    // With count 0 no .byte line is written, so the ident follows the header's closing ".word 0"
    // directly. Count 17 shows that a lone sample still opens a new line.
    const Case cases[] = {
        {0, 0, ".word 0\n"},
        {1, 1, ".byte 0x00\n"},
        {16, 1, ".byte 0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,0x0a,0x0b,0x0c,0x0d,0x0e,0x0f\n"},
        {17, 2, ".byte 0x10\n"},
        {32, 2, ".byte 0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17,0x18,0x19,0x1a,0x1b,0x1c,0x1d,0x1e,0x1f\n"},
    };
    for (const Case& c : cases) {
        test::write_file(dir.path / "n.wav", ramp(22050, c.count));
        auto r = run(dir.path, kPcmar + " n.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = test::read_file(dir.path / "n.s");
        std::size_t found = 0;
        // at is bumped past each match so find moves on instead of finding the same ".byte "
        // again.
        for (std::size_t at = 0; (at = text.find(".byte ", at)) != std::string::npos; ++at) ++found;
        EXPECT_EQ(found, static_cast<std::size_t>(c.lines)) << c.count;
        EXPECT_TRUE(text.ends_with(std::string(c.last_line) + "\t.ident \"pcmar\"\n")) << c.count << "\n" << text;
    }
}

struct OptionCase {
    const char* options;
    std::uint32_t rate;
    const char* out_line;
    const char* loop;
};

// With no usable -f, a 44100Hz input becomes 32000Hz. Like atoi, "x" reads as 0, leading blanks
// are skipped and trailing junk stops the number. Out-of-range and empty values are dropped and
// the previous setting kept. A loop point is scaled by out/in rate and truncated, e.g. 1000 x
// 32000 / 44100 = 725 = 0x2d5. Negative loop points pass through unscaled.
TEST(PcmarCli, ReadsTheOptionsLikeTheCLibrary) {
    const OptionCase cases[] = {
        {"-f4", 44100, "out:32000Hz, 3200bytes", "0xffffffff"},
        {"-f-1", 44100, "out:32000Hz, 3200bytes", "0xffffffff"},
        {"-fx", 44100, "out:11025Hz, 1102bytes", "0xffffffff"},
        {"-f2 -f9", 44100, "out:22050Hz, 2205bytes", "0xffffffff"},
        {"-f1 -f", 44100, "out:16000Hz, 1600bytes", "0xffffffff"},
        {"-f' 2junk'", 44100, "out:22050Hz, 2205bytes", "0xffffffff"},
        {"-l1000", 44100, "out:32000Hz, 3200bytes", "0x2d5"},
        {"-f2 -l1000", 44100, "out:22050Hz, 2205bytes", "0x1f4"},
        {"-l1000 -l", 44100, "out:32000Hz, 3200bytes", "0x2d5"},
        {"-l1000 -l-1", 44100, "out:32000Hz, 3200bytes", "0xffffffff"},
        {"-l-2 -f0", 11025, "out:11025Hz, 1102bytes", "0xfffffffe"},
        {"-lx", 44100, "out:32000Hz, 3200bytes", "0x0"},
        {"- -q -l7", 22050, "out:22050Hz, 2205bytes", "0x7"},
    };
    test::TempDir dir;
    for (const OptionCase& c : cases) {
        // One tenth of a second of input, so the out byte count is the out rate / 10 truncated,
        // e.g. 11025 gives 1102.
        int frames = static_cast<int>(c.rate / 10);
        // 0x80 is the midpoint of unsigned 8-bit samples, i.e. silence.
        test::write_file(dir.path / "in.wav", wav(c.rate, 8, 1, Bytes(frames, '\x80')));
        auto r = run(dir.path, kPcmar + " " + c.options + " in.wav");
        ASSERT_EQ(r.status, 0) << c.options << r.err;
        EXPECT_NE(r.out.find(c.out_line), std::string::npos) << c.options << "\n" << r.out;
        EXPECT_NE(test::read_file(dir.path / "in.s").find(std::string(".long ") + c.loop + "\n"), std::string::npos)
            << c.options;
    }
}

TEST(PcmarCli, ReadsOptionTextOfAnyLength) {
    test::TempDir dir;
    test::write_file(dir.path / "in.wav", wav(22050, 8, 1, Bytes(100, '\x80')));
    // The 300 leading zeros still read as 9, and quoting keeps the 200 blanks inside the single -f
    // argument.
    auto r = run(dir.path, kPcmar + " -l" + std::string(300, '0') + "9 " + quote("-f" + std::string(200, ' ') + "1") + " in.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = test::read_file(dir.path / "in.s");
    EXPECT_NE(text.find(".long 0x6\n"), std::string::npos);  // 9 x 16000 / 22050
    // Rate index 1 is the one -f1 selects for 16000Hz.
    EXPECT_NE(text.find(".word 1\n"), std::string::npos);
}

TEST(PcmarCli, ReportsFilesItCannotUse) {
    test::TempDir dir;
    auto missing = run(dir.path, kPcmar + " nothing.wav");
    EXPECT_EQ(missing.status, 1);
    // Unlike the other messages, this one has no trailing newline.
    EXPECT_EQ(missing.err, "Error: Can't open file nothing.wav");

    test::write_file(dir.path / "empty.wav", "");
    auto empty = run(dir.path, kPcmar + " empty.wav");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "Error: Can't find RIFF groupID.");
    // A file rejected while reading must not leave a partial .s behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path / "empty.s"));

    test::write_file(dir.path / "fast.wav", ramp(200000, 4));
    auto fast = run(dir.path, kPcmar + " fast.wav");
    EXPECT_EQ(fast.status, 1);
    // The rate is checked before the "in :" line is printed, so stdout stays empty.
    EXPECT_EQ(fast.err, "Error: Unsupported sampling rate 200000Hz.\n");
    EXPECT_EQ(fast.out, "");
}

TEST(PcmarCli, ReportsOutputsItCannotWrite) {
    test::TempDir dir;
    test::write_file(dir.path / "a.wav", ramp(22050, 4));
    // A directory with the output's name makes creating a.s fail.
    std::filesystem::create_directories(dir.path / "a.s");
    auto blocked = run(dir.path, kPcmar + " a.wav");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "Error: Can't create file a.s\n");

    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    test::write_file(dir.path / "b.wav", ramp(22050, 4));
    // Through the link the open succeeds, but every write to /dev/full fails for lack of space, so
    // the write error path is reached.
    std::filesystem::create_symlink("/dev/full", dir.path / "b.s");
    auto full = run(dir.path, kPcmar + " b.wav");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "Error: Can't write file b.s\n");
}

}  // namespace

namespace {

TEST(PcmarCli, LenientReadsWhatStrictReadingRefuses) {
    // 22050 Hz 8-bit mono, a LIST chunk before the data and a loop at
    // frame 1000 in a "smpl" chunk after it.
    Bytes smpl = Bytes(28, '\0') + test::le32(1) + Bytes(12, '\0') + test::le32(1000) + Bytes(12, '\0');
    // The RIFF size is 0, and the 24 bytes taken from offset 12 of a generated file are its "fmt "
    // chunk. A 4-byte LIST chunk and 2000 data bytes follow. In the smpl chunk, offset 28 holds
    // the loop count 1 and offset 44 the loop start 1000.
    Bytes file = "RIFF" + test::le32(0) + "WAVE" + wav(22050, 8, 1, "").substr(12, 24) + "LIST" + test::le32(4) +
                 "INFO" + "data" + test::le32(2000) + Bytes(2000, '\x80') + "smpl" + test::le32(60) + smpl;
    struct Case {
        const char* options;
        int status;
        const char* err;
        const char* loop;  // the .long of the loop point, when converted
    };
    // Strict reading fails on this layout, while --lenient takes the loop from the smpl chunk. -f0
    // scales it: 1000 x 11025 / 22050 = 500 = 0x1f4, whatever the option order. An explicit -l
    // wins over the chunk, and an empty -l leaves the chunk's value.
    const Case cases[] = {
        {"", 1, "Error: Can't find Data chunkID.", nullptr},
        {"--lenient", 0, "", ".long 0x3e8\n"},
        {"--lenient -f0", 0, "", ".long 0x1f4\n"},
        {"-f0 --lenient", 0, "", ".long 0x1f4\n"},
        {"--lenient -l10", 0, "", ".long 0xa\n"},
        {"-l-1 --lenient", 0, "", ".long 0xffffffff\n"},
        {"--lenient -l", 0, "", ".long 0x3e8\n"},
    };
    test::TempDir dir;
    test::write_file(dir.path / "loop.wav", file);
    for (const Case& c : cases) {
        // Removing the previous output keeps a failed run from passing on a stale loop.s.
        std::filesystem::remove(dir.path / "loop.s");
        auto r = run(dir.path, kPcmar + " " + c.options + " loop.wav");
        EXPECT_EQ(r.status, c.status) << c.options;
        EXPECT_EQ(r.err, c.err) << c.options;
        if (c.loop) {
            EXPECT_NE(test::read_file(dir.path / "loop.s").find(c.loop), std::string::npos) << c.options;
        }
    }
}

}  // namespace

namespace {

TEST(PcmarCli, HqWarnsOfClippingAndPreviewsWhatItWrote) {
    // A full-scale square wave: band-limiting makes it overshoot.
    Bytes data;
    // 8000 16-bit frames alternate between -32768 and 32767 every 40 frames. The input is 16000
    // bytes, and at 11025Hz the output is 8000 x 11025 / 22050 = 4000 bytes.
    for (int i = 0; i < 8000; ++i) data += test::le16((i / 40) % 2 ? 0x8000 : 0x7FFF);
    test::TempDir dir;
    test::write_file(dir.path / "square.wav", wav(22050, 16, 1, data));
    // Dither is turned off here so the clipping warning comes from the band-limited overshoot
    // alone.
    auto r = run(dir.path, kPcmar + " --hq --no-dither -f0 --preview=square-8bit.wav square.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(r.err.starts_with("Warning: ") && r.err.ends_with(" samples clipped.\n")) << r.err;
    EXPECT_EQ(r.out, "in :22050Hz, 16000bytes 16bits 1ch\nout:11025Hz, 4000bytes 8bits 1ch\n");
    // Without --hq nothing is clipped, and nothing is said.
    EXPECT_EQ(run(dir.path, kPcmar + " -f0 square.wav").err, "");

    // The preview holds the object's samples, as another reader reads them.
    if (!test::have_tool("sox")) GTEST_SKIP() << "sox not installed";
    // The preview is written again, this time with dither on, before sox checks it against this
    // run's object.
    run(dir.path, kPcmar + " --hq -f0 --preview=square-8bit.wav square.wav");
    // sox --i reports the rate (-r), channel count (-c) and sample count (-s), one per line.
    auto info = run(dir.path, "{ sox --i -r square-8bit.wav && sox --i -c square-8bit.wav && sox --i -s square-8bit.wav; }");
    EXPECT_EQ(info.out, "11025\n1\n4000\n");
    // Converting to raw signed 8-bit makes each byte comparable to one .byte value.
    auto raw = run(dir.path, "sox square-8bit.wav -t raw -e signed -b 8 -");
    std::string text = test::read_file(dir.path / "square.s");
    std::string samples;
    // Each entry "0xNN," takes 5 characters. The step after a line's last entry lands on the next
    // line, which does not start with "0x", so the inner loop stops there.
    for (std::size_t line = text.find(".byte "); line != std::string::npos; line = text.find(".byte ", line + 1))
        for (std::size_t at = line + 6; text.compare(at, 2, "0x") == 0; at += 5)
            samples.push_back(static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16)));
    EXPECT_TRUE(raw.out == samples) << raw.out.size() << " bytes from sox, " << samples.size() << " in the object";
}

}  // namespace
