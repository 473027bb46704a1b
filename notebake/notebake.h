// One whole MIDI-to-sequence conversion, from a source to text, and the
// messages its results are reported with.
#pragma once

#include <cstdint>
#include <string>

#include "event_list.h"
#include "notebake_status.h"
#include "run_merge.h"
#include "sequence_writer.h"
#include "smf_reader.h"
#include "source_file.h"
#include "text_sink.h"

// Everything one conversion works on; convert_sequence resets it first, so
// nothing of an earlier file leaks into the next.
struct SequenceState {
    std::uint16_t division = 0;  // ticks per quarter note, top bit cleared
    Polyphony polyphony;
    RunPlan plan;
    RunMerge merge;
};

// Reads the MIDI file in `file`, writing the header comment lines and the
// sequence records to `out` and the polyphony report to `report`.
NotebakeStatus convert_sequence(SourceReader& file, SequenceState& state, TextSink& out, TextSink& report);

// The assembler lines that open every output file, before the conversion's
// own: section, symbol and the argument as typed, in a comment.
void write_preamble(TextSink& out, const std::string& label, const std::string& argument);

// Writes the message of `status` to `errors`: the one place where notebake
// turns a result into words. `argument` is the input as typed and
// `output_path` the output's path, which some messages name.
void report_status(NotebakeStatus status, const std::string& argument, const std::string& output_path,
                   TextSink& errors);
