// One whole MIDI-to-sequence conversion, from a source to text, and the
// messages its results are reported with.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "command_line.h"
#include "event_list.h"
#include "exact_timing.h"
#include "json_writer.h"
#include "notebake_status.h"
#include "run_merge.h"
#include "sequence_measures.h"
#include "sequence_writer.h"
#include "smf_reader.h"
#include "source_file.h"
#include "text_sink.h"

namespace notebake {

// How ticks become clocks: as the table's timing rules say (tempo in whole
// beats per minute, clocks truncated), or exactly (exact_timing.h).
enum class Timing { table, exact };

// What the user asked for on the command line.
struct NotebakeOptions {
    CommonOptions common;
    Timing timing = Timing::table;  // --exact-timing
    std::optional<std::uint64_t> max_voices;  // --max-voices: the most notes at once over all channels
};

// True when the conversions must be measured: for a report, warnings or a
// budget.
inline bool measuring(const NotebakeOptions& options) {
    return measuring(options.common) || options.max_voices.has_value();
}

// Reads the options that precede the first argument not starting with "-"
// into `options`. Returns that argument's index in `args`, or args.size()
// when there is none; `error` tells why the options cannot be used, when
// they cannot.
std::size_t parse_options(std::span<const char* const> args, NotebakeOptions& options, std::string& error);

inline constexpr const char* kNotebakeUsage = "usage : notebake [opt] filename \n";

// Prints --help on standard output. False when it could not be written.
bool print_notebake_help();

// How one conversion went, and what it found.
struct [[nodiscard]] SequenceResult {
    NotebakeStatus status = NotebakeStatus::ok;
    std::optional<BudgetOverrun> overrun;  // the budget the table is over (status over_budget)
    std::uint16_t format = 0;          // the header's format field
    std::uint16_t division_field = 0;  // the header's division field, as it stands
    std::uint16_t division = 0;  // ticks per quarter note, top bit cleared
    std::uint32_t tracks_announced = 0;
    std::uint32_t tracks_missing = 0;  // announced, but the file ended before them
    Polyphony polyphony;
    SkippedEvents skipped;  // events the table has no record for
    // What the table holds and how it will sound, when the options ask for
    // measures (a report, warnings, a budget).
    std::unique_ptr<SequenceMeasures> measures;
};

// Bytes the table takes in the target's memory: four a record.
inline std::uint64_t table_bytes(const SequenceMeasures& measures) { return 4 * measures.records; }

// Converts one file: reads the MIDI file in `file`, writing the header
// comment lines and the sequence records to `out` and the polyphony report
// to `report`, as `options` ask. Lenient reading also unwraps a RIFF "RMID"
// file, skips chunks that are no track and converts the tracks of a file
// that ends before all its tracks.
SequenceResult convert_sequence(SourceReader& file, TextSink& out, TextSink& report,
                                const NotebakeOptions& options = {});

// The assembler lines that open every output file, before the conversion's
// own: section, symbol and the argument as typed, in a comment.
void write_preamble(TextSink& out, const std::string& label, const std::string& argument);

// Writes a C header that declares the sequence table `label`, converted
// from `argument`.
void write_c_header(TextSink& out, const std::string& label, const std::string& argument);

// Writes what the conversion found to warn of, such as tracks missing.
void report_warnings(const SequenceResult& result, TextSink& errors);

// With --warn: each note that will not sound, as one line "input: where:
// what", to `errors`.
void report_warning_lines(const SequenceResult& result, const std::string& argument, TextSink& errors);

// The --report entry of one input: what `result` found, with `message`,
// the words its failure was reported in, if it failed.
void write_report_entry(JsonWriter& json, const std::string& argument, const OutputNames& names,
                        const SequenceResult& result, const std::string& message);

// Writes the message of `status` to `errors`: the one place where notebake
// turns a result into words. `argument` is the input as typed and
// `output_path` the output's path, which some messages name.
void report_status(NotebakeStatus status, const std::string& argument, const std::string& output_path,
                   TextSink& errors, const std::optional<BudgetOverrun>& overrun = std::nullopt);

}  // namespace notebake
