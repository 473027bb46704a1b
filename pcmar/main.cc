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

// Converts the file at `argument` into the output `names` gives, writing
// the format lines to `report` and the reader's warnings to `errors`.
PcmarStatus convert(const std::string& argument, const OutputNames& names, const PcmarOptions& options,
                    WaveInfo& info, OutputFormat& format, TextSink& report, TextSink& errors, bool& preview_failed) {
    // The input is read while the output is written.
    SourceReader file;
    switch (open_input(argument, names.output_path, file)) {
        case LoadStatus::ok: break;
        case LoadStatus::cannot_open: return PcmarStatus::cannot_open;
        case LoadStatus::out_of_memory: return PcmarStatus::out_of_memory;
    }
    PcmarStatus status = parse_wave(file, options.rate_index, info, format, options.common.reading);
    report_warnings(info, errors);
    if (status != PcmarStatus::ok) return status;
    write_format_lines(report, info, format);

    OutputFile output;
    if (PcmarStatus opened = open_status(open_output(names.output_path, output)); opened != PcmarStatus::ok)
        return opened;
    OutputFile preview;
    if (!options.preview.empty()) {
        if (PcmarStatus opened = open_status(open_output(options.preview, preview)); opened != PcmarStatus::ok) {
            abandon_output(output);
            preview_failed = true;
            return opened;
        }
    }
    TextSink out = output_sink(output);
    TextSink preview_text = preview.file ? output_sink(preview) : memory_sink();
    SampleWriting writing;
    writing.hq = options.hq;
    writing.dither = options.dither;
    writing.preview = preview.file ? &preview_text : nullptr;
    bool read = write_sample_object(out, names.label, file, info, format, loop_point_of(options, info), writing);
    // An input that could not be read whole (it shrank, or a read failed)
    // leaves the old outputs as they were.
    if (!read) {
        abandon_output(output);
        abandon_output(preview);
        return PcmarStatus::unreadable;
    }
    bool written = close_output(output, out);
    report_clipping(writing, errors);
    if (preview.file && !close_output(preview, preview_text)) {
        preview_failed = true;
        if (written) return PcmarStatus::write_failed;
    }
    return written ? PcmarStatus::ok : PcmarStatus::write_failed;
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
    bool preview_failed = false;
    TextSink report = report_sink(common, 0);
    PcmarStatus status = PcmarStatus::ok;
    try {
        status = convert(argument, names, options, info, format, report, errors, preview_failed);
        if (preview_failed) names.output_path = options.preview;
        if (status == PcmarStatus::ok && !common.header.empty()) {
            // The header is written only for a whole conversion.
            TextSink header = memory_sink();
            write_c_header(header, names.label, argument, format.sample_count);
            if (!write_text_file(common.header, sink_text(header))) status = PcmarStatus::write_failed;
            names.output_path = common.header;
        }
    } catch (const std::bad_alloc&) {
        // The outputs were let go of on the way here.
        status = PcmarStatus::out_of_memory;
    }
    report_status(status, argument, names.output_path, info, errors);
    return status == PcmarStatus::ok ? 0 : 1;
}
