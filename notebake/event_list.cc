#include "event_list.h"

#include <algorithm>

int reset(EventList& list) {
    release(list);
    list.records.reset(static_cast<EventRecord*>(std::malloc(kEventListStep * sizeof(EventRecord))));
    if (!list.records) return 1;
    list.capacity = kEventListStep;
    return 0;
}

int append(EventList& list, EventRecord record) {
    if (list.count == list.capacity) {
        std::size_t capacity = list.capacity + kEventListStep;
        void* grown = std::realloc(list.records.get(), capacity * sizeof(EventRecord));
        if (!grown) return 1;
        list.records.release();
        list.records.reset(static_cast<EventRecord*>(grown));
        list.capacity = capacity;
    }
    list.records[list.count++] = record;
    return 0;
}

void sort_events(EventList& list) {
    // std::stable_sort works without scratch memory when none can be had,
    // only more slowly, so the sort cannot fail.
    std::stable_sort(list.records.get(), list.records.get() + list.count,
                     [](const EventRecord& a, const EventRecord& b) { return a.time < b.time; });
}

void release(EventList& list) {
    list.records.reset();
    list.count = 0;
    list.capacity = 0;
}
