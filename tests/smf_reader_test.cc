/*
 * Checks the reader of Standard MIDI Files by converting whole files and comparing the text the
 * conversion writes, its report and its error stream. Small files are built in memory with the
 * support helpers, and rec and records_of turn each expectation into the record lines that follow
 * the header lines. The strict tests cover variable-length numbers, running status, skipped meta
 * and sysex events, set-tempo records and the message for each malformed file. The lenient tests
 * show which refusals that mode drops, and that it leaves every file the strict reading accepts
 * unchanged. Reading from disk through small windows must give the same output as reading from
 * memory.
 */
#include "smf_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "notebake_support.h"

using namespace notebake;

namespace {

using test::bytes;
using test::Bytes;
using test::convert_midi;
using test::smf;
using test::track;

// The record that closes every list of records in these tests, after the last event and also when
// there are none.
const std::string kEnd = "\t.byte\t0xff, 0xff, 0xff, 0xff\n";

// The records a successful conversion writes after the header lines.
std::string records_of(const test::Conversion& c) {
    // A failed conversion is reported here but still cut up, so the comparison that follows shows
    // what was written.
    EXPECT_EQ(c.status, NotebakeStatus::ok) << c.errors;
    // The line holding "CPQN" is taken as the last header line; everything after its newline is
    // returned.
    std::size_t header_end = c.out.find("CPQN");
    return c.out.substr(c.out.find('\n', header_end) + 1);
}

// Formats one four-byte record as the writer prints it, in lowercase hex: rec(0xC0, 5, 0x10, 0)
// gives "\t.byte\t0xc0, 0x05, 0x10, 0x00\n".
std::string rec(int kind, int channel, int data1, int data2) {
    char line[64];
    std::snprintf(line, sizeof line, "\t.byte\t0x%02x, 0x%02x, 0x%02x, 0x%02x\n", kind, channel, data1, data2);
    return line;
}

TEST(ReadVarLen, DecodesAnyLengthAndKeepsTheLow32Bits) {
    struct Case {
        Bytes input;
        std::uint32_t value;
        std::uint64_t size;
    };
    // Seven bits per byte, most significant first: 0x81 0x00 gives 1 << 7 = 0x80, and 0x8F then
    // four more groups give 4 + 28 = 32 one bits. The six-byte case builds (1 << 35) | 1, of which
    // only the 1 survives.
    const Case cases[] = {
        {bytes({0x00}), 0, 1},
        {bytes({0x7F}), 0x7F, 1},
        {bytes({0x81, 0x00}), 0x80, 2},
        {bytes({0xFF, 0xFF, 0xFF, 0x7F}), 0x0FFFFFFF, 4},
        {bytes({0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), 0xFFFFFFFF, 5},
        // Bits shifted out at the top are lost.
        {bytes({0x81, 0x80, 0x80, 0x80, 0x80, 0x01}), 1, 6},
    };
    for (const Case& c : cases) {
        SourceBuffer source;
        // A byte with the top bit set follows each number, so a decoder that read past the
        // terminating byte would pick it up and report a different size or a truncation.
        make_source(c.input + "\x99", source);
        VarLen v;
        SourceReader reader(view_of(source));
        ASSERT_EQ(read_var_len(reader, 0, v), NotebakeStatus::ok);
        EXPECT_EQ(v.value, c.value);
        EXPECT_EQ(v.size, c.size);
    }
    // Two continuation bytes and then the end of the data: the number never closes, and the status
    // is track_truncated rather than a partial value.
    SourceBuffer open_ended;
    make_source(bytes({0x80, 0x80}), open_ended);
    VarLen v;
    SourceReader reader(view_of(open_ended));
    EXPECT_EQ(read_var_len(reader, 0, v), NotebakeStatus::track_truncated);
}

TEST(ReadSmf, WritesHeaderLinesAndClearsTheDivisionTopBit) {
    // Division 0x8060 has its top bit set; the header lines show 0x60 (96). Format 7 is passed
    // through as given, and an empty track adds nothing before the end record.
    auto c = convert_midi(smf(0x8060, {track("")}, 7));
    EXPECT_EQ(c.status, NotebakeStatus::ok);
    EXPECT_EQ(c.out, test::header_lines(7, 1, 0x60) + kEnd);
}

TEST(ReadSmf, RunningStatusContinuesWithinAndAcrossTracksAndPastMetaEvents) {
    // Every record is split into kind and channel, so 0xC5 comes out as kind 0xC0, channel 5, and
    // a program change fills its second data field with 0.
    auto c = convert_midi(smf(96, {
        // 90 3C 64, then 3E 64 under running status.
        track(bytes({0x00, 0x90, 0x3C, 0x64, 0x00, 0x3E, 0x64})),
        // The next track starts with a data byte: still note on, channel 0.
        track(bytes({0x00, 0x40, 0x64})),
        // A meta and a sysex event between do not end the running status.
        track(bytes({0x00, 0xC5, 0x10, 0x00, 0xFF, 0x01, 0x00, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x11})),
    }));
    // The third track holds C5 10, a text meta of length 0, a sysex of length 1 whose payload is
    // F7, and then 11 under the running C5 status.
    EXPECT_EQ(records_of(c), rec(0x90, 0, 0x3C, 0x64) + rec(0x90, 0, 0x3E, 0x64) + rec(0x90, 0, 0x40, 0x64) +
                                 rec(0xC0, 5, 0x10, 0) + rec(0xC0, 5, 0x11, 0) + kEnd);
}

TEST(ReadSmf, DataBytesWithTheTopBitSetAreTakenAsData) {
    // 0x90 is read as the second data byte of the controller (0xB1, controller 0x0A) and does not
    // start a note on.
    auto c = convert_midi(smf(96, {track(bytes({0x00, 0xB1, 0x0A, 0x90}))}));
    EXPECT_EQ(records_of(c), rec(0xB0, 1, 0x0A, 0x90) + kEnd);
}

TEST(ReadSmf, SkipsLongMetaAndSysexAndReadsOnAfterEndOfTrack) {
    Bytes long_text(200, 'x');
    // The text length 0x81 0x48 is 128 + 72 = 200 bytes, the sysex length 0x81 0x00 is 128. The
    // program change after the end-of-track meta is still read, so that meta does not stop the
    // chunk.
    auto c = convert_midi(smf(96, {track(bytes({0x00, 0xFF, 0x01, 0x81, 0x48}) + long_text +
                                         bytes({0x00, 0xF0, 0x81, 0x00}) + Bytes(128, '\x01') +
                                         bytes({0x00, 0xFF, 0x2F, 0x00, 0x00, 0xC0, 0x07}))}));
    EXPECT_EQ(records_of(c), rec(0xC0, 0, 7, 0) + kEnd);
}

TEST(ReadSmf, NextChunkFollowsTheEventsOfAnEmptyOrHugeChunk) {
    // Length 0 and length 2^31 read no events; the next chunk is expected
    // right after the 8-byte head.
    Bytes empty = "MTrk" + test::be32(0);
    // The head claims 2^31 bytes, yet the file holds none of them; the following track must still
    // be found.
    Bytes huge = "MTrk" + test::be32(0x80000000u);
    auto c = convert_midi(smf(96, {empty, huge, track(bytes({0x00, 0xC2, 0x01}))}));
    // 0xC2 & 0xF0 is 0xC0: the channel, 2, goes into the second field.
    EXPECT_EQ(records_of(c), rec(0xC2 & 0xF0, 2, 1, 0) + kEnd);
}

TEST(ReadSmf, ConvertsSetTempoToBeatsPerMinute) {
    struct Case {
        std::uint32_t microseconds;
        int bpm;
    };
    // The listed pairs fit a truncated 60000000 / microseconds: 60000000 / 16777215 is about 3.58
    // and gives 3, 60000000 / 1831 is about 32768.98 and gives 32768. A tempo of 0 gives 0.
    const Case cases[] = {{500000, 120}, {600000, 100}, {1, 60000000}, {16777215, 3}, {0, 0}, {1831, 32768}};
    for (const Case& c : cases) {
        Bytes tempo = bytes({0x00, 0xFF, 0x51, 0x03}) + test::be32(c.microseconds).substr(1);
        auto result = convert_midi(smf(96, {track(tempo)}));
        // Only the low 16 bits reach the record, low byte first: 120 gives 0x78, 0x00, and
        // 60000000 keeps just its bottom two bytes.
        EXPECT_EQ(records_of(result), rec(0xF1, 1, c.bpm & 0xFF, (c.bpm >> 8) & 0xFF) + kEnd) << c.microseconds;
    }
}

TEST(ReadSmf, TempoBytesFollowTheLengthWhateverItSays) {
    // Length 0, yet the three bytes after it are the tempo (0x00C005 gives
    // 1220 bpm); reading then goes on right after the length, where the
    // same bytes are a delta time and a program change.
    auto c = convert_midi(smf(96, {track(bytes({0x00, 0xFF, 0x51, 0x00, 0x00, 0xC0, 0x05}))}));
    // 0x00C005 is 49157 microseconds; 60000000 / 49157 is about 1220.6, so 1220 = 0x04C4, written
    // as 0xC4, 0x04.
    EXPECT_EQ(records_of(c), rec(0xF1, 1, 0xC4, 0x04) + rec(0xC0, 0, 5, 0) + kEnd);
}

struct FailureCase {
    const char* name;
    Bytes file;
    const char* message;
    // Also selects the expected output: a file that fails inside its header writes nothing to the
    // output.
    int header_tracks;  // tracks the header comment lines announce; -1: no header lines
};

TEST(ReadSmf, ReportsEveryMalformedOrTruncatedFile) {
    // Fourteen bytes: the tag, the length 6 and six header bytes, so substr(0, 12) ends two bytes
    // short of the header's end.
    const Bytes header = test::smf_header(0, 1, 96);
    // Chunk heads that claim 100 bytes: every truncated case below runs out of file, not out of
    // chunk.
    const Bytes head = "MTrk" + test::be32(100);
    const FailureCase cases[] = {
        {"not MThd", "MThx" + header.substr(4), "\nHeaderChunk Illegal, abort...\n", -1},
        {"shorter than the tag", "MTh", "\nHeaderChunk Illegal, abort...\n", -1},
        {"header length 7", "MThd" + test::be32(7) + header.substr(8), "\nHeaderChunk Length Illegal, abort...\n", -1},
        {"ends inside the length", "MThd" + bytes({0, 0, 0}), "\nHeaderChunk Length Illegal, abort...\n", -1},
        {"ends inside the header", header.substr(0, 12), "\nHeaderChunk Truncated, abort...\n", -1},
        {"not MTrk", header + "MTrx" + test::be32(0), "\nTrackChunk Illegal, abort...\n", 1},
        {"more tracks announced than present", test::smf_header(0, 2, 96) + track(""), "\nTrackChunk Illegal, abort...\n", 2},
        {"chunk head cut", header + "MTrk" + bytes({0, 0}), "\nTrackChunk Truncated, abort...\n", 1},
        {"delta time cut", header + head + bytes({0x81}), "\nTrackChunk Truncated, abort...\n", 1},
        {"status byte missing", header + head + bytes({0x00}), "\nTrackChunk Truncated, abort...\n", 1},
        {"data byte missing", header + head + bytes({0x00, 0x90, 0x3C}), "\nTrackChunk Truncated, abort...\n", 1},
        {"meta type missing", header + head + bytes({0x00, 0xFF}), "\nTrackChunk Truncated, abort...\n", 1},
        {"meta length cut", header + head + bytes({0x00, 0xFF, 0x01, 0x81}), "\nTrackChunk Truncated, abort...\n", 1},
        {"meta payload past the end", header + head + bytes({0x00, 0xFF, 0x01, 0x05, 'a'}), "\nTrackChunk Truncated, abort...\n", 1},
        {"meta length of 4 GiB", header + head + bytes({0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}), "\nTrackChunk Truncated, abort...\n", 1},
        {"tempo bytes past the end", header + head + bytes({0x00, 0xFF, 0x51, 0x00, 0x07}), "\nTrackChunk Truncated, abort...\n", 1},
        {"sysex payload past the end", header + head + bytes({0x00, 0xF0, 0x10, 0x01}), "\nTrackChunk Truncated, abort...\n", 1},
        {"data byte before any status", header + head + bytes({0x00, 0x3C, 0x64}), "\nRunning Status Illegal, abort...\n", 1},
        {"meta does not set a running status", header + head + bytes({0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x64}), "\nRunning Status Illegal, abort...\n", 1},
    };
    // Every failure ends the run with its one message, an empty report, and at most the header
    // lines already written.
    for (const FailureCase& c : cases) {
        auto result = convert_midi(c.file);
        EXPECT_NE(result.status, NotebakeStatus::ok) << c.name;
        EXPECT_EQ(result.errors, c.message) << c.name;
        EXPECT_EQ(result.report, "") << c.name;
        EXPECT_EQ(result.out, c.header_tracks < 0 ? "" : test::header_lines(0, c.header_tracks, 96)) << c.name;
    }
}

TEST(ReadSmf, NothingCarriesOverFromAnEarlierFile) {
    // The first file leaves a running status and a bend range of 0.
    const Bytes first = smf(96, {track(bytes({0x00, 0xB0, 6, 0, 0x00, 0x90, 0x3C, 0x64}))});
    const Bytes bend = smf(96, {track(bytes({0x00, 0xE0, 0, 0}))});
    const Bytes running = smf(96, {track(bytes({0x00, 0x3C, 0x64}))});
    // Each second file is converted right after the first one, through its own reader, and must
    // match a conversion of it on its own.
    for (const Bytes& second : {bend, running}) {
        SourceBuffer one, two;
        make_source(first, one);
        make_source(second, two);
        SourceReader first_reader(view_of(one)), second_reader(view_of(two));
        ASSERT_EQ(test::convert_reader(first_reader).status, NotebakeStatus::ok);
        test::Conversion c = test::convert_reader(second_reader);
        EXPECT_EQ(c.errors + c.out, test::convert_midi(second).errors + test::convert_midi(second).out);
    }
    // Converted on its own, the running-status file fails, so no status may leak in from the first
    // file.
    EXPECT_EQ(test::convert_midi(running).errors, "\nRunning Status Illegal, abort...\n");
    // The bend record with no earlier bend range set, which the first file must not change.
    EXPECT_EQ(records_of(test::convert_midi(bend)), rec(0xE0, 0, 0x00, 0xfe) + kEnd);
}

TEST(ReadSmf, AReadThatFailsInTheMiddleOfTheFileMakesItUnreadable) {
    Bytes events;
    // Two thousand program changes of three bytes each, so the failing read falls well inside the
    // track.
    for (int i = 0; i < 2000; ++i) events += bytes({0x01, 0xC0, i & 0x7F});
    Bytes file = smf(96, {track(events)});
    std::FILE* failing = test::file_failing_after(file, file.size() / 2);
    if (!failing) GTEST_SKIP() << "no way to make a failing file on this system";
    SourceReader reader;
    // A 64-byte window makes the reader go back to the file many times before it reaches the
    // failing half.
    ASSERT_EQ(reader.attach(failing, 64), LoadStatus::ok);
    test::Conversion c = test::convert_reader(reader);
    EXPECT_EQ(c.status, NotebakeStatus::unreadable);
    // The message carries the input name, and no partial report is written.
    EXPECT_EQ(c.errors, "[in.mid]\nFile open error, abort...\n");
    EXPECT_EQ(c.report, "");
}

}  // namespace

namespace {

// Every MIDI file the tests hold, read from disk through windows of a few
// bytes, must convert exactly as when it is read from memory.
TEST(ReadSmf, ReadingThroughAnySizeOfWindowGivesTheSameOutput) {
    std::vector<std::filesystem::path> files;
    // Only the top level of each directory is listed here; the lenient test below walks them
    // recursively.
    for (const char* dir : {EXAMPLES_DIR, FIXTURES_DIR, REGRESS_DIR})
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".mid") files.push_back(entry.path());
    // Guards against an empty or wrong directory, which would make the loop pass without checking
    // anything.
    ASSERT_GT(files.size(), 10u);
    for (const auto& path : files) {
        SourceBuffer whole;
        ASSERT_EQ(load_source(path.string(), whole), LoadStatus::ok);
        SourceReader in_memory(view_of(whole));
        test::Conversion expected = test::convert_reader(in_memory);
        // A window of 1 byte forces a refill for every byte, while 1000 holds most small files
        // whole.
        for (std::size_t window : {1, 3, 16, 1000}) {
            SourceReader streamed;
            ASSERT_EQ(streamed.open(path.string(), window), LoadStatus::ok);
            test::Conversion c = test::convert_reader(streamed);
            EXPECT_EQ(c.status, expected.status) << path;
            EXPECT_EQ(c.out, expected.out) << path << ", window " << window;
            EXPECT_EQ(c.report, expected.report) << path;
            EXPECT_EQ(c.errors, expected.errors) << path;
        }
    }
}

}  // namespace

