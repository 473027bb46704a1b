// Names that both the assembler and a C compiler take.
#pragma once

#include <string>
#include <string_view>

// True for [A-Za-z_][A-Za-z0-9_]*: a C identifier, and a symbol every
// assembler takes.
bool is_c_identifier(std::string_view name);

// `name` with its lower-case letters in capitals.
std::string upper_case(std::string_view name);

// The include guard of a generated header: `prefix`, the name in capitals,
// then "_H".
std::string include_guard(std::string_view prefix, std::string_view name);

// True when `label` written as a symbol keeps the assembler line it is on
// one statement: no control character (a newline would end the line) and
// no ";" (which starts another statement). Every other name is written as
// it is, even where the assembler will not take it ("01-intro").
bool is_safe_label(std::string_view label);

// `text` for a comment of generated text: control characters written as
// "\n", "\r", "\t" or "\xHH", so that nothing ends the comment's line.
// Text without them comes back as it is.
std::string comment_text(std::string_view text);

// As comment_text, for a C comment: "*/" and "/*" become "*\/" and "/\*"
// as well.
std::string c_comment_text(std::string_view text);

// The text of a generated C header: the comment line `description` (made
// safe for a comment), an include guard of `guard`, <stdint.h>, and
// `declarations` inside extern "C" for C++.
std::string c_header_text(std::string_view guard, std::string_view description, std::string_view declarations);

// Why `--symbol=symbol` (when not empty) or a C header for `label` (when
// `header`) cannot be had, or `label` cannot be written safely, in a line
// for the user; empty when they can.
std::string label_error(std::string_view symbol, std::string_view label, bool header);
