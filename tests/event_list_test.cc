/*
 * Checks the event list's storage and its sort. Appending one record past a full list must grow
 * the capacity to twice kEventListStep and keep every record in order. sort_events must order
 * records by time read as unsigned and keep the recorded order among equal times.
 */
#include "event_list.h"

#include <gtest/gtest.h>

#include <vector>

using namespace notebake;

namespace {

EventRecord program_change(std::uint32_t time, int number) {
    // data1 carries the number, which the tests use to tell records apart after sorting.
    return EventRecord{time, 0, kProgramChange, static_cast<std::uint8_t>(number), 0};
}

TEST(EventList, GrowsInStepsWithoutLosingRecords) {
    EventList list;
    ASSERT_EQ(allocate_event_list(list), NotebakeStatus::ok);
    EXPECT_EQ(list.capacity, kEventListStep);
    // The last append finds the list full and forces exactly one growth.
    for (std::uint32_t i = 0; i < kEventListStep + 1; ++i) ASSERT_EQ(append_record(list, program_change(i, i & 0x7F)), NotebakeStatus::ok);
    EXPECT_EQ(list.capacity, 2 * kEventListStep);
    ASSERT_EQ(list.count, kEventListStep + 1);
    for (std::uint32_t i = 0; i < list.count; ++i) {
        ASSERT_EQ(list.records[i].time, i);
        ASSERT_EQ(list.records[i].data1, i & 0x7F);
    }
}

TEST(SortEvents, IsStableByUnsignedTime) {
    // Three "tracks" of ascending times, as the reader appends them; data1
    // numbers the records in recorded order.
    const std::uint32_t times[] = {0, 10, 10, 0xFFFFFFF0u, 5, 10, 20, 0, 10, 0x80000000u, 0};
    EventList list;
    ASSERT_EQ(allocate_event_list(list), NotebakeStatus::ok);
    int n = 0;
    for (std::uint32_t t : times) ASSERT_EQ(append_record(list, program_change(t, n++)), NotebakeStatus::ok);
    sort_events(list);
    std::vector<std::pair<std::uint32_t, int>> order;
    for (std::size_t i = 0; i < list.count; ++i) order.emplace_back(list.records[i].time, list.records[i].data1);
    // The four records at time 10 keep their recorded order 1, 2, 5 and 8, which shows the sort is
    // stable.
    std::vector<std::pair<std::uint32_t, int>> expected = {
        {0, 0}, {0, 7}, {0, 10}, {5, 4}, {10, 1}, {10, 2}, {10, 5}, {10, 8}, {20, 6}, {0x80000000u, 9}, {0xFFFFFFF0u, 3}};
    EXPECT_EQ(order, expected);
}

}  // namespace
