// Assembles the converters' output with the GNU assembler for ARM and reads
// the object back: the label must be a global symbol in .rodata and the
// section's bytes exactly the records or the sample object.
#include <gtest/gtest.h>

#include <vector>

#include "notebake_support.h"
#include "pcmar.h"
#include "pcmar_support.h"

using namespace notebake;
using namespace pcmar;

namespace {

using test::quote;
using test::run;

// The test is skipped when any of the three tools is missing, so machines without ARM binutils
// still pass.
#define REQUIRE_ARM_BINUTILS()                                                                   \
    if (!test::have_tool("arm-none-eabi-as") || !test::have_tool("arm-none-eabi-objcopy") || \
        !test::have_tool("arm-none-eabi-nm"))                                                \
    GTEST_SKIP() << "arm-none-eabi binutils not installed (Debian: binutils-arm-none-eabi)"

// Assembles `source` (a .s file in `dir`) and returns the bytes of .rodata;
// `symbols` receives nm's listing. The label must be a global symbol of
// the .rodata section.
std::string assemble(const std::filesystem::path& dir, const std::string& source, std::string& symbols) {
    auto as = run(dir, "arm-none-eabi-as -o out.o " + quote(source));
    EXPECT_EQ(as.status, 0) << as.err;
    symbols = run(dir, "arm-none-eabi-nm out.o").out;
    // The label is the file name without ".s".
    std::string label = source.substr(0, source.size() - 2);
    std::string table = run(dir, "arm-none-eabi-objdump -t out.o").out;
    // The search is for the line that ends in a size field of 00000000 and the label.
    std::size_t at = table.find("\t00000000 " + label + "\n");
    EXPECT_NE(at, std::string::npos) << table;
    if (at != std::string::npos) {
        // When the symbol is on the first line, rfind gives npos, and adding 1 wraps it to 0, the
        // start of the text.
        std::size_t start = table.rfind('\n', at) + 1;
        std::string line = table.substr(start, at - start);
        // Column 9 follows the eight-digit address and a space; it holds objdump's binding flag.
        EXPECT_EQ(line.substr(9, 1), "g") << line;  // global binding
        EXPECT_NE(line.find(" .rodata"), std::string::npos) << line;
    }
    // Only the raw bytes of .rodata are kept, so the result can be compared byte for byte.
    auto copy = run(dir, "arm-none-eabi-objcopy -O binary -j .rodata out.o rodata.bin");
    EXPECT_EQ(copy.status, 0) << copy.err;
    return test::read_file(dir / "rodata.bin");
}

// The bytes that the "\t.byte\t0x.., 0x.., 0x.., 0x.." lines of a sequence list.
std::string listed_bytes(const std::string& text) {
    std::string bytes;
    std::size_t at = 0;
    while ((at = text.find("\t.byte\t", at)) != std::string::npos) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(std::stoi(text.substr(at + 9 + 6 * i, 2), nullptr, 16)));
        at += 7;
    }
    return bytes;
}

TEST(Assembler, SequenceAssemblesToItsRecords) {
    REQUIRE_ARM_BINUTILS();
    test::TempDir dir;
    test::write_file(dir.path / "worked.mid",
                     test::smf(96, {test::track(test::bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C,
                                                             0x64, 0x60, 0x80, 0x3C, 0x40}))}, 0));
    ASSERT_EQ(run(dir.path, quote(NOTEBAKE_BINARY) + " worked.mid").status, 0);
    std::string symbols;
    std::string rodata = assemble(dir.path, "worked.s", symbols);
    // nm's upper-case "R" marks a global symbol in a read-only data section.
    EXPECT_EQ(symbols, "00000000 R worked\n");
    EXPECT_EQ(rodata, test::bytes({0xF1, 0x01, 0x78, 0x00, 0x90, 0x00, 0x3C, 0x64, 0xFF, 0x00, 0x1E, 0x00, 0x80, 0x00,
                                   0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(Assembler, RealSequenceAssemblesToEveryRecordInOrder) {
    REQUIRE_ARM_BINUTILS();
    test::TempDir dir;
    std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / "theme.mid", dir.path / "theme.mid");
    ASSERT_EQ(run(dir.path, quote(NOTEBAKE_BINARY) + " theme.mid").status, 0);
    std::string text = test::read_file(dir.path / "theme.s");
    std::string symbols;
    std::string rodata = assemble(dir.path, "theme.s", symbols);
    EXPECT_EQ(symbols, "00000000 R theme\n");
    // The records are whole four-byte groups.
    ASSERT_EQ(rodata.size() % 4, 0u);
    // The assembled bytes must be exactly those the text's .byte lines list, in the same order.
    EXPECT_EQ(rodata, listed_bytes(text));
    // The sequence ends with a record of four 0xFF bytes.
    EXPECT_EQ(rodata.substr(rodata.size() - 4), std::string(4, '\xFF'));
}

TEST(Assembler, SampleObjectIsAHeaderFollowedByTheSamples) {
    REQUIRE_ARM_BINUTILS();
    const std::pair<const char*, const char*> runs[] = {{"", "chime"}, {"-f3 -l1000 ", "chime"}, {"-f0 ", "chime"}};
    for (auto [options, label] : runs) {
        // Each run gets a fresh directory and its own copy of the input, so no run reads another
        // run's output.
        test::TempDir dir;
        std::filesystem::copy_file(std::filesystem::path(EXAMPLES_DIR) / "chime.wav", dir.path / "chime.wav");
        ASSERT_EQ(run(dir.path, quote(PCMAR_BINARY) + " " + options + "chime.wav").status, 0) << options;

        // What the object must hold, from the in-process conversion.
        PcmarOptions options_read;
        std::string opts = options;
        std::vector<std::string> words;
        // Each word runs from a '-' up to the next space. For example, "-f3 -l1000 " gives "-f3"
        // and "-l1000", and "" gives none.
        for (std::size_t at = 0; (at = opts.find('-', at)) != std::string::npos; ++at)
            words.push_back(opts.substr(at, opts.find(' ', at) - at));
        std::vector<const char*> args;
        for (const std::string& w : words) args.push_back(w.c_str());
        std::string error;
        parse_options(args, options_read, error);
        SourceReader reader;
        ASSERT_EQ(reader.open((dir.path / "chime.wav").string()), LoadStatus::ok);
        WaveInfo info;
        OutputFormat format;
        ASSERT_EQ(parse_wave(reader, options_read.rate_index, info, format), PcmarStatus::ok);
        std::uint32_t count = format.sample_count;
        std::string samples(count, '\0');
        // The expected samples come from converting in process, with the same options and the same
        // reader.
        ASSERT_TRUE(test::resample_to_s8(reader, info, format.rate, count, reinterpret_cast<std::int8_t*>(samples.data())));
        std::uint32_t loop = output_loop_point(options_read.loop_point, format.rate, info.input_rate);
        // The header is four little-endian 32-bit words (count, loop, rate index and 0), 16 bytes
        // in all, and the samples follow it.
        std::string expected = test::le32(count) + test::le32(loop) +
                               test::le32(static_cast<std::uint32_t>(format.rate_index)) + test::le32(0) + samples;

        std::string symbols;
        std::string rodata = assemble(dir.path, "chime.s", symbols);
        EXPECT_EQ(symbols, std::string("00000000 R ") + label + "\n") << options;
        EXPECT_EQ(rodata.size(), 16u + count) << options;
        EXPECT_EQ(rodata, expected) << options;
    }
}

}  // namespace
