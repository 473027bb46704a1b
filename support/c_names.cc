/*
 * Checks and rewrites names and text so they can go into generated assembler and C source. It
 * covers the identifier and label checks, capitals for include guards, and escaping of text meant
 * for a comment. label_error combines the checks into one line for the user, and c_header_text
 * wraps the caller's declarations in a complete header.
 */
#include "c_names.h"

#include "text_sink.h"

namespace {

// '_' counts as a letter, so a name may start with it as C allows; only ASCII letters count, so no
// byte of a UTF-8 name passes.
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// The 32 codes below space and DEL; bytes from 0x80 up count as text, so UTF-8 in a comment is
// kept as it is.
bool control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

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

bool is_safe_label(std::string_view label) {
    for (char c : label)
        if (control(c) || c == ';') return false;
    return true;
}

std::string comment_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!control(c)) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            // Two characters of hex_pair's result follow the "\x", so each such byte takes four
            // characters in the output.
            out.append(hex_pair(static_cast<std::uint8_t>(c)), 2);
        }
    }
    return out;
}

std::string c_comment_text(std::string_view text) {
    std::string out = comment_text(text);
    // "*/" would end the comment, and "/*" inside one draws a warning that
    // a build with warnings as errors stops at.
    for (std::size_t at = 0; at + 1 < out.size(); ++at) {
        if ((out[at] == '*' && out[at + 1] == '/') || (out[at] == '/' && out[at + 1] == '*')) {
            out.insert(at + 1, 1, '\\');
            // This steps over the inserted backslash, so the loop's own increment moves on to the
            // second character of the pair.
            ++at;
        }
    }
    return out;
}

std::string c_header_text(std::string_view guard, std::string_view description, std::string_view declarations) {
    const std::string g(guard);
    return "/* " + c_comment_text(description) + " */\n#ifndef " + g + "\n#define " + g +
           "\n\n#include <stdint.h>\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n" + std::string(declarations) +
           "#ifdef __cplusplus\n}\n#endif\n\n#endif /* " + g + " */\n";
}

std::string label_error(std::string_view symbol, std::string_view label, bool header) {
    // An explicit symbol is checked first and must be a C identifier; it is escaped with
    // comment_text so a control character in it cannot split the message line.
    if (!symbol.empty() && !is_c_identifier(symbol))
        return "--symbol=" + comment_text(symbol) + " is not a symbol: use letters, digits and _, not a digit first";
    if (!is_safe_label(label))
        return "the label \"" + comment_text(label) +
               "\" holds a control character or \";\", which would change the assembler text; name one with "
               "--symbol=NAME";
    // Reached only with a safe label, so the label is quoted as it stands; without --header a name
    // such as "01-intro" passes.
    if (header && !is_c_identifier(label))
        return "the label \"" + std::string(label) + "\" is no C identifier for --header; name one with --symbol=NAME";
    return "";
}
