/*
 * Builds the report as JSON in memory and writes it only at the end. start_report_file opens the
 * top object and the "inputs" array, the tool adds one object per input, and finish_report_file
 * closes both and writes the text as an output file is written. When no report was asked for,
 * start and finish do nothing.
 */
#include "report_file.h"

#include "output_file.h"

void start_report_file(ReportFile& report, const CommonOptions& options, std::string_view tool,
                       std::string_view version) {
    // Every later call relies on `wanted`; with no path, nothing is set up and finishing returns
    // true.
    report.wanted = !options.report.empty();
    if (!report.wanted) return;
    report.path = options.report;
    report.text = memory_sink();
    // The writer writes into `report.text`, so the sink is set first.
    report.json = json_writer(report.text);
    json_begin_object(report.json);
    json_number(report.json, "report_version", kReportVersion);
    json_string(report.json, "tool", tool);
    json_string(report.json, "version", version);
    json_begin_array(report.json, "inputs");
}

void begin_report_entry(JsonWriter& json, const std::string& argument, const OutputNames& names, bool converted,
                        const std::string& message) {
    json_begin_object(json);
    json_string(json, "input", argument);
    json_string(json, "output", names.output_path);
    json_string(json, "label", names.label);
    json_bool(json, "converted", converted);
    // "error" is only present when the input was not converted.
    if (!converted) json_string(json, "error", message);
}

// Only line ends at the two edges are stripped, so "\nbad header\n" becomes "bad header" and inner
// lines stay.
std::string report_message(std::string_view words) {
    while (!words.empty() && words.back() == '\n') words.remove_suffix(1);
    while (!words.empty() && words.front() == '\n') words.remove_prefix(1);
    return std::string(words);
}

void note_not_converted(ReportFile& report, const std::string& argument) {
    json_begin_object(report.json);
    json_string(report.json, "input", argument);
    json_bool(report.json, "converted", false);
    json_string(report.json, "error", "not converted: an input before it failed");
    json_end_object(report.json);
}

// Closes the array and object opened at the start, in reverse order.
bool finish_report_file(ReportFile& report) {
    if (!report.wanted) return true;
    json_end_array(report.json);
    json_end_object(report.json);
    return write_text_file(report.path, sink_text(report.text));
}
