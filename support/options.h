// Reading the options that lead a command line, by one table per tool.
//
// The old rules hold for every tool: the arguments that begin with "-" and
// come before the first that does not are options; a letter option takes
// its value attached ("-f3", "-l1000"); an option that no table names is
// ignored. Long options ("--lenient", "--output=FILE") and options that
// take the next argument as their value ("-o FILE") come on top.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class OptionForm {
    attached,    // "-f3": the text after the name, possibly empty
    separate,    // "-o FILE": the next argument
    flag,        // "--quiet": no value
    with_value,  // "--output=FILE": the text after "="
    optional_value,  // "--normalize" or "--normalize=-1": the text after "=", if any
};

struct OptionSpec {
    std::string_view name;  // with its dashes: "-f", "-o", "--lenient", "--output"
    OptionForm form;
    int id;                 // what the tool calls it
};

struct GivenOption {
    int id;
    std::string_view value;
};

struct ParsedArgs {
    std::vector<GivenOption> options;  // in the order given
    std::size_t first_file = 0;        // index of the first argument that is no option
    std::string error;                 // why the options cannot be used; empty when they can
};

// Reads the leading options of `args` (the arguments after the program's
// name) by `table`.
ParsedArgs parse_args(std::span<const char* const> args, std::span<const OptionSpec> table);

// How closely a reader keeps to the plain layout of its files: strict
// refuses what the plain layout does not foresee; lenient reads every
// file of the format's standard that the tool can convert.
enum class Reading { strict, lenient };
