/*
 * Converts one Standard MIDI File into a sequence table and reports how it went. convert_sequence
 * sets up measures when the options call for them, unwraps an RMID wrapper under lenient reading,
 * then hands the file to convert_smf. convert_smf reads the header and plans the track runs. When
 * the plan says there are too many runs, it records every event into a sorted list; otherwise it
 * merges the runs as it decodes them. Both paths meet in write_timed, which picks exact or table
 * timing, each with or without measures. The rest parses notebake's own options and writes the
 * assembler preamble, the C header, warnings, JSON report entries and status messages.
 */
#include "notebake.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "c_names.h"
#include "report_file.h"

namespace notebake {

namespace {


// Writes the records that `next_record` gives in time order, timed by
// `timing`, and measures them when the result asks for measures: the
// tempos then come in microseconds, which the writers hand to the measures
// before they time the table by them.
template <typename NextRecord>
NotebakeStatus write_timed(Timing timing, std::uint16_t division_field, NextRecord&& next_record,
                           SequenceResult& result, TextSink& out) {
    // Exact timing takes the raw division field because it computes real time itself, while the
    // table's timing takes the division read from the header.
    if (!result.measures) {
        if (timing == Timing::exact) return write_sequence_exact(division_field, next_record, result.polyphony, out);
        return write_sequence(result.division, next_record, result.polyphony, out);
    }
    if (timing == Timing::exact)
        return write_sequence_exact(division_field, next_record, result.polyphony, out, result.measures.get());
    return write_sequence_measured(result.division, next_record, result.polyphony, out, *result.measures);
}

// Records every event from `walk` on into a list and sorts it, for files
// of more runs than the merge takes; then writes it.
NotebakeStatus write_sorted(SourceReader& file, TrackWalk& walk, Timing timing, SequenceResult& result,
                            TextSink& out) {
    EventList events;
    // Each record's track, for the measures.
    std::vector<std::uint32_t> tracks;
    // Tracks are gathered only when measuring, since only the measures read them; sort_events then
    // reorders them alongside the records, keeping each track beside its record.
    std::vector<std::uint32_t>* noted = result.measures ? &tracks : nullptr;
    NotebakeStatus status = allocate_event_list(events);
    // record_tracks runs only after the list was allocated, and either failure returns before
    // anything is sorted or written.
    if (status == NotebakeStatus::ok) status = record_tracks(file, walk, events, noted);
    if (status != NotebakeStatus::ok) return status;
    sort_events(events, noted);
    // The measures count the records of the whole sorted list, set once before writing starts.
    if (result.measures) result.measures->event_records = events.count;
    std::size_t next = 0;
    status = write_timed(
        timing, division_field(file),
        [&](EventRecord& record, bool& ended) {
            // `next` counts the records already handed out, so the call after the last one sets
            // ended and leaves `record` unchanged.
            ended = next == events.count;
            if (ended) return NotebakeStatus::ok;
            // The track is set before the record is given, so the measures see the track of the
            // record being written.
            if (noted) result.measures->track = tracks[next];
            record = events.records[next++];
            return NotebakeStatus::ok;
        },
        result, out);
    return status;
}

// Decodes the planned runs again and writes their records as they merge.
NotebakeStatus write_merged(SourceReader& file, const RunPlan& plan, Timing timing, SequenceResult& result,
                            TextSink& out) {
    // The merge reads through `file`'s handle: it ends with this function.
    auto merge = std::make_unique<RunMerge>();
    // A merge that cannot start returns its status before anything is written.
    NotebakeStatus status = start_merge(file, plan, *merge);
    if (status != NotebakeStatus::ok) return status;
    return write_timed(
        timing, division_field(file),
        [&](EventRecord& record, bool& ended) { return next_merged(*merge, record, ended); }, result, out);
}

// write_merged, measuring as it writes: each record notes its track, the
// one of the batch it is taken from (every record, as a branch on its kind
// would not be foreseen), so that a note that will not sound can be placed
// in it. Kept out of line, so that the plain merge is compiled as it is
// alone.
[[gnu::noinline]] NotebakeStatus write_merged_measured(SourceReader& file, const RunPlan& plan, Timing timing,
                                                       SequenceResult& result, TextSink& out) {
    auto merge = std::make_unique<RunMerge>();
    NotebakeStatus status = start_merge(file, plan, *merge);
    if (status != NotebakeStatus::ok) return status;
    SequenceMeasures& measures = *result.measures;
    // Here the event count is summed from the plan's runs up front, as there is no list whose
    // length would give it.
    for (std::size_t r = 0; r < plan.count; ++r) measures.event_records += plan.runs[r].record_count;
    RunMerge& runs = *merge;
    return write_timed(
        timing, division_field(file),
        [&](EventRecord& record, bool& ended) {
            // The track of the batch the record is taken from, before a
            // new batch may take its place.
            const std::uint64_t winner = runs.tree.winner;
            // The winner is read before next_merged, because taking a record may put a new batch
            // in its place. kUsedUp means no batch is left, and the track is then left as it was.
            if (winner != RunTree::kUsedUp) measures.track = runs.cursors[run_of(winner)].track.track;
            return next_merged(runs, record, ended);
        },
        result, out);
}

// Converts the Standard MIDI File that `file` holds.
[[gnu::noinline]] NotebakeStatus convert_smf(SourceReader& file, SequenceResult& result, TextSink& out, TextSink& report,
                           Reading reading, Timing timing) {
    TrackWalk start;
    // read_header fills result.division and the starting walk; nothing below runs when the header
    // fails.
    NotebakeStatus status = read_header(file, out, result.division, start, reading);
    if (status != NotebakeStatus::ok) return status;
    result.format = format_field(file);
    result.division_field = division_field(file);
    if (result.measures) start_measures(*result.measures, result.division_field, result.measures->keep_every_place);
    // Tempo records come in microseconds whenever exact timing or the measures will read them.
    start.tempo_in_microseconds = timing == Timing::exact || result.measures;
    result.tracks_announced = start.tracks_left;
    // The planning pass spends `walk`, so `start` is kept. When there are too many runs, `walk` is
    // reset to `start` so that write_sorted decodes the tracks again from the first one.
    TrackWalk walk = start;
    auto plan = std::make_unique<RunPlan>();
    plan->note_tracks = result.measures != nullptr;
    status = plan_runs(file, walk, *plan);
    if (status == NotebakeStatus::ok && plan->too_many) {
        walk = start;
        status = write_sorted(file, walk, timing, result, out);
    } else if (status == NotebakeStatus::ok) {
        status = result.measures ? write_merged_measured(file, *plan, timing, result, out)
                                 : write_merged(file, *plan, timing, result, out);
    }
    if (status != NotebakeStatus::ok) return status;
    // In either path, tracks_missing and skipped come from the walk that last decoded the tracks.
    result.tracks_missing = walk.tracks_left;
    result.skipped = walk.skipped;
    // finish_sequence is reached only after a whole write, and the measures end after it.
    finish_sequence(result.polyphony, out, report);
    if (result.measures) measure_end(*result.measures);
    return status;
}

// The first budget the conversion is over, if any.
std::optional<BudgetOverrun> over_budget(const SequenceMeasures& measures, const NotebakeOptions& options) {
    // Bytes are checked first, so when both budgets are exceeded only the byte budget is reported.
    if (auto bytes = check_budget("bytes", "--max-bytes", options.common.max_bytes, table_bytes(measures)))
        return bytes;
    return check_budget("voices at once", "--max-voices", options.max_voices, measures.voices);
}

}  // namespace

SequenceResult convert_sequence(SourceReader& file, TextSink& out, TextSink& report, const NotebakeOptions& options) {
    SequenceResult result;
    // Measures exist only when measuring(options) is true; everything downstream tests
    // result.measures before using them.
    if (measuring(options)) {
        result.measures = std::make_unique<SequenceMeasures>();
        // --warn names every note that will not sound; a report the first few.
        result.measures->keep_every_place = options.common.warn;
    }
    SourceReader inner;
    SourceReader* smf = &file;
    // Only lenient reading looks for a wrapper; any other reading hands the file straight to
    // convert_smf.
    if (options.common.reading == Reading::lenient) {
        // Unwrapped once: what the wrapper holds is read as a file of its own.
        bool wrapped = false;
        result.status = unwrap_rmid(file, inner, wrapped);
        if (result.status != NotebakeStatus::ok) return result;
        // `inner` lives until convert_smf returns, as `smf` may point at it.
        if (wrapped) smf = &inner;
    }
    result.status = convert_smf(*smf, result, out, report, options.common.reading, options.timing);
    // Budgets are checked only after a successful measured conversion. An overrun turns ok into
    // over_budget, and main then abandons the output.
    if (result.status == NotebakeStatus::ok && result.measures) {
        result.overrun = over_budget(*result.measures, options);
        if (result.overrun) result.status = NotebakeStatus::over_budget;
    }
    return result;
}

namespace {

// kMaxVoices is numbered one after kFirstToolOption.
enum NotebakeOptionId { kExactTiming = kFirstToolOption, kMaxVoices };

constexpr OptionSpec kNotebakeOptions[] = {
    {"--exact-timing", OptionForm::flag, kExactTiming},
    {"--max-voices", OptionForm::with_value, kMaxVoices},
};

constexpr OptionHelp kNotebakeHelp[] = {
    {"--exact-timing",
     "each record at the clock nearest its real time, no note lost; use it unless a player needs the old timing"},
    {"--max-voices=N", "fail an input that plays more than N notes at once over all channels"},
};

}  // namespace

std::size_t parse_options(std::span<const char* const> args, NotebakeOptions& options, std::string& error) {
    CommandLine line = read_command_line(args, kNotebakeOptions);
    options.common = line.common;
    error = line.error;
    // Options are read in the order given, so the value of the last --max-voices is the one kept.
    for (const GivenOption& option : line.tool_options) {
        if (option.id == kExactTiming) options.timing = Timing::exact;
        if (option.id == kMaxVoices) options.max_voices = read_limit("--max-voices", option.value, error);
    }
    // The index of the first file argument; main treats args.size() as no files given.
    return line.first_file;
}

bool print_notebake_help() {
    return print_help("notebake", "usage: notebake [options] file.mid ...",
                      "Converts Standard MIDI Files into sequence tables, written as GNU assembler\n"
                      "source for ARM beside each input.",
                      kNotebakeHelp);
}

void write_preamble(TextSink& out, const std::string& label, const std::string& argument) {
    // The table goes in read-only data under a global, aligned label. A comment naming the input
    // follows, and then the records that convert_sequence writes.
    sink_write(out, "\t.section\t.rodata\n\t.global\t");
    sink_write(out, label);
    sink_write(out, "\n\t.align\t4\n\n");
    sink_write(out, label);
    sink_write(out, ":\n\t@ ");
    sink_write(out, comment_text(argument));
    sink_write(out, "\n");
}

void write_c_header(TextSink& out, const std::string& label, const std::string& argument) {
    // The record type is guarded by NOTEBAKE_RECORD_DEFINED so that headers of several tables can
    // be included in one source; each header declares its label as an extern record array.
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
    // Found tracks are announced minus missing: 5 announced with 2 missing prints "3 of 5 tracks
    // found."
    if (result.tracks_missing != 0)
        sink_printf(errors, "Warning: %u of %u tracks found.\n", result.tracks_announced - result.tracks_missing,
                    result.tracks_announced);
}

namespace {

// Where a note stands, for a warning line: "track 2, tick 960 (1.250 s)".
std::string place_text(const NotePlace& place) {
    char text[96];
    std::snprintf(text, sizeof text, "track %u, tick %u (%.3f s)", place.track, place.tick, place.seconds);
    return text;
}

// What a silent note is, for a warning line and the report.
std::string silent_note_text(const NotePlace& place) {
    char text[128];
    // The channel is printed one-based, so channel 9 appears as 10; the key is printed as stored.
    std::snprintf(text, sizeof text, "note %u on channel %u will not sound: its note on and note off share clock %llu",
                  unsigned{place.key}, place.channel + 1u, static_cast<unsigned long long>(place.clock));
    return text;
}

// The warnings of one conversion, as the report lists them.
std::vector<std::string> warning_texts(const SequenceResult& result) {
    std::vector<std::string> texts;
    if (result.tracks_missing != 0)
        texts.push_back(std::to_string(result.tracks_announced - result.tracks_missing) + " of " +
                        std::to_string(result.tracks_announced) + " tracks found");
    // The silent-note warning exists only when the conversion was measured.
    if (result.measures && result.measures->silent_notes != 0)
        texts.push_back(std::to_string(result.measures->silent_notes) +
                        " notes will not sound: their note on and note off share a clock");
    return texts;
}

void write_measures(JsonWriter& json, const SequenceResult& result) {
    const SequenceMeasures& measures = *result.measures;
    json_number(json, "records", measures.records);
    json_number(json, "bytes", table_bytes(measures));
    json_number(json, "length_clocks", measures.length);
    // The length in clocks, converted to seconds with three decimals.
    json_decimal(json, "length_seconds", clock_seconds(static_cast<double>(measures.length)), 3);
    json_begin_object(json, "tempo_changes");
    json_number(json, "count", measures.tempo_changes);
    // With no tempo changes the bpm range is null rather than a number.
    if (measures.tempo_changes != 0) {
        json_number(json, "lowest_bpm", measures.lowest_bpm);
        json_number(json, "highest_bpm", measures.highest_bpm);
    } else {
        json_null(json, "lowest_bpm");
        json_null(json, "highest_bpm");
    }
    json_end_object(json);
    json_begin_short_array(json, "channel_voices");
    // One entry per channel: the most notes it sounded at once.
    for (const PolyphonyCounter& channel : result.polyphony.channels) json_signed(json, "", channel.maximum);
    json_end_array(json);
    json_number(json, "voices", measures.voices);
    json_number(json, "notes", measures.notes);
    json_begin_object(json, "silent_notes");
    json_number(json, "count", measures.silent_notes);
    json_begin_array(json, "first");
    // At most kReportedPlaces places are listed, though silent_places may hold every place when
    // --warn is set.
    for (std::size_t i = 0; i < measures.silent_places.size() && i < kReportedPlaces; ++i) {
        const NotePlace& place = measures.silent_places[i];
        json_begin_object(json);
        json_number(json, "track", place.track);
        json_number(json, "tick", place.tick);
        json_decimal(json, "seconds", place.seconds, 3);
        json_number(json, "channel", place.channel + 1u);
        json_number(json, "key", place.key);
        json_number(json, "clock", place.clock);
        json_end_object(json);
    }
    json_end_array(json);
    json_end_object(json);
    // The largest gap, converted to seconds with four decimals.
    json_decimal(json, "largest_timing_error_seconds", clock_seconds(measures.largest_gap), 4);
}

}  // namespace

void report_warning_lines(const SequenceResult& result, const std::string& argument, TextSink& errors) {
    // Without measures there are no places; with --warn set, every silent note is kept and
    // printed.
    if (!result.measures) return;
    for (const NotePlace& place : result.measures->silent_places)
        sink_printf(errors, "%s: %s: %s\n", argument.c_str(), place_text(place).c_str(),
                    silent_note_text(place).c_str());
}

void write_report_entry(JsonWriter& json, const std::string& argument, const OutputNames& names,
                        const SequenceResult& result, const std::string& message) {
    bool converted = result.status == NotebakeStatus::ok;
    begin_report_entry(json, argument, names, converted, message);
    // tracks_announced is set only after the header was read, so a file that failed in its header
    // gets none of the header fields.
    if (result.tracks_announced != 0 || converted) {
        bool time_code = (result.division_field & 0x8000) != 0;
        json_number(json, "format", result.format);
        json_number(json, "tracks_announced", result.tracks_announced);
        json_number(json, "tracks_found", result.tracks_announced - result.tracks_missing);
        json_bool(json, "time_code", time_code);
        if (time_code) {
            // The division field's high byte holds minus the frames per second as a signed byte.
            // For example, 0xE728 has high byte 0xE7, which is -25 and gives 25 frames per second,
            // and low byte 0x28, which gives 40 ticks per frame.
            json_number(json, "frames_per_second", static_cast<unsigned>(-static_cast<std::int8_t>(result.division_field >> 8)));
            json_number(json, "ticks_per_frame", result.division_field & 0xFFu);
        } else {
            json_number(json, "division", result.division);
        }
    }
    // Measures and skipped-event counts are written only for a converted file that was measured.
    if (converted && result.measures) {
        write_measures(json, result);
        json_begin_object(json, "skipped_events");
        json_number(json, "system_exclusive", result.skipped.system_exclusive);
        json_number(json, "meta", result.skipped.meta);
        json_number(json, "controllers", result.skipped.controls);
        json_end_object(json);
    }
    json_begin_array(json, "warnings");
    for (const std::string& text : warning_texts(result)) json_string(json, "", text);
    json_end_array(json);
    json_end_object(json);
}

void report_status(NotebakeStatus status, const std::string& argument, const std::string& output_path,
                   TextSink& errors, const std::optional<BudgetOverrun>& overrun) {
    switch (status) {
        case NotebakeStatus::ok: break;
        // A file that cannot be read is one that cannot be opened, whenever
        // that shows.
        case NotebakeStatus::cannot_open:
        // An unreadable file gets the same message as one that could not be opened.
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
        case NotebakeStatus::over_budget:
            // Without a known overrun, over_budget prints nothing.
            if (overrun) sink_write(errors, budget_message(argument, *overrun));
            break;
    }
}

}  // namespace notebake
