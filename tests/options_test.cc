/*
 * Checks how parse_args reads an argument list against a table of option specs, each giving a
 * name, a form and an id. The attached form glues its value to the name ("-f3", or "-f" with an
 * empty value); the separate form takes the next argument; the with-value form needs "=value"; a
 * flag takes no value. Reading stops at the first argument that does not begin with "-", and
 * first_file is its index. A malformed option sets error instead.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

enum { kRate, kOutput, kQuiet, kSymbol };

// -o and --output share one id, so either spelling gives the same option.
constexpr OptionSpec kTable[] = {
    {"-f", OptionForm::attached, kRate},
    {"-o", OptionForm::separate, kOutput},
    {"--output", OptionForm::with_value, kOutput},
    {"--quiet", OptionForm::flag, kQuiet},
    {"--symbol", OptionForm::with_value, kSymbol},
};

struct Case {
    std::vector<const char*> args;
    std::vector<std::pair<int, std::string>> options;
    std::size_t first_file;
    const char* error;
};

TEST(ParseArgs, KeepsTheOldRulesAndReadsLongOptions) {
    // In the second case "-f3" gives "3", a bare "-f" gives "", "a.wav" at index 2 ends the
    // options, and "-f2" after it is not read as one.
    const Case cases[] = {
        {{"a.wav"}, {}, 0, ""},
        {{"-f3", "-f", "a.wav", "-f2"}, {{kRate, "3"}, {kRate, ""}}, 2, ""},
        // Unknown options of either kind are ignored; "-" is an option.
        {{"-", "-x", "--help", "--quiet", "a.wav"}, {{kQuiet, ""}}, 4, ""},
        {{"-o", "out.s", "a.wav"}, {{kOutput, "out.s"}}, 2, ""},
        // The value of -o may begin with "-".
        {{"-o", "-x.s", "a.wav"}, {{kOutput, "-x.s"}}, 2, ""},
        {{"--output=dir/out.s", "--symbol=", "a.wav"}, {{kOutput, "dir/out.s"}, {kSymbol, ""}}, 2, ""},
        // A long option is matched whole: "-ofile" is no -o.
        {{"-ofile", "--outputs=x", "a.wav"}, {}, 2, ""},
        {{"-o"}, {}, 0, "option -o needs a value"},
        {{"--output", "a.wav"}, {}, 0, "option --output needs a value: --output=..."},
        {{"--quiet=yes", "a.wav"}, {}, 0, "option --quiet takes no value"},
    };
    for (const Case& c : cases) {
        ParsedArgs parsed = parse_args(c.args, kTable);
        std::vector<std::pair<int, std::string>> options;
        for (const GivenOption& option : parsed.options) options.emplace_back(option.id, std::string(option.value));
        std::string line;
        for (const char* arg : c.args) line += std::string(arg) + " ";
        EXPECT_EQ(parsed.error, c.error) << line;
        // The options and first_file are only compared when there is no error.
        if (parsed.error.empty()) {
            EXPECT_EQ(options, c.options) << line;
            EXPECT_EQ(parsed.first_file, c.first_file) << line;
        }
    }
}

}  // namespace
