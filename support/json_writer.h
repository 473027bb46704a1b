// Writing a JSON document (the --report file) to a sink: objects, arrays
// and values, two spaces of indentation a level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text_sink.h"

struct JsonWriter {
    TextSink* out = nullptr;
    // One entry a level open: whether it holds a member yet, and whether
    // it is written on one line.
    std::vector<bool> filled;
    std::vector<bool> one_line;
};

JsonWriter json_writer(TextSink& out);

// `key` names the member inside an object; inside an array, or for the
// document itself, it is empty.
void json_begin_object(JsonWriter& json, std::string_view key = {});
void json_end_object(JsonWriter& json);
void json_begin_array(JsonWriter& json, std::string_view key = {});
// An array written on one line: for a few numbers.
void json_begin_short_array(JsonWriter& json, std::string_view key);
void json_end_array(JsonWriter& json);

void json_string(JsonWriter& json, std::string_view key, std::string_view bytes);
void json_number(JsonWriter& json, std::string_view key, std::uint64_t value);
void json_signed(JsonWriter& json, std::string_view key, std::int64_t value);
// A number with `decimals` digits after the point; null when it is not
// finite (the dBFS of silence is minus infinity).
void json_decimal(JsonWriter& json, std::string_view key, double value, int decimals);
void json_bool(JsonWriter& json, std::string_view key, bool value);
void json_null(JsonWriter& json, std::string_view key);

// `bytes` as a JSON string, quotes included. Valid UTF-8 is kept; control
// characters, quotes and backslashes are escaped; a byte that is not part
// of valid UTF-8 (a path can hold any bytes) becomes the character of the
// same value, U+0080 to U+00FF, so that the document stays valid.
std::string json_quoted(std::string_view bytes);