namespace {

// A RIFF "RMID" file around `smf`, after the chunks `before`.
Bytes rmid(const Bytes& smf, const Bytes& before = "") {
    // The RIFF size field is written as 0 and is not used by the lenient reading, which accepts
    // these files below. A pad byte keeps the data chunk at an even length.
    return "RIFF" + test::le32(0) + "RMID" + before + "data" + test::le32(static_cast<std::uint32_t>(smf.size())) + smf +
           (smf.size() % 2 ? Bytes(1, '\0') : "");
}

struct LenientCase {
    const char* name;
    Bytes file;
    Bytes same_as;         // a file that converts strictly to the same records
    const char* warnings;  // what standard error then holds
};

TEST(ReadSmfLenient, ReadsWhatStrictReadingRefuses) {
    // Set tempo 0x07A120, which is 500000 microseconds.
    const Bytes tempo = track(bytes({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}));
    // A note on key 60 and, 96 ticks later (0x60), its note off.
    const Bytes notes = track(bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0}));
    // A chunk with a tag other than MTrk and three bytes of payload, which lenient reading steps
    // over.
    const Bytes alien = "XFIH" + test::be32(3) + "abc";
    const Bytes two = smf(96, {tempo, notes});
    // Announces three tracks; the third is missing.
    const Bytes short_file = test::smf_header(1, 3, 96) + tempo + notes;
    // Each file must fail strictly but convert leniently to the records and report of the strict
    // file in same_as. Header lines are left out of the comparison, since the announced track
    // counts differ.
    const LenientCase cases[] = {
        {"a chunk that is no track, between two", test::smf_header(1, 2, 96) + tempo + alien + notes, two, ""},
        {"a chunk that is no track, first", test::smf_header(1, 2, 96) + alien + tempo + notes, two, ""},
        {"a RIFF RMID file", rmid(two), two, ""},
        {"a RIFF RMID file with a chunk before the data", rmid(two, "INFO" + test::le32(3) + "abc" + Bytes(1, '\0')), two, ""},
        {"a file that ends before its last track", short_file, two, "Warning: 2 of 3 tracks found.\n"},
        {"a chunk that runs past the end", short_file + alien.substr(0, 9), two, "Warning: 2 of 3 tracks found.\n"},
        {"a track head cut short", short_file + "MTrk" + Bytes(2, '\0'), two, "Warning: 2 of 3 tracks found.\n"},
        {"a file of no tracks that announces one", test::smf_header(0, 1, 96), smf(96, {}),
         "Warning: 0 of 1 tracks found.\n"},
    };
    for (const LenientCase& c : cases) {
        test::Conversion strict = convert_midi(c.file);
        EXPECT_NE(strict.status, NotebakeStatus::ok) << c.name;
        test::Conversion lenient = convert_midi(c.file, Reading::lenient);
        ASSERT_EQ(lenient.status, NotebakeStatus::ok) << c.name << lenient.errors;
        EXPECT_EQ(lenient.errors, c.warnings) << c.name;
        test::Conversion expected = convert_midi(c.same_as);
        EXPECT_EQ(records_of(lenient), records_of(expected)) << c.name;
        EXPECT_EQ(lenient.report, expected.report) << c.name;
    }
}

