#include "json_writer.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(JsonQuoted, KeepsUtf8AndEscapesEverythingElse) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "song.mid", "\"song.mid\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line end, tab, control", "a\nb\tc\x01\x7f", "\"a\\nb\\tc\\u0001\\u007f\""},
        {"two- to four-byte UTF-8", "\xc3\xa9\xe6\x9b\xb2\xf0\x9f\x8e\xb5", "\"\xc3\xa9\xe6\x9b\xb2\xf0\x9f\x8e\xb5\""},
        {"a stray byte", "a\xff" "b", "\"a\\u00ffb\""},
        {"a sequence cut short", "\xe6\x9b", "\"\\u00e6\\u009b\""},
        {"an overlong form", "\xc0\x80", "\"\\u00c0\\u0080\""},
        {"a surrogate", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"a zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    // Invalid sequences are escaped one byte at a time, so "\xe6\x9b" gives two escapes and not
    // one replacement character; the result is always valid JSON text.
    for (const Case& c : cases) EXPECT_EQ(json_quoted(c.bytes), c.quoted) << c.name;
}

TEST(JsonWriter, NestsWithIndentationAndWritesNumbersAsJsonTakesThem) {
    TextSink text = memory_sink();
    JsonWriter json = json_writer(text);
    json_begin_object(json);
    json_number(json, "count", 3);
    // Fixed places: -6.0206 at 2 places is written -6.02.
    json_decimal(json, "level", -6.0206, 2);
    // JSON has no infinity, so -INFINITY is written as null.
    json_decimal(json, "silence", -INFINITY, 2);
    // -0.0001 rounds to zero and is written 0.00, with no minus sign.
    json_decimal(json, "tiny", -0.0001, 2);
    // A short array keeps its items on one line, separated by ", ", with no indentation.
    json_begin_short_array(json, "voices");
    // Array items are passed an empty name, and no key is written for them.
    json_signed(json, "", -1);
    json_signed(json, "", 2);
    json_end_array(json);
    // An ordinary array with nothing in it still closes on the same line as "[]".
    json_begin_array(json, "empty");
    json_end_array(json);
    json_begin_array(json, "entries");
    json_begin_object(json);
    // The last member of each object is written with no trailing comma.
    json_bool(json, "converted", false);
    json_null(json, "loop");
    json_end_object(json);
    json_end_array(json);
    json_end_object(json);
    EXPECT_EQ(sink_text(text),
              "{\n"
              "  \"count\": 3,\n"
              "  \"level\": -6.02,\n"
              "  \"silence\": null,\n"
              "  \"tiny\": 0.00,\n"
              "  \"voices\": [-1, 2],\n"
              "  \"empty\": [],\n"
              "  \"entries\": [\n"
              "    {\n"
              "      \"converted\": false,\n"
              "      \"loop\": null\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

}  // namespace
