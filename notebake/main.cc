// notebake: converts Standard MIDI Files into sequence tables written as
// assembler source, one output file beside each input (or where -o says).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "c_names.h"
#include "command_line.h"
#include "notebake.h"
#include "output_file.h"
#include "platform.h"
#include "report_file.h"

using namespace notebake;

namespace {

// A MIDI file is read a few bytes at a time, so a small window will do; the
// runs of the merge read through windows of their own.
constexpr std::size_t kInputWindow = 64 << 10;

// How one file went: the conversion's own result, and the outputs that
// could not be written whole (a malformed file's partial output can fail
// to be written too, so both can happen).
struct FileOutcome {
    SequenceResult conversion;
    std::vector<std::string> unwritten;
};

// Converts one file argument into the output `names` gives.
FileOutcome convert_file(const std::string& argument, const OutputNames& names, const NotebakeOptions& options,
                         TextSink& report) {
    FileOutcome outcome;
    // The input is read while the output is written.
    SourceReader input;
    LoadStatus loaded = open_input(argument, names.output_path, input, kInputWindow);
    if (loaded != LoadStatus::ok || input.length() == 0) {
        outcome.conversion.status =
            loaded == LoadStatus::out_of_memory ? NotebakeStatus::out_of_memory : NotebakeStatus::cannot_open;
        return outcome;
    }

    OutputFile output;
    switch (open_output(names.output_path, output)) {
        case OutputOpening::opened: break;
        case OutputOpening::cannot_create: outcome.conversion.status = NotebakeStatus::cannot_create; return outcome;
        case OutputOpening::no_temporary: outcome.unwritten.push_back(names.output_path); return outcome;
    }
    TextSink out = output_sink(output);
    write_preamble(out, names.label, argument);
    outcome.conversion = convert_sequence(input, out, report, options);
    // An input that could not be read whole (it shrank, or a read failed)
    // leaves the old output as it was. A malformed file keeps what was
    // written before its fault, as a file written directly would.
    NotebakeStatus status = outcome.conversion.status;
    // So does a table over its budget: it is not to be used.
    if (status == NotebakeStatus::unreadable || status == NotebakeStatus::out_of_memory ||
        status == NotebakeStatus::over_budget)
        abandon_output(output);
    else if (!close_output(output, out))
        outcome.unwritten.push_back(names.output_path);
    return outcome;
}

// The words `status` is reported in, for the --report file.
std::string message_of(NotebakeStatus status, const std::optional<BudgetOverrun>& overrun, const std::string& argument,
                       const std::string& output_path) {
    TextSink words = memory_sink();
    report_status(status, argument, output_path, words, overrun);
    return report_message(sink_text(words));
}

// Converts one file argument and reports how it went, adding its entry to
// `report_file` when there is one. Returns the exit status it calls for.
int convert_and_report(const std::string& argument, const NotebakeOptions& options, TextSink& report,
                       TextSink& errors, JsonWriter* report_file) {
    const CommonOptions& common = options.common;
    OutputNames names = output_names(argument, common);
    // Each file's own label must be one the assembler text can carry.
    if (!is_safe_label(names.label)) {
        std::string message = label_error("", names.label, false);
        sink_printf(errors, "notebake: %s\n", message.c_str());
        if (report_file) {
            SequenceResult refused;
            refused.status = NotebakeStatus::cannot_create;
            write_report_entry(*report_file, argument, names, refused, message);
        }
        return 1;
    }
    FileOutcome outcome = convert_file(argument, names, options, report);
    const SequenceResult& result = outcome.conversion;
    report_warnings(result, errors);
    if (common.warn) report_warning_lines(result, argument, errors);
    report_status(result.status, argument, names.output_path, errors, result.overrun);
    for (const std::string& path : outcome.unwritten) report_status(NotebakeStatus::write_failed, argument, path, errors);
    bool failed = result.status != NotebakeStatus::ok || !outcome.unwritten.empty();
    // The header is written only for a whole conversion.
    if (!failed && !common.header.empty()) {
        TextSink header = memory_sink();
        write_c_header(header, names.label, argument);
        if (!write_text_file(common.header, sink_text(header))) {
            report_status(NotebakeStatus::write_failed, argument, common.header, errors);
            outcome.unwritten.push_back(common.header);
            failed = true;
        }
    }
    if (report_file) {
        SequenceResult written;
        const SequenceResult* entry = &result;
        std::string message = message_of(result.status, result.overrun, argument, names.output_path);
        if (result.status == NotebakeStatus::ok && !outcome.unwritten.empty()) {
            // Converted, but not written: the entry says which output failed.
            message = message_of(NotebakeStatus::write_failed, std::nullopt, argument, outcome.unwritten.front());
            written.status = NotebakeStatus::write_failed;
            entry = &written;
        }
        write_report_entry(*report_file, argument, names, *entry, message);
    }
    if (failed) return 1;
    sink_flush(report);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    use_binary_standard_streams();
    TextSink errors = file_sink(stderr, 0);

    // Leading arguments that begin with "-" are options; those no table
    // names are accepted and ignored.
    const ProgramArguments arguments(argc, argv);
    const std::vector<const char*>& args = arguments.args;
    NotebakeOptions options;
    std::string error;
    std::size_t first_file = parse_options(args, options, error);
    if (error.empty() && options.common.help) return print_notebake_help() ? 0 : 1;
    if (error.empty() && options.common.version) return print_version("notebake", NOTEBAKE_VERSION) ? 0 : 1;
    if (error.empty() && first_file < args.size())
        error = check_common_options(options.common, std::span(args).subspan(first_file));
    if (!error.empty()) {
        sink_printf(errors, "notebake: %s\n", error.c_str());
        return 1;
    }
    if (first_file == args.size()) {
        sink_write(errors, kNotebakeUsage);
        return 1;
    }

    TextSink report = report_sink(options.common, kSinkChunk);
    ReportFile report_file;
    start_report_file(report_file, options.common, "notebake", NOTEBAKE_VERSION);
    JsonWriter* entries = report_file.wanted ? &report_file.json : nullptr;
    int status = 0;
    std::size_t i = first_file;
    for (; i < args.size() && status == 0; ++i) {
        try {
            status = convert_and_report(args[i], options, report, errors, entries);
        } catch (const std::bad_alloc&) {
            // The outputs of this file were let go of on the way here.
            report_status(NotebakeStatus::out_of_memory, args[i], "", errors);
            status = 1;
            if (entries) {
                SequenceResult failed;
                failed.status = NotebakeStatus::out_of_memory;
                write_report_entry(*entries, args[i], output_names(args[i], options.common), failed,
                                   "Error: Not enough memory.");
            }
        }
    }
    // The inputs after a failure are not converted; the report says so.
    for (; entries && i < args.size(); ++i) note_not_converted(report_file, args[i]);
    if (!finish_report_file(report_file)) {
        report_status(NotebakeStatus::write_failed, "", report_file.path, errors);
        status = 1;
    }
    if (status != 0) return status;
    // A report that cannot be shown does not undo the converted files.
    sink_flush(report);
    return 0;
}
