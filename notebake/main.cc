// notebake: converts Standard MIDI Files into sequence tables written as
// assembler source, one output file beside each input.
#include <cstdio>
#include <string>

#include "notebake.h"
#include "output_file.h"

namespace {

// A MIDI file is read a few bytes at a time, so a small window will do; the
// runs of the merge read through windows of their own.
constexpr std::size_t kInputWindow = 64 << 10;

// Converts one file argument into the output `names` gives, and tells how
// it ended. `read` is the conversion's own result; a failed write of the
// output is reported apart from it, since both can happen.
NotebakeStatus convert_file(const std::string& argument, const OutputNames& names, SequenceState& state,
                            TextSink& report, NotebakeStatus& read) {
    // The input is read while the output is written.
    SourceReader input;
    LoadStatus loaded = open_input(argument, names.output_path, input, kInputWindow);
    if (loaded == LoadStatus::out_of_memory) return NotebakeStatus::out_of_memory;
    if (loaded != LoadStatus::ok || input.length() == 0) return NotebakeStatus::cannot_open;

    OutputFile output;
    if (!open_output(names.output_path, output)) return NotebakeStatus::cannot_create;
    TextSink out = output_file_sink(output.file);
    write_preamble(out, names.label, argument);
    read = convert_sequence(input, state, out, report);
    bool written = close_output(output, out);
    // A file that could not be read is reported as such, whatever became of
    // the output; otherwise a lost output must not pass for a converted file.
    if (read == NotebakeStatus::unreadable || written) return read;
    return NotebakeStatus::write_failed;
}

// Converts one file argument and reports how it went. Returns the exit
// status it calls for.
int convert_and_report(const std::string& argument, SequenceState& state, TextSink& report, TextSink& errors) {
    OutputNames names = derive_output_names(argument);
    NotebakeStatus read = NotebakeStatus::ok;
    NotebakeStatus status = convert_file(argument, names, state, report, read);
    // A malformed file whose partial output could not be written either
    // gets both messages.
    if (status == NotebakeStatus::write_failed) report_status(read, argument, names.output_path, errors);
    report_status(status, argument, names.output_path, errors);
    if (status != NotebakeStatus::ok) return 1;
    sink_flush(report);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    TextSink report = file_sink(stdout);
    TextSink errors = file_sink(stderr, 0);

    // Leading arguments that begin with "-" are options; none is defined,
    // so they are accepted and ignored.
    int first_file = 1;
    while (first_file < argc && argv[first_file][0] == '-') ++first_file;
    if (first_file == argc) {
        sink_write(errors, "usage : notebake [opt] filename \n");
        return 1;
    }

    SequenceState state;
    for (int i = first_file; i < argc; ++i) {
        int status = convert_and_report(argv[i], state, report, errors);
        if (status != 0) return status;
    }
    // A report that cannot be shown does not undo the converted files.
    sink_flush(report);
    return 0;
}
