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

// Why `--symbol=symbol` (when not empty) or a C header for `label` (when
// `header`) cannot be had, in a line for the user; empty when they can.
std::string label_error(std::string_view symbol, std::string_view label, bool header);
