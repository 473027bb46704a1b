#include "run_merge.h"

#include <algorithm>
#include <iterator>

namespace notebake {

namespace {

// Events the first walk decodes at a time.
constexpr std::size_t kPlanBatch = 256;

// Moves `walk` on to just before the `index`th of the events it decodes,
// which it decoded before.
NotebakeStatus walk_to(SourceReader& file, TrackWalk& walk, std::size_t index) {
    EventRecord skipped;
    for (std::size_t i = 0; i < index; ++i) {
        bool has_event = false;
        NotebakeStatus status = next_event(file, walk, skipped, has_event);
        if (status != NotebakeStatus::ok) return status;
        if (!has_event) return NotebakeStatus::unreadable;
    }
    return NotebakeStatus::ok;
}

// Notes that the last run's records from its next one on come from `track`
// (the events of one batch come from one track chunk, the walk's): at each
// run's start and each batch's.
void note_track(RunPlan& plan, std::uint32_t track) {
    std::vector<TrackSegment>& segments = plan.segments[plan.count - 1];
    if (segments.empty() || segments.back().track != track)
        segments.push_back(TrackSegment{plan.runs[plan.count - 1].record_count, track});
}

// Records from segment `next` on before the one after it begins.
std::uint64_t segment_length(const std::vector<TrackSegment>& segments, std::size_t next) {
    if (next >= segments.size()) return UINT64_MAX;
    return segments[next].first - (next == 0 ? 0 : segments[next - 1].first);
}

// Moves `run` on to the last segment that begins at its next record.
void enter_next_segment(RunTrack& run, const std::vector<TrackSegment>& segments) {
    // Segments that begin at the same record hold none of it but the last.
    while (run.left == 0) {
        run.track = segments[run.next].track;
        ++run.next;
        run.left = segment_length(segments, run.next);
    }
}

// Decodes the cursor's next batch of records; `more` is false when the run
// is used up. A run that no longer decodes as the plan found it makes the
// file unreadable.
NotebakeStatus decode_batch(RunCursor& cursor, bool& more) {
    cursor.batch_size = 0;
    cursor.batch_next = 0;
    // No more events than records are wanted are decoded, so the batch
    // never takes in a record of the next run.
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(cursor.left, kRunBatch));
    if (cursor.segments && wanted != 0) {
        if (cursor.track.left == 0) enter_next_segment(cursor.track, *cursor.segments);
        wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, cursor.track.left));
        cursor.track.left -= wanted;
    }
    while (cursor.batch_size < wanted) {
        EventRecord* events = cursor.batch + cursor.batch_size;
        std::size_t count = 0;
        NotebakeStatus status = next_events(cursor.reader, cursor.walk, events, wanted - cursor.batch_size, count);
        if (status != NotebakeStatus::ok || count == 0) return NotebakeStatus::unreadable;
        for (std::size_t i = 0; i < count; ++i) {
            const EventRecord event = events[i];
            if (apply_recording_rules(cursor.channels, event, cursor.batch[cursor.batch_size])) ++cursor.batch_size;
        }
    }
    cursor.left -= wanted;
    more = wanted != 0;
    return NotebakeStatus::ok;
}

}  // namespace

NotebakeStatus plan_runs(SourceReader& file, TrackWalk& walk, RunPlan& plan) {
    plan.count = 0;
    plan.too_many = false;
    for (std::vector<TrackSegment>& segments : plan.segments) segments.clear();
    ChannelSet channels;
    std::uint32_t last_time = 0;
    EventRecord events[kPlanBatch];
    for (;;) {
        TrackWalk batch_start = walk;
        std::size_t count = 0;
        // The events decoded before a failure are planned first: a file of
        // too many runs is recorded whole, and fails there.
        const NotebakeStatus walked = next_events(file, walk, events, kPlanBatch, count);
        if (plan.note_tracks && plan.count != 0 && count != 0) note_track(plan, walk.chunks_begun);
        for (std::size_t i = 0; i < count; ++i) {
            const EventRecord& event = events[i];
            if (!update_controls(channels, event.channel, event.kind, event.data1, event.data2)) {
                ++walk.skipped.controls;
                continue;
            }
            // A record earlier than the one before starts a new run: a new
            // track, or a time that wrapped.
            if (plan.count == 0 || event.time < last_time) {
                if (plan.count == kMaxMergedRuns) {
                    plan.too_many = true;
                    return NotebakeStatus::ok;
                }
                RunStart& run = plan.runs[plan.count++];
                // Rare enough to find the exact place by decoding again.
                run.walk = batch_start;
                NotebakeStatus found = walk_to(file, run.walk, i);
                if (found != NotebakeStatus::ok) return found;
                std::copy(std::begin(channels), std::end(channels), run.channels);
                run.record_count = 0;
                if (plan.note_tracks) note_track(plan, walk.chunks_begun);
            }
            ++plan.runs[plan.count - 1].record_count;
            last_time = event.time;
        }
        if (walked != NotebakeStatus::ok || count == 0) return walked;
    }
}

void build_tree(RunTree& tree, const std::uint64_t* first_keys, std::size_t runs) {
    tree.leaves = 1;
    while (tree.leaves < runs) tree.leaves *= 2;
    // Winners of each node's match, bottom up; the losers stay in the nodes.
    std::uint64_t winners[2 * kMaxMergedRuns];
    std::fill(winners + tree.leaves, winners + 2 * tree.leaves, RunTree::kUsedUp);
    std::copy(first_keys, first_keys + runs, winners + tree.leaves);
    for (std::size_t node = tree.leaves - 1; node >= 1; --node) {
        std::uint64_t left = winners[2 * node], right = winners[2 * node + 1];
        winners[node] = std::min(left, right);
        tree.losers[node] = std::max(left, right);
    }
    tree.winner = winners[1];
}

NotebakeStatus refill_run(RunMerge& merge, std::size_t r) {
    RunCursor& cursor = merge.cursors[r];
    bool more = false;
    NotebakeStatus status = decode_batch(cursor, more);
    if (status != NotebakeStatus::ok) return status;
    replace_key(merge.tree, r, more ? RunTree::key(cursor.batch[0].time, r) : RunTree::kUsedUp);
    return NotebakeStatus::ok;
}

NotebakeStatus start_merge(SourceReader& file, const RunPlan& plan, RunMerge& merge) {
    std::uint64_t first_keys[kMaxMergedRuns];
    std::size_t window = std::min(kRunWindow, std::max<std::size_t>(file.window_capacity(), 1));
    for (std::size_t r = 0; r < plan.count; ++r) {
        RunCursor& cursor = merge.cursors[r];
        const RunStart& start = plan.runs[r];
        cursor.reader = file.share(window);
        cursor.walk = start.walk;
        std::copy(std::begin(start.channels), std::end(start.channels), cursor.channels);
        cursor.left = start.record_count;
        if (plan.note_tracks) {
            cursor.segments = &plan.segments[r];
            cursor.track = RunTrack{0, 0, segment_length(plan.segments[r], 0)};
        }
        bool more = false;
        NotebakeStatus status = decode_batch(cursor, more);
        if (status != NotebakeStatus::ok) return status;
        if (!more) return NotebakeStatus::unreadable;
        first_keys[r] = RunTree::key(cursor.batch[0].time, r);
    }
    build_tree(merge.tree, first_keys, plan.count);
    return NotebakeStatus::ok;
}

}  // namespace notebake
