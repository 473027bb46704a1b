#include "notebake.h"

namespace {

enum NotebakeOptionId { kLenient };

constexpr OptionSpec kNotebakeOptions[] = {
    {"--lenient", OptionForm::flag, kLenient},
};

// Records every event from `walk` on into a list and sorts it, for files
// of more runs than the merge takes; then writes it.
NotebakeStatus write_sorted(SourceReader& file, TrackWalk& walk, SequenceState& state, TextSink& out) {
    EventList events;
    if (reset(events) != 0) return NotebakeStatus::out_of_memory;
    NotebakeStatus status = record_tracks(file, walk, events);
    if (status != NotebakeStatus::ok) return status;
    sort_events(events);
    std::size_t next = 0;
    write_sequence(
        state.division, [&] { return next < events.count ? events.records[next++] : EventRecord{}; },
        state.polyphony, out);
    return NotebakeStatus::ok;
}

// Decodes the planned runs again and writes their records as they merge.
NotebakeStatus write_merged(SourceReader& file, SequenceState& state, TextSink& out) {
    RunMerge& merge = state.merge;
    if (start_merge(file, state.plan, merge))
        write_sequence(state.division, [&] { return next_merged(merge); }, state.polyphony, out);
    end_merge(merge);
    // A file that no longer reads as it did counts as one that cannot be read.
    return merge.failed ? NotebakeStatus::unreadable : NotebakeStatus::ok;
}

// Converts the Standard MIDI File that `file` holds.
NotebakeStatus convert_smf(SourceReader& file, SequenceState& state, TextSink& out, TextSink& report,
                           Reading reading) {
    TrackWalk start;
    NotebakeStatus status = read_header(file, out, state.division, start, reading);
    if (status != NotebakeStatus::ok) return status;
    state.tracks_announced = start.tracks_left;
    TrackWalk walk = start;
    status = plan_runs(file, walk, state.plan);
    if (status == NotebakeStatus::ok && state.plan.too_many) {
        walk = start;
        status = write_sorted(file, walk, state, out);
    } else if (status == NotebakeStatus::ok) {
        status = write_merged(file, state, out);
    }
    if (status != NotebakeStatus::ok) return status;
    state.tracks_missing = walk.tracks_left;
    finish_sequence(state.polyphony, out, report);
    return status;
}

}  // namespace

NotebakeStatus convert_sequence(SourceReader& file, SequenceState& state, TextSink& out, TextSink& report,
                                Reading reading) {
    state.division = 0;
    state.tracks_announced = 0;
    state.tracks_missing = 0;
    state.polyphony = Polyphony{};
    if (reading == Reading::lenient) {
        // Unwrapped once: what the wrapper holds is read as a file of its own.
        SourceBuffer smf;
        NotebakeStatus status = NotebakeStatus::ok;
        if (unwrap_rmid(file, smf, status)) {
            SourceReader inner(std::move(smf));
            return convert_smf(inner, state, out, report, reading);
        }
        if (status != NotebakeStatus::ok) return status;
    }
    return convert_smf(file, state, out, report, reading);
}

std::size_t parse_options(std::span<const char* const> args, NotebakeOptions& options, std::string& error) {
    ParsedArgs parsed = parse_args(args, kNotebakeOptions);
    error = parsed.error;
    for (const GivenOption& option : parsed.options)
        if (option.id == kLenient) options.reading = Reading::lenient;
    return parsed.first_file;
}

void write_preamble(TextSink& out, const std::string& label, const std::string& argument) {
    sink_write(out, "\t.section\t.rodata\n\t.global\t");
    sink_write(out, label);
    sink_write(out, "\n\t.align\t4\n\n");
    sink_write(out, label);
    sink_write(out, ":\n\t@ ");
    sink_write(out, argument);
    sink_write(out, "\n");
}

void report_warnings(const SequenceState& state, TextSink& errors) {
    if (state.tracks_missing != 0)
        sink_printf(errors, "Warning: %u of %u tracks found.\n", state.tracks_announced - state.tracks_missing,
                    state.tracks_announced);
}

void report_status(NotebakeStatus status, const std::string& argument, const std::string& output_path,
                   TextSink& errors) {
    switch (status) {
        case NotebakeStatus::ok: break;
        // A file that cannot be read is one that cannot be opened, whenever
        // that shows.
        case NotebakeStatus::cannot_open:
        case NotebakeStatus::unreadable:
            sink_printf(errors, "[%s]\nFile open error, abort...\n", argument.c_str());
            break;
        case NotebakeStatus::out_of_memory: sink_write(errors, "Error: Not enough memory.\n"); break;
        case NotebakeStatus::cannot_create: break;  // fails without a word
        case NotebakeStatus::write_failed:
            sink_printf(errors, "[%s]\nFile write error, abort...\n", output_path.c_str());
            break;
        case NotebakeStatus::header_illegal: sink_write(errors, "\nHeaderChunk Illegal, abort...\n"); break;
        case NotebakeStatus::header_length_illegal:
            sink_write(errors, "\nHeaderChunk Length Illegal, abort...\n");
            break;
        case NotebakeStatus::header_truncated: sink_write(errors, "\nHeaderChunk Truncated, abort...\n"); break;
        case NotebakeStatus::track_illegal: sink_write(errors, "\nTrackChunk Illegal, abort...\n"); break;
        case NotebakeStatus::track_truncated: sink_write(errors, "\nTrackChunk Truncated, abort...\n"); break;
        case NotebakeStatus::running_status_illegal:
            sink_write(errors, "\nRunning Status Illegal, abort...\n");
            break;
    }
}
