// In-process pcmar resampling and conversions for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pcmar.h"
#include "resampler.h"
#include "test_support.h"

namespace test {

using namespace pcmar;

// All `count` samples at once, by sample-and-hold.
inline bool resample_to_s8(SourceReader& file, const WaveInfo& info, std::int32_t output_rate, std::uint32_t count,
                           std::int8_t* out) {
    ResampleCursor cursor = start_resampling(info, output_rate);
    return resample_next(file, info, cursor, out, count) == PcmarStatus::ok;
}

// A conversion of `file` as pcmar converts "in.wav" with the options
// `args`, in memory: its result, the object's samples and the messages.
struct SampleConversion {
    SampleResult result;
    std::vector<int> samples;
    std::string errors;  // as pcmar words them
};

inline SampleConversion convert_bytes(const Bytes& file, std::vector<const char*> args) {
    args.push_back("in.wav");
    PcmarOptions options;
    std::string error;
    parse_options(args, options, error);
    SourceBuffer source;
    make_source(file, source);
    SourceReader reader(view_of(source));
    TextSink report = memory_sink(), object = memory_sink(), errors = memory_sink();
    SampleSinks sinks;
    sinks.report = &report;
    sinks.object = &object;
    sinks.open_outputs = [](const OutputFormat&, std::string&) { return PcmarStatus::ok; };
    SampleConversion c;
    c.result = convert_sample(reader, options, "x", sinks);
    report_status(c.result.status, "in.wav", "in.s", c.result.info, errors);
    c.errors = std::string(sink_text(errors));
    std::string text(sink_text(object));
    for (std::size_t at = text.find(".byte "); at != std::string::npos; at = text.find(".byte ", at + 1))
        for (std::size_t v = at + 6; v + 4 <= text.size() && text.compare(v, 2, "0x") == 0; v += 5)
            c.samples.push_back(static_cast<std::int8_t>(std::stoi(text.substr(v + 2, 2), nullptr, 16)));
    return c;
}

}  // namespace test
