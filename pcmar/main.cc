// pcmar: converts a PCM WAV file into a signed 8-bit sample object written
// as assembler source beside the input (or where -o says).
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "command_line.h"
#include "output_file.h"
#include "pcmar.h"
#include "platform.h"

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

// How the run went: the conversion's own status, and each output that
// could not be made or written, with why.
struct RunOutcome {
    struct Unwritten {
        PcmarStatus why;
        std::string path;
    };
    PcmarStatus conversion = PcmarStatus::ok;
    std::vector<Unwritten> unwritten;
};

// Opens the output `path`; false, noted in `outcome`, when it cannot be.
bool open_or_note(const std::string& path, OutputFile& output, RunOutcome& outcome) {
    PcmarStatus opened = open_status(open_output(path, output));
    if (opened != PcmarStatus::ok) outcome.unwritten.push_back({opened, path});
    return opened == PcmarStatus::ok;
}

// Converts the file at `argument` into the output `names` gives, writing
// the format lines to `report` and the reader's warnings to `errors`.
RunOutcome convert(const std::string& argument, const OutputNames& names, const PcmarOptions& options,
                   WaveInfo& info, OutputFormat& format, TextSink& report, TextSink& errors) {
    RunOutcome outcome;
    // The input is read while the output is written.
    SourceReader file;
    switch (open_input(argument, names.output_path, file)) {
        case LoadStatus::ok: break;
        case LoadStatus::cannot_open: outcome.conversion = PcmarStatus::cannot_open; return outcome;
        case LoadStatus::out_of_memory: outcome.conversion = PcmarStatus::out_of_memory; return outcome;
    }
    outcome.conversion = parse_wave(file, options.rate_index, info, format, options.common.reading);
    report_warnings(info, errors);
    if (outcome.conversion != PcmarStatus::ok) return outcome;
    write_format_lines(report, info, format);

    OutputFile output, preview;
    if (!open_or_note(names.output_path, output, outcome)) return outcome;
    if (!options.preview.empty() && !open_or_note(options.preview, preview, outcome)) return outcome;
    TextSink out = output_sink(output);
    TextSink preview_text = preview.file ? output_sink(preview) : memory_sink();
    SampleWriting writing;
    writing.hq = options.hq;
    writing.dither = options.dither;
    writing.preview = preview.file ? &preview_text : nullptr;
    // An input that could not be read whole (it shrank, or a read failed)
    // leaves the old outputs as they were: they are let go of on return.
    outcome.conversion = write_sample_object(out, names.label, file, info, format, loop_point_of(options, info), writing);
    if (outcome.conversion != PcmarStatus::ok) return outcome;
    if (!close_output(output, out)) outcome.unwritten.push_back({PcmarStatus::write_failed, names.output_path});
    report_clipping(writing, errors);
    if (preview.file && !close_output(preview, preview_text))
        outcome.unwritten.push_back({PcmarStatus::write_failed, options.preview});
    return outcome;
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

    WaveInfo info;
    OutputFormat format;
    TextSink report = report_sink(common, 0);
    RunOutcome outcome;
    try {
        outcome = convert(argument, names, options, info, format, report, errors);
        // The header is written only for a whole conversion.
        if (outcome.conversion == PcmarStatus::ok && outcome.unwritten.empty() && !common.header.empty()) {
            TextSink header = memory_sink();
            write_c_header(header, names.label, argument, format.sample_count);
            if (!write_text_file(common.header, sink_text(header)))
                outcome.unwritten.push_back({PcmarStatus::write_failed, common.header});
        }
    } catch (const std::bad_alloc&) {
        // The outputs were let go of on the way here.
        outcome = RunOutcome{PcmarStatus::out_of_memory, {}};
    }
    report_status(outcome.conversion, argument, names.output_path, info, errors);
    for (const RunOutcome::Unwritten& output : outcome.unwritten)
        report_status(output.why, argument, output.path, info, errors);
    return outcome.conversion == PcmarStatus::ok && outcome.unwritten.empty() ? 0 : 1;
}
