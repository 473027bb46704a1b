#include "notebake.h"

#include <memory>

#include "c_names.h"

namespace notebake {

namespace {


// Writes the records that `next_record` gives in time order, timed by `timing`.
template <typename NextRecord>
NotebakeStatus write_timed(Timing timing, std::uint16_t division_field, NextRecord&& next_record,
                           SequenceResult& result, TextSink& out) {
    if (timing == Timing::exact) return write_sequence_exact(division_field, next_record, result.polyphony, out);
    return write_sequence(result.division, next_record, result.polyphony, out);
}

// Records every event from `walk` on into a list and sorts it, for files
// of more runs than the merge takes; then writes it.
NotebakeStatus write_sorted(SourceReader& file, TrackWalk& walk, Timing timing, SequenceResult& result,
                            TextSink& out) {
    EventList events;
    NotebakeStatus status = allocate_event_list(events);
    if (status == NotebakeStatus::ok) status = record_tracks(file, walk, events);
    if (status != NotebakeStatus::ok) return status;
    sort_events(events);
    std::size_t next = 0;
    return write_timed(
        timing, division_field(file),
        [&](EventRecord& record, bool& ended) {
            ended = next == events.count;
            if (!ended) record = events.records[next++];
            return NotebakeStatus::ok;
        },
        result, out);
}

// Decodes the planned runs again and writes their records as they merge.
NotebakeStatus write_merged(SourceReader& file, const RunPlan& plan, Timing timing, SequenceResult& result,
                            TextSink& out) {
    // The merge reads through `file`'s handle: it ends with this function.
    auto merge = std::make_unique<RunMerge>();
    NotebakeStatus status = start_merge(file, plan, *merge);
    if (status != NotebakeStatus::ok) return status;
    return write_timed(
        timing, division_field(file),
        [&](EventRecord& record, bool& ended) { return next_merged(*merge, record, ended); }, result, out);
}

// Converts the Standard MIDI File that `file` holds.
NotebakeStatus convert_smf(SourceReader& file, SequenceResult& result, TextSink& out, TextSink& report,
                           Reading reading, Timing timing) {
    TrackWalk start;
    NotebakeStatus status = read_header(file, out, result.division, start, reading);
    if (status != NotebakeStatus::ok) return status;
    start.tempo_in_microseconds = timing == Timing::exact;
    result.tracks_announced = start.tracks_left;
    TrackWalk walk = start;
    auto plan = std::make_unique<RunPlan>();
    status = plan_runs(file, walk, *plan);
    if (status == NotebakeStatus::ok && plan->too_many) {
        walk = start;
        status = write_sorted(file, walk, timing, result, out);
    } else if (status == NotebakeStatus::ok) {
        status = write_merged(file, *plan, timing, result, out);
    }
    if (status != NotebakeStatus::ok) return status;
    result.tracks_missing = walk.tracks_left;
    finish_sequence(result.polyphony, out, report);
    return status;
}

}  // namespace

SequenceResult convert_sequence(SourceReader& file, TextSink& out, TextSink& report, const NotebakeOptions& options) {
    const Reading reading = options.common.reading;
    SequenceResult result;
    if (reading == Reading::lenient) {
        // Unwrapped once: what the wrapper holds is read as a file of its own.
        SourceReader inner;
        bool wrapped = false;
        result.status = unwrap_rmid(file, inner, wrapped);
        if (result.status != NotebakeStatus::ok) return result;
        if (wrapped) {
            result.status = convert_smf(inner, result, out, report, reading, options.timing);
            return result;
        }
    }
    result.status = convert_smf(file, result, out, report, reading, options.timing);
    return result;
}

namespace {

enum NotebakeOptionId { kExactTiming = kFirstToolOption };

constexpr OptionSpec kNotebakeOptions[] = {
    {"--exact-timing", OptionForm::flag, kExactTiming},
};

constexpr OptionHelp kNotebakeHelp[] = {
    {"--exact-timing",
     "each record at the clock nearest its real time, no note lost; use it unless a player needs the old timing"},
};

}  // namespace

std::size_t parse_options(std::span<const char* const> args, NotebakeOptions& options, std::string& error) {
    CommandLine line = read_command_line(args, kNotebakeOptions);
    options.common = line.common;
    error = line.error;
    for (const GivenOption& option : line.tool_options)
        if (option.id == kExactTiming) options.timing = Timing::exact;
    return line.first_file;
}

bool print_notebake_help() {
    return print_help("notebake", "usage: notebake [options] file.mid ...",
                      "Converts Standard MIDI Files into sequence tables, written as GNU assembler\n"
                      "source for ARM beside each input.",
                      kNotebakeHelp);
}

void write_preamble(TextSink& out, const std::string& label, const std::string& argument) {
    sink_write(out, "\t.section\t.rodata\n\t.global\t");
    sink_write(out, label);
    sink_write(out, "\n\t.align\t4\n\n");
    sink_write(out, label);
    sink_write(out, ":\n\t@ ");
    sink_write(out, comment_text(argument));
    sink_write(out, "\n");
}

void write_c_header(TextSink& out, const std::string& label, const std::string& argument) {
    sink_write(out, c_header_text(include_guard("NOTEBAKE_", label),
                                  "The sequence table " + label + ", converted by notebake from " + argument + ".",
                                  "#ifndef NOTEBAKE_RECORD_DEFINED\n#define NOTEBAKE_RECORD_DEFINED\n"
                                  "/* One 4-byte record: an event (kind 0x80 to 0xE0, channel 0 to 15, two data\n"
                                  "   bytes), a tempo (0xF1, 0x01, beats per minute, low byte first), a wait\n"
                                  "   (0xFF, 0x00, clocks of 1/60 second, low byte first) or the end (0xFF,\n"
                                  "   0xFF, 0xFF, 0xFF). */\n"
                                  "typedef struct notebake_record {\n"
                                  "    uint8_t kind;\n    uint8_t channel;\n    uint8_t data1;\n    uint8_t data2;\n"
                                  "} notebake_record;\n#endif\n\n"
                                  "/* The records in the order the player reads them, up to the end record. */\n"
                                  "extern const notebake_record " + label + "[];\n\n"));
}

void report_warnings(const SequenceResult& result, TextSink& errors) {
    if (result.tracks_missing != 0)
        sink_printf(errors, "Warning: %u of %u tracks found.\n", result.tracks_announced - result.tracks_missing,
                    result.tracks_announced);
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

}  // namespace notebake
