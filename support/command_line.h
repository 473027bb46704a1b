// The command line both tools share: the options every tool takes, their
// checks, the output names they override, and the version and help texts.
// Each tool adds a table of its own options on top (see options.h for the
// rules all of them are read by).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "options.h"
#include "source_file.h"
#include "text_sink.h"

// What the shared options asked for.
struct CommonOptions {
    Reading reading = Reading::strict;  // --lenient
    std::string output;  // -o, --output: the output's path instead of the one beside the input
    std::string symbol;  // --symbol: the label instead of the input's base name
    std::string header;  // --header: a C header to write as well
    bool quiet = false;  // --quiet: nothing on standard output
    bool version = false;
    bool help = false;
    std::string report;  // --report: a JSON account of the run, written there
    bool warn = false;   // --warn: each warning as one line on standard error
    std::optional<std::uint64_t> max_bytes;  // --max-bytes: the most bytes an object may take
};

// True when the conversions must be measured: for a report, warnings or a
// budget.
inline bool measuring(const CommonOptions& options) {
    return !options.report.empty() || options.warn || options.max_bytes.has_value();
}

// Reads the value of a budget option (`option` as written, for the
// message): a whole number, at least 0. Gives nothing and sets `error`
// when the value is no such number.
std::optional<std::uint64_t> read_limit(std::string_view option, std::string_view value, std::string& error);

// A measure over its budget: which, by what option, and the two numbers.
struct BudgetOverrun {
    std::string_view measure;  // what is counted: "bytes", "voices at once"
    std::string_view option;   // "--max-bytes"
    std::uint64_t limit = 0;
    std::uint64_t value = 0;
};

// The overrun of `value` over `limit`, if there is one.
std::optional<BudgetOverrun> check_budget(std::string_view measure, std::string_view option,
                                          const std::optional<std::uint64_t>& limit, std::uint64_t value);

// The one line that reports an overrun for the input `argument`.
std::string budget_message(const std::string& argument, const BudgetOverrun& overrun);

// Ids a tool gives its own options: from here on, below those of the
// shared ones.
inline constexpr int kFirstToolOption = 0;
inline constexpr int kFirstCommonOption = 1000;

// One line of --help: how an option is written, and what it does.
struct OptionHelp {
    std::string_view form;
    std::string_view meaning;
    bool converters_only = false;  // as the converters take it (soundbank has its own words, or none)
};

struct CommandLine {
    CommonOptions common;
    std::vector<GivenOption> tool_options;  // the tool's own, in the order given
    std::size_t first_file = 0;             // index of the first argument that is no option
    std::string error;                      // why the options cannot be used; empty when they can
};

// Reads the leading options of `args` (the arguments after the program's
// name): the shared ones, and the tool's own by `tool_table`.
CommandLine read_command_line(std::span<const char* const> args, std::span<const OptionSpec> tool_table);

// Why the shared options cannot be used for `files`, or empty when they
// can: -o, --symbol and --header take one input, a --symbol must be a C
// identifier, and so must a label a --header declares.
std::string check_common_options(const CommonOptions& options, std::span<const char* const> files);

// The output path and label of `argument`, as -o and --symbol change them.
OutputNames output_names(std::string_view argument, const CommonOptions& options);

// Writes "`tool` `version`" and a line end to standard output. False when
// it could not be written.
bool print_version(std::string_view tool, std::string_view version);

// Writes the --help text to standard output: `usage`, `summary`, a line for
// each of the tool's options and the shared ones (those of the converters
// only when `converter`), and where the manual is.
// False when it could not be written.
bool print_help(std::string_view tool, std::string_view usage, std::string_view summary,
                std::span<const OptionHelp> tool_help, bool converter = true);

// Where a tool's report goes: standard output (passed on once `flush_at`
// bytes are held), or nowhere with --quiet.
TextSink report_sink(const CommonOptions& options, std::size_t flush_at);
