/*
 * Reads the options every tool shares on top of a tool's own table, checks them, and builds the
 * help and version texts. read_command_line appends the shared table after the tool's table. It
 * puts each parsed option either into CommonOptions or, when its id is not a shared one, into the
 * tool's list, in the order given. check_common_options is then run on the file arguments, and
 * output_names applies -o and --symbol to the names derived from one input.
 */
#include "command_line.h"

#include <charconv>
#include <cstdio>

#include "c_names.h"

namespace {

// These ids start at kFirstCommonOption, so the switch in read_command_line tells them apart from
// a tool's ids, as long as the tool keeps its own ids below that number.
enum CommonOptionId {
    kLenient = kFirstCommonOption,
    kOutput,
    kSymbol,
    kHeader,
    kQuiet,
    kVersion,
    kHelp,
    kReport,
    kWarn,
    kMaxBytes,
};

// -o and --output share one id, so either one sets the output path, and the one given last wins.
constexpr OptionSpec kCommonOptions[] = {
    {"--lenient", OptionForm::flag, kLenient},
    {"-o", OptionForm::separate, kOutput},
    {"--output", OptionForm::with_value, kOutput},
    {"--symbol", OptionForm::with_value, kSymbol},
    {"--header", OptionForm::with_value, kHeader},
    {"--quiet", OptionForm::flag, kQuiet},
    {"--version", OptionForm::flag, kVersion},
    {"--help", OptionForm::flag, kHelp},
    {"--report", OptionForm::with_value, kReport},
    {"--warn", OptionForm::flag, kWarn},
    {"--max-bytes", OptionForm::with_value, kMaxBytes},
};

// The order of the shared options in --help, independent of kCommonOptions; entries marked true
// are left out when print_help's converter is false.
constexpr OptionHelp kCommonHelp[] = {
    {"--lenient", "also read the layouts other programs write (see the manual)", true},
    {"-o FILE, --output=FILE", "write the output to FILE instead of beside the input (one input)", true},
    {"--symbol=NAME", "label the output NAME, a C identifier (one input)", true},
    {"--header=FILE", "also write a C header that declares the output (one input)", true},
    {"--quiet", "print nothing on standard output"},
    {"--report=FILE", "write a JSON account of every input to FILE (see the manual)", true},
    {"--warn", "print each warning as one line, input: where: what, on standard error", true},
    {"--max-bytes=N", "fail an input whose object would take more than N bytes", true},
    {"--version", "print the version and exit"},
    {"--help", "print this help and exit"},
};

// Writes `text` to standard output, unbuffered by the sink, so that it
// comes out whole and in order.
bool print(std::string_view text) {
    TextSink out = file_sink(stdout, 0);
    sink_write(out, text);
    return sink_flush(out);
}

}  // namespace

CommandLine read_command_line(std::span<const char* const> args, std::span<const OptionSpec> tool_table) {
    std::vector<OptionSpec> table(tool_table.begin(), tool_table.end());
    // The tool's entries come first, and find_spec takes the first match, so a tool's option of
    // the same name shadows a shared one.
    table.insert(table.end(), std::begin(kCommonOptions), std::end(kCommonOptions));
    ParsedArgs parsed = parse_args(args, table);
    CommandLine line;
    line.first_file = parsed.first_file;
    // A parse error is kept, and the options read before it are still sorted below.
    line.error = parsed.error;
    CommonOptions& common = line.common;
    for (const GivenOption& option : parsed.options) {
        switch (option.id) {
            case kLenient: common.reading = Reading::lenient; break;
            case kOutput: common.output = option.value; break;
            case kSymbol: common.symbol = option.value; break;
            case kHeader: common.header = option.value; break;
            case kQuiet: common.quiet = true; break;
            case kVersion: common.version = true; break;
            case kHelp: common.help = true; break;
            case kReport: common.report = option.value; break;
            case kWarn: common.warn = true; break;
            // A bad value leaves max_bytes empty and sets the error only if none is set yet, so
            // the first problem stays the one reported.
            case kMaxBytes: common.max_bytes = read_limit("--max-bytes", option.value, line.error); break;
            default: line.tool_options.push_back(option); break;
        }
    }
    return line;
}