TEST(ReadSmfLenient, KeepsEveryOtherRule) {
    const Bytes head = "MTrk" + test::be32(100);
    const Bytes header = test::smf_header(0, 1, 96);
    const FailureCase cases[] = {
        {"not MThd", "MThx" + header.substr(4), "\nHeaderChunk Illegal, abort...\n", -1},
        {"RMID without a data chunk", "RIFF" + test::le32(0) + "RMID" + "INFO" + test::le32(0),
         "\nHeaderChunk Illegal, abort...\n", -1},
        {"delta time cut", header + head + bytes({0x81}), "\nTrackChunk Truncated, abort...\n", 1},
        {"data byte before any status", header + head + bytes({0x00, 0x3C, 0x64}), "\nRunning Status Illegal, abort...\n", 1},
    };
    for (const FailureCase& c : cases) {
        auto result = convert_midi(c.file, Reading::lenient);
        EXPECT_NE(result.status, NotebakeStatus::ok) << c.name;
        EXPECT_EQ(result.errors, c.message) << c.name;
        EXPECT_EQ(result.out, c.header_tracks < 0 ? "" : test::header_lines(0, c.header_tracks, 96)) << c.name;
    }
    // Every file that converts without the option converts to the same
    // bytes with it.
    for (const char* dir : {EXAMPLES_DIR, FIXTURES_DIR, REGRESS_DIR}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.path().extension() != ".mid") continue;
            Bytes file = test::read_file(entry.path());
            test::Conversion strict = convert_midi(file);
            // Only files that the strict reading accepts are compared, and their output, report
            // and errors must match byte for byte.
            if (strict.status != NotebakeStatus::ok) continue;
            test::Conversion lenient = convert_midi(file, Reading::lenient);
            EXPECT_EQ(lenient.out + lenient.report + lenient.errors, strict.out + strict.report + strict.errors)
                << entry.path();
        }
    }
}

