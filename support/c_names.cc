#include "c_names.h"

namespace {

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

bool is_c_identifier(std::string_view name) {
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

std::string upper_case(std::string_view name) {
    std::string upper;
    for (char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    return upper;
}

std::string include_guard(std::string_view prefix, std::string_view name) {
    return std::string(prefix) + upper_case(name) + "_H";
}

std::string label_error(std::string_view symbol, std::string_view label, bool header) {
    if (!symbol.empty() && !is_c_identifier(symbol))
        return "--symbol=" + std::string(symbol) + " is not a symbol: use letters, digits and _, not a digit first";
    if (header && !is_c_identifier(label))
        return "the label \"" + std::string(label) + "\" is no C identifier for --header; name one with --symbol=NAME";
    return "";
}