std::optional<std::uint64_t> read_limit(std::string_view option, std::string_view value, std::string& error) {
    std::uint64_t limit = 0;
    auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), limit);
    // from_chars takes no sign for an unsigned number, so "+5" and "-1" fail. Trailing text
    // ("12k") and values too large for 64 bits fail too.
    if (value.empty() || problem != std::errc() || end != value.data() + value.size()) {
        if (error.empty()) error = std::string(option) + " needs a whole number, not \"" + std::string(value) + "\"";
        return std::nullopt;
    }
    return limit;
}

std::optional<BudgetOverrun> check_budget(std::string_view measure, std::string_view option,
                                          const std::optional<std::uint64_t>& limit, std::uint64_t value) {
    // With no limit there is no budget. A value equal to the limit is within it, so
    // --max-bytes=100 allows 100 bytes and fails at 101.
    if (!limit || value <= *limit) return std::nullopt;
    return BudgetOverrun{measure, option, *limit, value};
}

std::string budget_message(const std::string& argument, const BudgetOverrun& overrun) {
    // For "song.mid", 120 bytes over a limit of 100, this gives "Error: song.mid: 120 bytes, over
    // the budget of 100 (--max-bytes=100)."
    return "Error: " + argument + ": " + std::to_string(overrun.value) + " " + std::string(overrun.measure) +
           ", over the budget of " + std::to_string(overrun.limit) + " (" + std::string(overrun.option) + "=" +
           std::to_string(overrun.limit) + ").\n";
}

std::string check_common_options(const CommonOptions& options, std::span<const char* const> files) {
    // Each of these three options names one particular output, so it cannot apply to several
    // inputs.
    bool one_file_only = !options.output.empty() || !options.symbol.empty() || !options.header.empty();
    if (!options.report.empty() && options.report == options.output) return "--report and -o name the same file";
    if (one_file_only && files.size() != 1) return "-o, --symbol and --header need exactly one input file";
    // With no files there is no label to check.
    if (files.empty()) return "";
    // The label checked is the one that will be written: the --symbol when given, otherwise the
    // name derived from the only input.
    return label_error(options.symbol, output_names(files[0], options).label, !options.header.empty());
}

OutputNames output_names(std::string_view argument, const CommonOptions& options) {
    OutputNames names = derive_output_names(argument);
    if (!options.output.empty()) names.output_path = options.output;
    if (!options.symbol.empty()) names.label = options.symbol;
    return names;
}

bool print_version(std::string_view tool, std::string_view version) {
    return print(std::string(tool) + " " + std::string(version) + "\n");
}

bool print_help(std::string_view tool, std::string_view usage, std::string_view summary,
                std::span<const OptionHelp> tool_help, bool converter) {
    std::string text = std::string(usage) + "\n" + std::string(summary) + "\n\nOptions:\n";
    auto add = [&](const OptionHelp& option) {
        std::string form(option.form);
        // Forms shorter than 24 characters are padded so the meanings line up in one column; a
        // longer form only pushes its meaning one space past its end.
        if (form.size() < 24) form.resize(24, ' ');
        text += "  " + form + " " + std::string(option.meaning) + "\n";
    };
    for (const OptionHelp& option : tool_help) add(option);
    for (const OptionHelp& option : kCommonHelp)
        if (converter || !option.converters_only) add(option);
    text += "\nThe manual: man " + std::string(tool) + "\n";
    return print(text);
}

TextSink report_sink(const CommonOptions& options, std::size_t flush_at) {
    // --quiet swaps in a sink that discards, so callers write their report the same way either
    // way.
    return options.quiet ? discard_sink() : file_sink(stdout, flush_at);
}
