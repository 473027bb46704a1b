// The --report file: a JSON document with one entry per input, in input
// order, written whole at the end of the run, as every output is.
#pragma once

#include <string>
#include <string_view>

#include "command_line.h"
#include "json_writer.h"
#include "text_sink.h"

// The version of the report's layout, raised when a member changes its
// meaning or goes away (new members do not raise it).
inline constexpr int kReportVersion = 1;

struct ReportFile {
    bool wanted = false;  // --report was given
    std::string path;
    TextSink text;        // the document so far
    JsonWriter json;      // writes into `text`; the tool adds the entries
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
};

// Opens the document of `tool` at `version` when `options` ask for one.
void start_report_file(ReportFile& report, const CommonOptions& options, std::string_view tool,
                       std::string_view version);

// Opens the entry of one input with what every entry has: the input, its
// output and label, whether it was converted and, when it was not, the
// message (`message`) its failure was reported in. The tool adds its own
// members and json_end_object closes it.
void begin_report_entry(JsonWriter& json, const std::string& argument, const OutputNames& names, bool converted,
                        const std::string& message);

// A message as an entry holds it: without the line ends that frame it for
// the terminal.
std::string report_message(std::string_view words);

// The entry of an input that was not converted because an earlier one failed.
void note_not_converted(ReportFile& report, const std::string& argument);

// Closes the document and writes it to its path. False when it could not
// be written (no document was wanted: true).
bool finish_report_file(ReportFile& report);
