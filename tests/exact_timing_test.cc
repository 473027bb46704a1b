// notebake --exact-timing on small files built byte by byte, one rule each.
#include "exact_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "notebake_support.h"

using namespace notebake;

namespace {

using test::bytes;
using test::Bytes;
using test::smf;
using test::track;

// A record as written, at the clock the waits before it add up to.
struct Timed {
    std::uint64_t clock;
    int kind, channel, data1, data2;
    bool operator==(const Timed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Timed& t) {
    return out << "{clock " << t.clock << ": " << t.kind << " " << t.channel << " " << t.data1 << " " << t.data2 << "}";
}

struct Converted {
    std::vector<Timed> records;    // without waits and the end record
    std::uint32_t longest_wait = 0;
    std::string report;
};

Converted convert_exact(const Bytes& file) {
    SourceBuffer source;
    make_source(file, source);
    SourceReader reader(view_of(source));
    TextSink out = memory_sink(), report = memory_sink();
    NotebakeOptions exact;
    exact.timing = Timing::exact;
    EXPECT_EQ(convert_sequence(reader, out, report, exact).status, NotebakeStatus::ok);
    Converted result;
    result.report = std::string(sink_text(report));
    std::uint64_t clock = 0;
    std::string text(sink_text(out));
    for (std::size_t at = 0; (at = text.find("\t.byte\t", at)) != std::string::npos;) {
        unsigned b[4];
        EXPECT_EQ(std::sscanf(text.c_str() + at, "\t.byte\t0x%x, 0x%x, 0x%x, 0x%x", &b[0], &b[1], &b[2], &b[3]), 4);
        at = text.find('\n', at);
        if (b[0] == 0xFF && b[1] == 0xFF) break;
        if (b[0] == 0xFF) {
            std::uint32_t gap = b[2] | b[3] << 8;
            EXPECT_GT(gap, 0u);
            clock += gap;
            result.longest_wait = std::max(result.longest_wait, gap);
            continue;
        }
        result.records.push_back({clock, static_cast<int>(b[0]), static_cast<int>(b[1]), static_cast<int>(b[2]),
                                  static_cast<int>(b[3])});
    }
    return result;
}

Bytes tempo_event(std::uint32_t delta, std::uint32_t microseconds) {
    return bytes({static_cast<int>(delta), 0xFF, 0x51, 0x03, static_cast<int>(microseconds >> 16),
                  static_cast<int>(microseconds >> 8 & 0xFF), static_cast<int>(microseconds & 0xFF)});
}

// A variable-length quantity.
Bytes var_len(std::uint32_t value) {
    Bytes out(1, static_cast<char>(value & 0x7F));
    while (value >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
}

// The clock nearest tick `t` at one tempo from tick 0: halves up.
std::uint64_t nearest(std::uint64_t t, std::uint64_t microseconds, std::uint64_t division) {
    std::uint64_t num = t * microseconds * 60, den = division * 1000000;
    return (2 * num + den) / (2 * den);
}

TEST(ExactTiming, NoDriftAtATempoOfNoWholeBeatsPerMinute) {
    // 495867 us a quarter (121.0002 beats a minute... in the table, 121):
    // a program change on every beat for 20000 beats, each at its own
    // exact clock; the table's timing ends minutes away.
    const std::uint32_t tempo = 495867, division = 480;
    Bytes events = tempo_event(0, tempo);
    for (int beat = 0; beat < 20000; ++beat) events += var_len(beat == 0 ? 0 : division) + bytes({0xC0, beat & 0x7F});
    Converted c = convert_exact(smf(division, {track(events)}));
    ASSERT_EQ(c.records.size(), 20001u);
    EXPECT_EQ(c.records[0], (Timed{0, 0xF1, 1, 121, 0})) << "tempo records keep the table's beats per minute";
    for (std::size_t beat = 0; beat < 20000; ++beat)
        ASSERT_EQ(c.records[beat + 1].clock, nearest(beat * division, tempo, division)) << beat;
}

TEST(ExactTiming, RoundsToTheNearestClockHalvesUp) {
    // 60 ticks a quarter at 120 beats a minute: a tick is half a clock.
    Bytes events;
    for (int i = 0; i < 5; ++i) events += bytes({i == 0 ? 0 : 1, 0xC0, i});
    Converted c = convert_exact(smf(60, {track(events)}));
    std::vector<std::uint64_t> clocks;
    for (const Timed& t : c.records) clocks.push_back(t.clock);
    EXPECT_EQ(clocks, (std::vector<std::uint64_t>{0, 1, 1, 2, 2}));  // 0, 0.5, 1, 1.5, 2
}

TEST(ExactTiming, ANoteShorterThanAClockStillSounds) {
    struct Case {
        const char* name;
        Bytes events;
        std::vector<Timed> records;
        const char* polyphony;
    };
    const Case cases[] = {
        // 5 ticks at 480 ticks a quarter: a third of a clock. The note off
        // moves a clock later, before that clock's other records.
        {"a note of 5 ticks",
         bytes({0x00, 0x90, 60, 100, 0x05, 0x80, 60, 0, 0x10, 0xC1, 7}),
         {{0, 0x90, 0, 60, 100}, {1, 0x80, 0, 60, 0}, {1, 0xC0, 1, 7, 0}},
         "[channel:01 , max:001]\n"},
        // A note of no length in the file stays as it is.
        {"a note of no ticks", bytes({0x00, 0x90, 60, 100, 0x00, 0x80, 60, 0}), {{0, 0x90, 0, 60, 100}, {0, 0x80, 0, 60, 0}},
         "[channel:01 , max:001]\n"},
        // The same key struck again in the clock: the first note off stays
        // before the second note on, which keeps its own length.
        {"two notes of one key back to back",
         bytes({0x00, 0x90, 60, 100, 0x05, 0x80, 60, 0, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0}),
         {{0, 0x90, 0, 60, 100}, {0, 0x80, 0, 60, 0}, {0, 0x90, 0, 60, 100}, {30, 0x80, 0, 60, 0}},
         "[channel:01 , max:001]\n"},
        // Held note offs count as written: the second note starts before
        // the first one's note off.
        {"two short notes of two keys",
         bytes({0x00, 0x90, 60, 100, 0x03, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x03, 0x80, 62, 0}),
         {{0, 0x90, 0, 60, 100}, {0, 0x90, 0, 62, 100}, {1, 0x80, 0, 60, 0}, {1, 0x80, 0, 62, 0}},
         "[channel:01 , max:002]\n"},
        // A note on of velocity 0 is a note off, and is held back as one.
        {"a note off written as a note on of velocity 0",
         bytes({0x00, 0x90, 60, 100, 0x05, 60, 0}),
         {{0, 0x90, 0, 60, 100}, {1, 0x80, 0, 60, 0}},
         "[channel:01 , max:001]\n"},
    };
    for (const Case& c : cases) {
        Converted converted = convert_exact(smf(480, {track(c.events)}));
        EXPECT_EQ(converted.records, c.records) << c.name;
        EXPECT_EQ(converted.report.substr(0, 23), c.polyphony) << c.name;
    }
}

TEST(ExactTiming, TimeCodeDivisionsCountFramesAndIgnoreTempo) {
    struct Case {
        int division;       // the header's field
        std::uint32_t tick;
        std::uint64_t clock;
    };
    const Case cases[] = {
        {0xE728, 1000, 60},    // 25 frames of 40 ticks: 1000 ticks a second
        {0xE850, 960, 30},     // 24 frames of 80 ticks: half a second
        {0xE250, 2400, 60},    // 30 frames of 80 ticks: one second
        {0xE350, 2400, 60},    // 29.97 frames of 80 ticks: 1.001 seconds, 60.06 clocks
        {0xE350, 2397 * 5, 300},  // 5 x 2397 ticks: 4.9995 seconds, 299.97 clocks
    };
    for (const Case& c : cases) {
        Bytes events = tempo_event(0, 250000) + var_len(c.tick) + bytes({0xC0, 1});
        Converted converted = convert_exact(smf(c.division, {track(events)}));
        ASSERT_EQ(converted.records.size(), 2u) << std::hex << c.division;
        EXPECT_EQ(converted.records[1].clock, c.clock) << std::hex << c.division;
    }
}

TEST(ExactTiming, TempoChangesAtOneTickInTwoTracksTakeTheLastInFileOrder) {
    // At tick 96 (half a second) track 1 sets 120 beats a minute, then
    // track 2 sets 240: the next 96 ticks take a quarter of a second.
    Converted c = convert_exact(smf(96, {track(tempo_event(0, 500000) + tempo_event(96, 500000)),
                                         track(tempo_event(96, 250000) + bytes({96, 0xC0, 3}))}));
    ASSERT_EQ(c.records.size(), 4u);
    EXPECT_EQ(c.records[3], (Timed{30 + 15, 0xC0, 0, 3, 0}));
}

TEST(ExactTiming, LongGapsAreWholeAndTicksNear2To32Hold) {
    // 3000 quarters at 120 beats a minute: 90000 clocks, more than a wait
    // record holds.
    Converted gap = convert_exact(smf(1, {track(bytes({0x00, 0xC0, 1}) + var_len(3000) + bytes({0xC0, 2}))}));
    ASSERT_EQ(gap.records.size(), 2u);
    EXPECT_EQ(gap.records[1].clock, 90000u);
    EXPECT_EQ(gap.longest_wait, 0xFFFFu);
    // Fifteen of the longest deltas: tick 15 x (2^28 - 1), near 2^32.
    Bytes events = bytes({0x00, 0xC0, 0});
    for (int i = 1; i <= 15; ++i) events += var_len(0x0FFFFFFF) + bytes({0xC0, i});
    Converted near = convert_exact(smf(96, {track(events)}));
    ASSERT_EQ(near.records.size(), 16u);
    for (std::uint64_t i = 0; i < 16; ++i) EXPECT_EQ(near.records[i].clock, nearest(i * 0x0FFFFFFF, 500000, 96)) << i;
}

TEST(ExactTiming, EveryEventRecordIsTheTablesOwn) {
    // Only waits and moved note offs differ: the records, in order but for
    // the moved note offs, are the table's.
    for (const char* name : {"theme.mid"}) {
        Bytes file = test::read_file(std::filesystem::path(EXAMPLES_DIR) / name);
        test::Conversion table = test::convert_midi(file);
        Converted exact = convert_exact(file);
        std::vector<std::string> table_records, exact_records;
        for (std::size_t at = 0; (at = table.out.find("\t.byte\t", at)) != std::string::npos; ++at) {
            std::string line = table.out.substr(at, table.out.find('\n', at) - at);
            if (line.find("0xff, 0x00,") == std::string::npos) table_records.push_back(line);
        }
        table_records.pop_back();  // the end record
        for (const Timed& t : exact.records) {
            char line[64];
            std::snprintf(line, sizeof line, "\t.byte\t0x%02x, 0x%02x, 0x%02x, 0x%02x", t.kind, t.channel, t.data1,
                          t.data2);
            exact_records.push_back(line);
        }
        std::sort(table_records.begin(), table_records.end());
        std::sort(exact_records.begin(), exact_records.end());
        EXPECT_EQ(exact_records, table_records) << name;
        EXPECT_EQ(exact.report, table.report) << name;
    }
}

}  // namespace
