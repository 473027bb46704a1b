#include "event_list.h"

#include <algorithm>
#include <numeric>

namespace notebake {

NotebakeStatus allocate_event_list(EventList& list) {
    free_event_list(list);
    list.records.reset(static_cast<EventRecord*>(std::malloc(kEventListStep * sizeof(EventRecord))));
    if (!list.records) return NotebakeStatus::out_of_memory;
    list.capacity = kEventListStep;
    return NotebakeStatus::ok;
}

NotebakeStatus append_record(EventList& list, EventRecord record) {
    if (list.count == list.capacity) {
        std::size_t capacity = list.capacity + kEventListStep;
        void* grown = std::realloc(list.records.get(), capacity * sizeof(EventRecord));
        if (!grown) return NotebakeStatus::out_of_memory;
        // realloc has taken over the old block: the pointer is handed on,
        // not freed.
        (void)list.records.release();
        list.records.reset(static_cast<EventRecord*>(grown));
        list.capacity = capacity;
    }
    list.records[list.count++] = record;
    return NotebakeStatus::ok;
}

void sort_events(EventList& list, std::vector<std::uint32_t>* tracks) {
    auto earlier = [](const EventRecord& a, const EventRecord& b) { return a.time < b.time; };
    EventRecord* records = list.records.get();
    if (!tracks) {
        // std::stable_sort works without scratch memory when none can be
        // had, only more slowly, so the sort cannot fail.
        std::stable_sort(records, records + list.count, earlier);
        return;
    }
    // The same order, found for the places of the records, then given to
    // both lists.
    std::vector<std::size_t> order(list.count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return earlier(records[a], records[b]); });
    std::vector<EventRecord> sorted(list.count);
    std::vector<std::uint32_t> sorted_tracks(list.count);
    for (std::size_t i = 0; i < list.count; ++i) {
        sorted[i] = records[order[i]];
        sorted_tracks[i] = (*tracks)[order[i]];
    }
    std::copy(sorted.begin(), sorted.end(), records);
    *tracks = std::move(sorted_tracks);
}

void free_event_list(EventList& list) {
    list.records.reset();
    list.count = 0;
    list.capacity = 0;
}

}  // namespace notebake
