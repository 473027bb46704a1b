#include "event_list.h"

#include <algorithm>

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

void sort_events(EventList& list) {
    // std::stable_sort works without scratch memory when none can be had,
    // only more slowly, so the sort cannot fail.
    std::stable_sort(list.records.get(), list.records.get() + list.count,
                     [](const EventRecord& a, const EventRecord& b) { return a.time < b.time; });
}

void free_event_list(EventList& list) {
    list.records.reset();
    list.count = 0;
    list.capacity = 0;
}

}  // namespace notebake