TEST(ReadSmfLenient, ReadsAMidoFileWithAnAlienChunk) {
    // Converted leniently, this file gives no warnings and one track's worth of report.
    Bytes file = test::read_file(std::filesystem::path(FIXTURES_DIR) / "lenient/mido-alien-chunk.mid");
    test::Conversion c = convert_midi(file, Reading::lenient);
    ASSERT_EQ(c.status, NotebakeStatus::ok) << c.errors;
    EXPECT_EQ(c.errors, "");
    EXPECT_EQ(c.report, test::report_lines({1}));
    // The tempo record, then four notes of 48 ticks (15 clocks) each.
    EXPECT_EQ(records_of(c).substr(0, rec(0xF1, 1, 0x78, 0).size()), rec(0xF1, 1, 0x78, 0));
    EXPECT_NE(c.out.find("\t.byte\t0x90, 0x00, 0x48, 0x64\n"), std::string::npos);
}

}  // namespace

namespace {

TEST(ReadSmfLenient, ReadsATrackOf2GiBOrMore) {
    // A track of 2^31 + 15 bytes, almost all of it the payload of one text
    // event, which a sparse file holds without the disk space; then a
    // program change. The plain reading compares the length as a signed
    // number and reads no event of the track.
    const std::uint64_t payload = std::uint64_t{1} << 31;
    // The length 0x88 0x80 0x80 0x80 0x00 is 8 << 28 = 2^31, the payload size.
    const Bytes meta_head = bytes({0x00, 0xFF, 0x01, 0x88, 0x80, 0x80, 0x80, 0x00});
    // A program change 5 on channel 0, then end of track.
    const Bytes tail = bytes({0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00});
    // 8 + 2^31 + 7 = 2^31 + 15, which still fits in 32 bits.
    const auto length = static_cast<std::uint32_t>(meta_head.size() + payload + tail.size());
    test::TempDir dir;
    const std::filesystem::path path = dir.path / "long.mid";
    test::write_file(path, test::smf_header(0, 1, 96) + "MTrk" + test::be32(length) + meta_head);
    // The 14-byte file header and the 8-byte chunk head come before the event bytes; growing the
    // file to this size leaves the payload as zero bytes.
    std::filesystem::resize_file(path, 14 + 8 + meta_head.size() + payload);
    {
        // Appended after the payload, so the tail is the last 7 bytes of the track.
        std::FILE* file = std::fopen(path.c_str(), "ab");
        ASSERT_NE(file, nullptr);
        std::fwrite(tail.data(), 1, tail.size(), file);
        std::fclose(file);
    }
    for (Reading reading : {Reading::strict, Reading::lenient}) {
        SourceReader reader;
        ASSERT_EQ(reader.open(path.string(), 1 << 16), LoadStatus::ok);
        test::Conversion c = test::convert_reader(reader, reading);
        const std::string program = rec(0xC0, 0, 5, 0);
        // Only the lenient reading gets past the payload to the program change; the strict one
        // writes the end record alone.
        EXPECT_EQ(records_of(c), (reading == Reading::lenient ? program : "") + kEnd);
    }
}

}  // namespace
