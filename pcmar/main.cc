// pcmar: converts a PCM WAV file into a signed 8-bit sample object written
// as assembler source beside the input.
#include <cstdio>
#include <string>

#include "output_file.h"
#include "pcmar.h"

namespace {

// Converts the file at `argument` into the output `names` gives, writing
// the format lines to `report` and the reader's warnings to `errors`.
PcmarStatus convert(const std::string& argument, const OutputNames& names, const PcmarOptions& options,
                    WaveInfo& info, TextSink& report, TextSink& errors) {
    // The input is read while the output is written.
    SourceReader file;
    switch (open_input(argument, names.output_path, file)) {
        case LoadStatus::ok: break;
        case LoadStatus::cannot_open: return PcmarStatus::cannot_open;
        case LoadStatus::out_of_memory: return PcmarStatus::out_of_memory;
    }
    OutputFormat format;
    PcmarStatus status = parse_wave(file, options.rate_index, info, format, options.reading);
    report_warnings(info, errors);
    if (status != PcmarStatus::ok) return status;
    write_format_lines(report, info, format);

    OutputFile output;
    if (!open_output(names.output_path, output)) return PcmarStatus::cannot_create;
    TextSink out = output_file_sink(output.file);
    bool read = write_sample_object(out, names.label, file, info, format, loop_point_of(options, info));
    bool written = close_output(output, out);
    if (!read) return PcmarStatus::unreadable;
    return written ? PcmarStatus::ok : PcmarStatus::write_failed;
}

}  // namespace

int main(int argc, char** argv) {
    TextSink report = file_sink(stdout, 0);
    TextSink errors = file_sink(stderr, 0);

    PcmarOptions options;
    std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    std::string error;
    std::size_t file_index = parse_options(args, options, error);
    if (!error.empty()) {
        sink_printf(errors, "pcmar: %s\n", error.c_str());
        return 1;
    }
    if (file_index == args.size()) {
        sink_write(errors, kUsage);
        return 1;
    }
    const std::string argument = args[file_index];
    OutputNames names = derive_output_names(argument);
    WaveInfo info;
    PcmarStatus status = convert(argument, names, options, info, report, errors);
    report_status(status, argument, names.output_path, info, errors);
    return status == PcmarStatus::ok ? 0 : 1;
}
