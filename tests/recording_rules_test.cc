/*
 * Checks how record_event rewrites each decoded event as it stores it: scaling of note-on velocity
 * and volume, velocity 0 turning into note off, controller renumbering, RPN selects and data entry
 * being consumed without a record, and pitch bends scaled by the channel's registered range. Each
 * case records its events into a fresh list with fresh channel state, then compares every stored
 * record, in order, with the expected kind, channel and data bytes.
 */
#include "recording_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace notebake;

namespace {

struct Event {
    int channel, kind, data1, data2;
};

// Every field is narrowed to a byte, so the cases only use values from 0 to 255.
EventRecord decoded(std::uint32_t time, int channel, int kind, int data1, int data2) {
    return EventRecord{time, static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(kind),
                       static_cast<std::uint8_t>(data1), static_cast<std::uint8_t>(data2)};
}

// Records `events` into a fresh list at time 0, with fresh channel
// controls, and returns what it holds.
std::vector<EventRecord> recorded(std::initializer_list<Event> events) {
    // A new list and channel set on each call keep one case's registered bend range from reaching
    // the next case. Only list.count records are copied, so events that record_event consumes
    // leave nothing, which is why some cases expect an empty result.
    EventList list;
    ChannelSet channels;
    EXPECT_EQ(allocate_event_list(list), NotebakeStatus::ok);
    for (const Event& e : events) EXPECT_EQ(record_event(list, channels, decoded(0, e.channel, e.kind, e.data1, e.data2)), NotebakeStatus::ok);
    return std::vector<EventRecord>(list.records.get(), list.records.get() + list.count);
}

struct RuleCase {
    const char* name;
    std::initializer_list<Event> input;
    std::vector<std::array<int, 4>> expected;  // kind, channel, data1, data2
};

TEST(RecordEvent, AppliesTheRecordingRules) {
    const RuleCase cases[] = {
        {"note on scales 127 to 128", {{3, 0x90, 60, 127}}, {{0x90, 3, 60, 0x80}}},
        {"note on keeps 100", {{0, 0x90, 60, 100}}, {{0x90, 0, 60, 100}}},
        {"note on velocity 0 becomes note off", {{0, 0x90, 60, 0}}, {{0x80, 0, 60, 0}}},
        {"velocity 0xFE scales to 256 and keeps low byte 0", {{0, 0x90, 60, 0xFE}}, {{0x90, 0, 60, 0}}},
        {"note off unchanged", {{0, 0x80, 60, 64}}, {{0x80, 0, 60, 64}}},
        {"volume 127 scales to 128", {{2, 0xB0, 7, 127}}, {{0xB0, 2, 7, 128}}},
        {"volume 126 unchanged", {{2, 0xB0, 7, 126}}, {{0xB0, 2, 7, 126}}},
        {"controller 111 renumbered to 56", {{0, 0xB0, 111, 9}}, {{0xB0, 0, 56, 9}}},
        {"other controllers unchanged", {{0, 0xB0, 10, 64}}, {{0xB0, 0, 10, 64}}},
        {"RPN selects are never recorded", {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}}, {}},
        {"data entry is never recorded", {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 1}, {0, 0xB0, 6, 12}}, {}},
        {"program, pressures and tempo unchanged",
         {{0, 0xC0, 5, 0}, {0, 0xD0, 70, 0}, {0, 0xA0, 60, 30}, {1, 0xF1, 120, 0}},
         {{0xC0, 0, 5, 0}, {0xD0, 0, 70, 0}, {0xA0, 0, 60, 30}, {0xF1, 1, 120, 0}}},
        // Bend range 2 before any registration.
        {"bend full down", {{0, 0xE0, 0, 0}}, {{0xE0, 0, 0x00, 0xfe}}},
        {"bend full up", {{0, 0xE0, 0x7f, 0x7f}}, {{0xE0, 0, 0xff, 0x01}}},
        {"bend centre", {{0, 0xE0, 0, 0x40}}, {{0xE0, 0, 0, 0}}},
        {"bend range 12 registered",
         {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 0}, {0, 0xB0, 6, 12}, {0, 0xE0, 0, 0}},
         {{0xE0, 0, 0x00, 0xf4}}},  // -8192 * 12 / 32 = -3072
        {"data entry under another RPN leaves the range",
         {{0, 0xB0, 101, 0}, {0, 0xB0, 100, 1}, {0, 0xB0, 6, 12}, {0, 0xE0, 0, 0}},
         {{0xE0, 0, 0x00, 0xfe}}},
        {"bend range 0 flattens every bend",
         {{5, 0xB0, 6, 0}, {5, 0xE0, 0x7f, 0x7f}, {5, 0xE0, 0, 0}},
         {{0xE0, 5, 0, 0}, {0xE0, 5, 0, 0}}},
        {"the range belongs to its channel", {{0, 0xB0, 6, 0}, {1, 0xE0, 0, 0}}, {{0xE0, 1, 0x00, 0xfe}}},
        // -1 * 2 = -2, / 32 toward minus infinity = -1.
        {"bend rounds toward minus infinity", {{0, 0xE0, 0x7f, 0x3f}}, {{0xE0, 0, 0xff, 0xff}}},
    };
    // The size is asserted first, so the element loop never reads past either vector. Bends come
    // back as a signed 16-bit value with the low byte in data1 and the high byte in data2: full
    // down at the default range is -8192 * 2 / 32 = -512 = 0xFE00, written 0x00, 0xfe.
    for (const RuleCase& c : cases) {
        std::vector<EventRecord> records = recorded(c.input);
        ASSERT_EQ(records.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const EventRecord& r = records[i];
            EXPECT_EQ((std::array<int, 4>{r.kind, r.channel, r.data1, r.data2}), c.expected[i]) << c.name;
        }
    }
}

}  // namespace
