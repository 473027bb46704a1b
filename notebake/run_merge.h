// Time order without holding the events. The recording rules must see the
// events in file order, yet the table is written in time order. Each
// track's records come in ascending time, so the records form a few
// ascending runs in file order. A first walk through the file notes where
// each run starts, with the walk's state and the channel controls there;
// each run can then be decoded again on its own from that point, and the
// runs are merged in time order as they are decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "event_list.h"
#include "notebake_status.h"
#include "recording_rules.h"
#include "smf_reader.h"
#include "source_file.h"

namespace notebake {

// A file of at most this many ascending runs (as a file of that many
// tracks gives) is merged as it is decoded again; one of more runs (only
// a hostile file has them) is recorded whole and sorted.
inline constexpr std::size_t kMaxMergedRuns = 32;

// Where one run starts: everything needed to decode its records again.
struct RunStart {
    TrackWalk walk;             // just before the run's first event
    ChannelSet channels;        // as they stand there
    std::uint64_t record_count = 0;
};

// Where a run's records from one track begin: at its `first`th record.
struct TrackSegment {
    std::uint64_t first = 0;
    std::uint32_t track = 0;  // the track chunk's number, from 1
};

struct RunPlan {
    RunStart runs[kMaxMergedRuns];
    std::size_t count = 0;
    bool too_many = false;  // the file makes more runs than can be merged
    // Set before planning to learn each record's track (for the measures):
    // each run's segments, in order.
    bool note_tracks = false;
    std::vector<TrackSegment> segments[kMaxMergedRuns];
};

// Walks the tracks from `walk` on, applying the rules that set the channel
// controls, and notes where each run of records starts; `walk` is left
// where the walk ended. Stops early, with too_many set, at the first run
// too many. Returns how the walk ended.
[[nodiscard]] NotebakeStatus plan_runs(SourceReader& file, TrackWalk& walk, RunPlan& plan);

// A tournament tree over up to kMaxMergedRuns runs of records, each in
// ascending time order. Every node keeps the key that lost the match there,
// so the next winner is found by walking one path from a leaf to the root
// with one comparison at each node, and no branch on which side won.
struct RunTree {
    // A key orders by time, then by run: among records of equal time the
    // earlier run goes first, which keeps the order stable.
    static constexpr std::uint64_t key(std::uint32_t time, std::size_t run) {
        return std::uint64_t{time} << 32 | run;
    }
    static constexpr std::uint64_t kUsedUp = UINT64_MAX;

    // The losers of the matches at nodes 1 (the root) to leaves - 1; node
    // n's children are nodes 2n and 2n + 1, and run r's leaf would be node
    // leaves + r.
    std::uint64_t losers[kMaxMergedRuns];
    std::uint64_t winner = kUsedUp;
    std::size_t leaves = 1;  // a power of two, at least the runs
};

inline std::size_t run_of(std::uint64_t key) { return static_cast<std::size_t>(key & 0xFFFFFFFF); }

// Plays every match of a tree whose leaves hold `first_keys`, one key a
// run (kUsedUp for a run without records).
void build_tree(RunTree& tree, const std::uint64_t* first_keys, std::size_t runs);

// Gives the winning run `run` the key of its next record (kUsedUp when it
// has none left) and finds the next winner.
inline void replace_key(RunTree& tree, std::size_t run, std::uint64_t key) {
    for (std::size_t node = (tree.leaves + run) / 2; node >= 1; node /= 2) {
        std::uint64_t loser = tree.losers[node];
        bool beaten = loser < key;
        tree.losers[node] = beaten ? key : loser;
        key = beaten ? loser : key;
    }
    tree.winner = key;
}

// Records a run decodes at a time: the decoder then runs in a tight loop
// over one part of the file, apart from the merge.
inline constexpr std::size_t kRunBatch = 256;

// The track a run's records come from, followed through the plan's
// segments (planned with note_tracks): 0 for records before the first
// segment, or in a run without segments.
struct RunTrack {
    std::uint32_t track = 0;
    std::size_t next = 0;         // the segment after this one
    std::uint64_t left = 0;       // records to decode before that segment begins (from UINT64_MAX when none follows)
};

// One run being decoded again.
struct RunCursor {
    SourceReader reader;  // a window of its own onto the file
    TrackWalk walk;
    ChannelSet channels;
    std::uint64_t left = 0;  // records not yet decoded
    EventRecord batch[kRunBatch];
    std::size_t batch_size = 0;
    std::size_t batch_next = 0;  // the run's next record in `batch`
    // Where the plan noted tracks, a batch ends where the next track's
    // records begin, so that all of a batch's records are of `track.track`.
    const std::vector<TrackSegment>* segments = nullptr;
    RunTrack track;
};

// The merge of one pass: its cursors read through `file`'s handle, so it
// lives no longer than the function that merges.
struct RunMerge {
    RunCursor cursors[kMaxMergedRuns];
    RunTree tree;
};

// Each cursor reads the file through a window of its own of this size (or
// of the file reader's size, when that is smaller).
inline constexpr std::size_t kRunWindow = 16 << 10;

// Takes up every run of `plan` where it starts. A file that no longer
// decodes as the plan found it (it could not be read again, or it changed
// in between) is unreadable.
[[nodiscard]] NotebakeStatus start_merge(SourceReader& file, const RunPlan& plan, RunMerge& merge);

// Decodes the next batch of run `r`, whose last record was just taken, and
// gives the run its next key.
[[nodiscard]] NotebakeStatus refill_run(RunMerge& merge, std::size_t r);

// The next record of the file in time order into `record`; `ended` is set
// instead after the last one.
[[nodiscard]] inline NotebakeStatus next_merged(RunMerge& merge, EventRecord& record, bool& ended) {
    std::uint64_t first = merge.tree.winner;
    ended = first == RunTree::kUsedUp;
    if (ended) return NotebakeStatus::ok;
    std::size_t r = run_of(first);
    RunCursor& cursor = merge.cursors[r];
    record = cursor.batch[cursor.batch_next++];
    if (cursor.batch_next < cursor.batch_size) {
        replace_key(merge.tree, r, RunTree::key(cursor.batch[cursor.batch_next].time, r));
        return NotebakeStatus::ok;
    }
    return refill_run(merge, r);
}

}  // namespace notebake
