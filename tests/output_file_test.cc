// How both tools replace their output file, run as a user would run them.
#include <gtest/gtest.h>

#include "notebake_support.h"

namespace {

using test::bytes;
using test::Bytes;
using test::quote;
using test::run;
using test::smf;
using test::track;

const std::string kNotebake = quote(NOTEBAKE_BINARY);
const std::string kPcmar = quote(PCMAR_BINARY);

// An 8-bit mono file of `frames` frames.
Bytes ramp(std::uint32_t rate, int frames) {
    Bytes data;
    for (int i = 0; i < frames; ++i) data.push_back(static_cast<char>(i + 128));
    return test::wav(rate, 8, 1, data);
}

const Bytes kBadMidi = test::smf_header(0, 2, 96) + track("");

struct ReplaceCase {
    const char* name;
    std::string command;  // the tool and its options
    const char* input;
    Bytes content;
    int status;
    // What the output must hold; empty: what converting into no old file gives.
    std::string output;
};

TEST(OutputFile, ReplacesAnEarlierOutputOfAnyLength) {
    const ReplaceCase cases[] = {
        {"a MIDI file", kNotebake, "song.mid", smf(96, {track(bytes({0x00, 0xC0, 5}))}), 0, ""},
        {"a WAV file", kPcmar, "ramp.wav", ramp(22050, 100), 0, ""},
        // After a failure only what was written before it remains.
        {"a MIDI file that fails", kNotebake, "bad.mid", kBadMidi, 1,
         "\t.section\t.rodata\n\t.global\tbad\n\t.align\t4\n\nbad:\n\t@ bad.mid\n" + test::header_lines(0, 2, 96)},
    };
    for (const ReplaceCase& c : cases) {
        test::TempDir dir;
        test::write_file(dir.path / c.input, c.content);
        const std::string command = c.command + " " + c.input;
        const std::filesystem::path output = dir.path / derive_output_names(c.input).output_path;
        ASSERT_EQ(run(dir.path, command).status, c.status) << c.name;
        const std::string fresh = test::read_file(output);
        if (!c.output.empty()) {
            EXPECT_EQ(fresh, c.output) << c.name;
        }
        // Whatever the old file held, nothing of it is left after the new text.
        for (const std::string& old : {std::string(), std::string("x"), std::string(fresh.size() * 3 + 5000, 'z')}) {
            test::write_file(output, old);
            EXPECT_EQ(run(dir.path, command).status, c.status) << c.name;
            EXPECT_EQ(test::read_file(output), fresh) << c.name << ", old output of " << old.size() << " bytes";
        }
    }
}

struct OwnOutputCase {
    const char* name;
    std::string command;
    const char* input;  // converted once under this name, then as "<stem>.s"
    Bytes content;
    // The comment that names the argument as typed, in both runs; empty
    // when the output names no argument.
    std::string typed_as_output, typed_as_input;
};

Bytes long_midi() {
    Bytes events;
    for (int i = 0; i < 400000; ++i) events += bytes({0x01, 0xC0 | (i & 0x0F), i & 0x7F});
    return smf(96, {track(events)});
}

TEST(OutputFile, AnInputThatIsItsOwnOutputIsConvertedWhole) {
    // Larger than the readers' windows, so that they are read after the
    // output has been created.
    const OwnOutputCase cases[] = {
        {"a MIDI file", kNotebake, "long.mid", long_midi(), "\t@ long.s\n", "\t@ long.mid\n"},
        {"a WAV file", kPcmar + " -f0", "tone.wav", ramp(32000, 3 << 19), "", ""},
    };
    for (const OwnOutputCase& c : cases) {
        test::TempDir dir;
        const std::string own = derive_output_names(c.input).output_path;
        test::write_file(dir.path / c.input, c.content);
        ASSERT_EQ(run(dir.path, c.command + " " + c.input).status, 0) << c.name;
        const std::string expected = test::read_file(dir.path / own);

        test::write_file(dir.path / own, c.content);
        auto r = run(dir.path, c.command + " " + own);
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        std::string actual = test::read_file(dir.path / own);
        if (!c.typed_as_output.empty()) {
            std::size_t at = actual.find(c.typed_as_output);
            ASSERT_NE(at, std::string::npos) << c.name;
            actual.replace(at, c.typed_as_output.size(), c.typed_as_input);
        }
        EXPECT_TRUE(actual == expected) << c.name << ": outputs differ";
    }
}

}  // namespace
