// pcmar: converts a PCM WAV file into a signed 8-bit sample object written
// as assembler source beside the input (or where -o says).
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "output_file.h"
#include "pcmar.h"
#include "platform.h"
#include "report_file.h"

using namespace pcmar;

namespace {

// How opening an output ended, as pcmar reports it.
PcmarStatus open_status(OutputOpening opening) {
    switch (opening) {
        case OutputOpening::opened: return PcmarStatus::ok;
        case OutputOpening::cannot_create: return PcmarStatus::cannot_create;
        case OutputOpening::no_temporary: return PcmarStatus::write_failed;
    }
    return PcmarStatus::cannot_create;
}

// Opens the output `path` and points `text` at it, or gives why it could
// not and names `path` in `failed_path`.
PcmarStatus open_text(const std::string& path, OutputFile& file, TextSink& text, std::string& failed_path) {
    PcmarStatus opened = open_status(open_output(path, file));
    if (opened == PcmarStatus::ok)
        text = output_sink(file);
    else
        failed_path = path;
    return opened;
}

// How the run went: the conversion's own result, and each output that
// could not be written whole.
struct RunOutcome {
    SampleResult conversion;
    std::vector<std::string> unwritten;
};

// Converts the file at `argument` into the outputs `names` and `options`
// give, writing the format lines to `report`.
RunOutcome convert(const std::string& argument, const OutputNames& names, const PcmarOptions& options,
                   TextSink& report) {
    RunOutcome outcome;
    // The input is read while the output is written.
    SourceReader file;
    switch (open_input(argument, names.output_path, file)) {
        case LoadStatus::ok: break;
        case LoadStatus::cannot_open: outcome.conversion.status = PcmarStatus::cannot_open; return outcome;
        case LoadStatus::out_of_memory: outcome.conversion.status = PcmarStatus::out_of_memory; return outcome;
    }
    OutputFile output, preview;
    TextSink object_text, preview_text;
    SampleSinks sinks;
    sinks.report = &report;
    sinks.object = &object_text;
    sinks.preview = options.preview.empty() ? nullptr : &preview_text;
    sinks.open_outputs = [&](const OutputFormat&, std::string& failed_path) {
        PcmarStatus opened = open_text(names.output_path, output, object_text, failed_path);
        if (opened == PcmarStatus::ok && sinks.preview)
            opened = open_text(options.preview, preview, preview_text, failed_path);
        return opened;
    };
    outcome.conversion = convert_sample(file, options, names.label, sinks);
    // An input that could not be read whole (it shrank, or a read failed)
    // leaves the old outputs as they were: they are let go of on return.
    if (outcome.conversion.status != PcmarStatus::ok) return outcome;
    if (!close_output(output, object_text)) outcome.unwritten.push_back(names.output_path);
    if (sinks.preview && !close_output(preview, preview_text)) outcome.unwritten.push_back(options.preview);
    return outcome;
}

// The words a status is reported in, for the --report file.
std::string message_of(PcmarStatus status, const std::string& argument, const std::string& path, const WaveInfo& info,
                       const std::optional<BudgetOverrun>& overrun) {
    TextSink words = memory_sink();
    report_status(status, argument, path, info, words, overrun);
    return report_message(sink_text(words));
}

// Writes the --report file of the run; false, with the message, when it
// cannot be written.
bool write_report(const CommonOptions& common, const std::string& argument, const OutputNames& names,
                  RunOutcome& outcome, TextSink& errors) {
    ReportFile report;
    start_report_file(report, common, "pcmar", PCMAR_VERSION);
    SampleResult& result = outcome.conversion;
    const std::string& named = result.failed_path.empty() ? names.output_path : result.failed_path;
    std::string message = message_of(result.status, argument, named, result.info, result.overrun);
    if (result.status == PcmarStatus::ok && !outcome.unwritten.empty()) {
        // Converted, but not written: the entry says which output failed.
        result.status = PcmarStatus::write_failed;
        message = message_of(result.status, argument, outcome.unwritten.front(), result.info, std::nullopt);
    }
    write_report_entry(report.json, argument, names, result, message);
    if (finish_report_file(report)) return true;
    report_status(PcmarStatus::write_failed, argument, report.path, result.info, errors);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    use_binary_standard_streams();
    TextSink errors = file_sink(stderr, 0);

    const ProgramArguments arguments(argc, argv);
    const std::vector<const char*>& args = arguments.args;
    PcmarOptions options;
    std::string error;
    std::size_t file_index = parse_options(args, options, error);
    const CommonOptions& common = options.common;
    if (error.empty() && common.help) return print_pcmar_help() ? 0 : 1;
    if (error.empty() && common.version) return print_version("pcmar", PCMAR_VERSION) ? 0 : 1;
    if (error.empty() && file_index == args.size()) {
        sink_write(errors, kUsage);
        return 1;
    }
    // One file is converted: those after it are not read.
    const std::string argument = error.empty() ? args[file_index] : "";
    if (error.empty()) error = check_common_options(common, std::span(args).subspan(file_index, 1));
    OutputNames names = output_names(argument, common);
    if (!error.empty()) {
        sink_printf(errors, "pcmar: %s\n", error.c_str());
        return 1;
    }

    TextSink report = report_sink(common, 0);
    RunOutcome outcome;
    try {
        outcome = convert(argument, names, options, report);
        // The header is written only for a whole conversion.
        const SampleResult& result = outcome.conversion;
        if (result.status == PcmarStatus::ok && outcome.unwritten.empty() && !common.header.empty()) {
            TextSink header = memory_sink();
            write_c_header(header, names.label, argument, result.format.sample_count);
            if (!write_text_file(common.header, sink_text(header))) outcome.unwritten.push_back(common.header);
        }
    } catch (const std::bad_alloc&) {
        // The outputs were let go of on the way here.
        outcome = RunOutcome{};
        outcome.conversion.status = PcmarStatus::out_of_memory;
    }
    const SampleResult& result = outcome.conversion;
    report_warnings(result, errors);
    if (common.warn) report_warning_lines(result, argument, errors);
    const std::string& named = result.failed_path.empty() ? names.output_path : result.failed_path;
    report_status(result.status, argument, named, result.info, errors, result.overrun);
    for (const std::string& path : outcome.unwritten)
        report_status(PcmarStatus::write_failed, argument, path, result.info, errors);
    bool failed = result.status != PcmarStatus::ok || !outcome.unwritten.empty();
    if (!common.report.empty() && !write_report(common, argument, names, outcome, errors)) failed = true;
    return failed ? 1 : 0;
}
