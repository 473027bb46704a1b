/*
 * Writes indented JSON through a TextSink and keeps a stack of open levels in JsonWriter. Each
 * value and each begin call first goes through begin_value, which writes the separator, line
 * break, indentation and key for the current level. Begin calls push a level and end calls pop it
 * through end_level, so every begin must be matched by its end. Strings pass through json_quoted,
 * which keeps valid UTF-8 and escapes everything else.
 */
#include "json_writer.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at the start of `text` (1 to 4), or 0
// when it does not start with one: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::size_t utf8_length(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    // The lead byte gives the length: 0xC2 to 0xDF two bytes, 0xE0 to 0xEF three, 0xF0 and up
    // four. 0x80 to 0xC1 are continuation bytes or overlong leads, so they get 0.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead < 0x80) return 1;
    // Leads above 0xF4 would encode past U+10FFFF, and a sequence cut off by the end of the text
    // is not valid.
    if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80) return 0;
    // Only the second byte decides the remaining cases: E0 80 80, for example, would encode U+0000
    // in three bytes and is refused.
    unsigned char second = byte(1);
    if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
    if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
    if (lead == 0xF0 && second < 0x90) return 0;   // overlong
    if (lead == 0xF4 && second >= 0x90) return 0;  // above U+10FFFF
    return length;
}

void append_escape(std::string& out, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", value);
    out += text;
}

// Starts a member or an element: the comma after the one before, a line
// break and the indentation, and the key.
void begin_value(JsonWriter& json, std::string_view key) {
    // In a one-line array the elements are separated by ", " with no line break.
    if (!json.filled.empty() && json.one_line.back()) {
        if (json.filled.back()) sink_write(*json.out, ", ");
        json.filled.back() = true;
    } else if (!json.filled.empty()) {
        // Otherwise each element goes on its own line, indented two spaces for each open level. At
        // the top level no level is open, and nothing is written before the value.
        if (json.filled.back()) sink_write(*json.out, ",");
        json.filled.back() = true;
        sink_write(*json.out, "\n");
        sink_write(*json.out, std::string(2 * json.filled.size(), ' '));
    }
    if (!key.empty()) {
        sink_write(*json.out, json_quoted(key));
        sink_write(*json.out, ": ");
    }
}

void end_level(JsonWriter& json, const char* close) {
    // A level's closing bracket goes on a new line only when the level holds something and is not
    // one-line, so an empty object comes out as "{}".
    bool filled = json.filled.back() && !json.one_line.back();
    json.filled.pop_back();
    json.one_line.pop_back();
    if (filled) {
        sink_write(*json.out, "\n");
        sink_write(*json.out, std::string(2 * json.filled.size(), ' '));
    }
    sink_write(*json.out, close);
    // Closing the outermost level ends the document with a line break.
    if (json.filled.empty()) sink_write(*json.out, "\n");
}

}  // namespace

JsonWriter json_writer(TextSink& out) {
    JsonWriter json;
    json.out = &out;
    return json;
}

void json_begin_object(JsonWriter& json, std::string_view key) {
    begin_value(json, key);
    sink_write(*json.out, "{");
    json.filled.push_back(false);
    json.one_line.push_back(false);
}

void json_end_object(JsonWriter& json) { end_level(json, "}"); }

void json_begin_array(JsonWriter& json, std::string_view key) {
    begin_value(json, key);
    sink_write(*json.out, "[");
    json.filled.push_back(false);
    json.one_line.push_back(false);
}

void json_begin_short_array(JsonWriter& json, std::string_view key) {
    begin_value(json, key);
    sink_write(*json.out, "[");
    json.filled.push_back(false);
    json.one_line.push_back(true);
}

void json_end_array(JsonWriter& json) { end_level(json, "]"); }

void json_string(JsonWriter& json, std::string_view key, std::string_view bytes) {
    begin_value(json, key);
    sink_write(*json.out, json_quoted(bytes));
}

void json_number(JsonWriter& json, std::string_view key, std::uint64_t value) {
    begin_value(json, key);
    sink_printf(*json.out, "%llu", static_cast<unsigned long long>(value));
}

void json_signed(JsonWriter& json, std::string_view key, std::int64_t value) {
    begin_value(json, key);
    sink_printf(*json.out, "%lld", static_cast<long long>(value));
}

void json_decimal(JsonWriter& json, std::string_view key, double value, int decimals) {
    begin_value(json, key);
    if (!std::isfinite(value)) {
        sink_write(*json.out, "null");
        return;
    }
    // No "-0.00": a value that rounds to zero is written as zero.
    double scale = std::pow(10.0, decimals);
    // With 2 decimals, -0.004 times 100 is 0.4, below 0.5, so it becomes 0 and prints "0.00"
    // instead of "-0.00".
    if (std::fabs(value) * scale < 0.5) value = 0;
    sink_printf(*json.out, "%.*f", decimals, value);
}

void json_bool(JsonWriter& json, std::string_view key, bool value) {
    begin_value(json, key);
    sink_write(*json.out, value ? "true" : "false");
}

void json_null(JsonWriter& json, std::string_view key) {
    begin_value(json, key);
    sink_write(*json.out, "null");
}

std::string json_quoted(std::string_view bytes) {
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        std::size_t length = utf8_length(bytes.substr(i));
        // The escapes are tested before the UTF-8 case because utf8_length gives 1 for every byte
        // below 0x80, control characters included.
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            append_escape(out, byte);
        } else if (length == 0) {
            append_escape(out, byte);
            ++i;
            continue;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        ++i;
    }
    return out + "\"";
}
