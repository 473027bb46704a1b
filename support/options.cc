/*
 * Reads the leading arguments that begin with "-" into ids and values by one table, stopping at
 * the first other argument or at the first error. Long options are split at the first '=' and must
 * match a name exactly. Short ones match an attached entry by prefix, or any other entry exactly.
 * Options that no entry matches are skipped.
 */
#include "options.h"

namespace {

const OptionSpec* find_spec(std::span<const OptionSpec> table, std::string_view name, bool attached) {
    for (const OptionSpec& entry : table) {
        // An attached entry matches any argument that begins with its name, and the first match in
        // table order wins, so "-f3" matches "-f".
        bool match = entry.form == OptionForm::attached ? attached && name.starts_with(entry.name) : name == entry.name;
        if (match) return &entry;
    }
    return nullptr;
}

}  // namespace

ParsedArgs parse_args(std::span<const char* const> args, std::span<const OptionSpec> table) {
    ParsedArgs parsed;
    std::size_t i = 0;
    for (; i < args.size() && args[i][0] == '-'; ++i) {
        std::string_view arg = args[i];
        if (arg.starts_with("--")) {
            std::size_t equals = arg.find('=');
            std::string_view name = arg.substr(0, equals);
            const OptionSpec* entry = find_spec(table, name, false);
            // An unknown long option is skipped together with any value after its '='.
            if (!entry) continue;
            bool has_value = equals != std::string_view::npos;
            if (entry->form == OptionForm::with_value && !has_value) {
                parsed.error = "option " + std::string(name) + " needs a value: " + std::string(name) + "=...";
                break;
            }
            if (entry->form == OptionForm::flag && has_value) {
                parsed.error = "option " + std::string(name) + " takes no value";
                break;
            }
            // An optional value that is given must be there: "--trim=" is no value.
            if (entry->form == OptionForm::optional_value && has_value && equals + 1 == arg.size()) {
                parsed.error = "option " + std::string(name) + " needs a value after \"=\"";
                break;
            }
            parsed.options.push_back({entry->id, has_value ? arg.substr(equals + 1) : std::string_view()});
            continue;
        }
        const OptionSpec* entry = find_spec(table, arg, true);
        // A separate entry such as "-o" must match the whole argument, so "-ofile" is skipped
        // unless an attached entry takes it.
        if (!entry) continue;
        if (entry->form == OptionForm::separate) {
            if (i + 1 == args.size()) {
                parsed.error = "option " + std::string(arg) + " needs a value";
                break;
            }
            // The next argument is taken even when it begins with "-", and i moves past it so it
            // is not read as an option.
            parsed.options.push_back({entry->id, args[++i]});
        } else {
            parsed.options.push_back({entry->id, arg.substr(entry->name.size())});
        }
    }
    // After an error, first_file is the index of the failing option, because the loop breaks
    // before stepping past it.
    parsed.first_file = i;
    return parsed;
}
