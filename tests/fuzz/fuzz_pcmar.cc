// Drives one whole pcmar conversion (options, reader, rate choice,
// resampler, writer) over the fuzzer's bytes and checks what must always
// hold. The input is: option arguments separated by NUL bytes, a line feed
// byte, then the WAV file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pcmar.h"

using namespace pcmar;

namespace {

// Real files may ask for billions of samples (an upsampled long file);
// the fuzzer stops short of those, as they only cost time and memory.
constexpr std::uint32_t kMaxFuzzedCount = 1u << 12;

void require(bool condition) {
    if (!condition) std::abort();
}

// Splits the leading options off `input`; returns the WAV bytes.
std::string_view split_options(std::string_view input, std::vector<std::string>& options) {
    std::size_t end = input.find('\n');
    if (end == std::string_view::npos || end > 256) return input;
    std::string_view text = input.substr(0, end);
    while (!text.empty()) {
        std::size_t cut = text.find('\0');
        options.push_back("-" + std::string(text.substr(0, cut)));
        text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    }
    return input.substr(end + 1);
}

void check_object(std::string_view text, const OutputFormat& format) {
    std::uint32_t count = format.sample_count;
    std::string counted = ".long " + std::to_string(static_cast<int>(count)) + "\n";
    require(text.find(counted) != std::string_view::npos);
    // Exactly `count` values on ceil(count / 16) lines, all full but the last.
    std::size_t values = 0, lines = 0;
    for (std::size_t at = 0; (at = text.find(".byte ", at)) != std::string_view::npos; ++lines) {
        std::size_t end = text.find('\n', at);
        std::size_t length = end - at - 6;
        require(length % 5 == 4 && length <= 16 * 5 - 1);
        values += (length + 1) / 5;
        require(lines + 1 == (count + 15) / 16 || length == 16 * 5 - 1);
        at = end;
    }
    require(values == count);
    require(lines == (count + 15) / 16);
    require(text.size() >= 16 && text.compare(text.size() - 16, 16, "\t.ident \"pcmar\"\n") == 0);
}

// Converts the file that `reader` reads, as pcmar would; returns the
// messages, the report and the object text, joined.
std::string convert(SourceReader& reader, const PcmarOptions& options, std::string* measured = nullptr) {
    TextSink report = memory_sink(), errors = memory_sink(), out = memory_sink(), preview = memory_sink();
    SampleSinks sinks;
    sinks.report = &report;
    sinks.object = &out;
    sinks.preview = &preview;
    // Objects too large to fuzz quickly are not written: that is the one
    // reason this conversion stops at its outputs.
    sinks.open_outputs = [](const OutputFormat& format, std::string&) {
        return format.sample_count > kMaxFuzzedCount ? PcmarStatus::cannot_create : PcmarStatus::ok;
    };
    SampleResult result = convert_sample(reader, options, "label", sinks);
    const WaveInfo& info = result.info;
    const OutputFormat& format = result.format;
    report_warnings(result, errors);
    if (result.status != PcmarStatus::ok && sink_text(report).empty()) {
        require(result.status != PcmarStatus::unreadable);
        report_status(result.status, "input.wav", "input.s", info, errors);
        require(sink_text(errors).rfind("Error: ", 0) == 0 || sink_text(errors).rfind("Warning: ", 0) == 0);
        return std::string(sink_text(errors));
    }
    require(format.rate_index >= 0 && format.rate_index <= 3);
    require(format.rate == kRateTable[format.rate_index]);
    require(info.data_offset + info.data_size <= reader.length());
    std::string text = std::string(sink_text(errors)) + std::string(sink_text(report));
    if (result.status == PcmarStatus::cannot_create) return text;
    require(result.status == PcmarStatus::ok);
    // The preview is a 44-byte head and a byte a sample, padded to even.
    require(sink_text(preview).size() == 44 + format.sample_count + format.sample_count % 2);
    check_object(sink_text(out), format);
    if (measured && result.measures) {
        // What the measures found, to hold against another reading.
        const SampleMeasures& m = *result.measures;
        require(m.input.frames_measured == whole_frames(info));
        require(m.output.samples == format.sample_count);
        *measured = std::to_string(m.input.integer_peak) + " " + std::to_string(m.input.float_peak) + " " +
                    std::to_string(m.output.sum) + " " + std::to_string(m.output.sum_of_squares) + " " +
                    std::to_string(m.output.peak) + " " + std::to_string(m.output.leading_zeros) + " " +
                    std::to_string(m.output.trailing_zeros) + " " + std::to_string(m.above_nyquist_db);
    }
    return text + std::string(sink_text(out));
}

// Converts with --hq again as if the file's rate were `scale` times the
// output rate, up to the largest a file can state: one output sample then
// moves the input on by more frames than the filter holds.
void convert_at_extreme_ratio(SourceReader& reader, const PcmarOptions& options, std::uint32_t scale) {
    WaveInfo info;
    OutputFormat format;
    if (parse_wave(reader, options.rate_index, info, format, options.common.reading) != PcmarStatus::ok) return;
    // A multiple of the output rate, the largest one at most: the filter
    // then has one row, which keeps each run as quick as the others.
    auto output_rate = static_cast<std::uint64_t>(format.rate);
    std::uint64_t rate = std::min<std::uint64_t>(output_rate * scale, UINT32_MAX / output_rate * output_rate);
    info.input_rate = static_cast<std::uint32_t>(rate);
    std::uint64_t count = output_sample_count(info, format.rate);
    if (count > kMaxFuzzedCount) return;
    format.sample_count = static_cast<std::uint32_t>(count);
    TextSink out = memory_sink();
    SampleWriting writing;
    writing.hq = true;
    writing.dither = options.dither;
    require(write_sample_object(out, "label", reader, info, format, -1, writing) == PcmarStatus::ok);
    check_object(sink_text(out), format);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> options;
    std::string_view wave = split_options(std::string_view(reinterpret_cast<const char*>(data), size), options);
    std::vector<const char*> args;
    for (const std::string& option : options) args.push_back(option.c_str());
    args.push_back("input.wav");

    PcmarOptions parsed;
    std::string error;
    std::size_t first_file = parse_options(args, parsed, error);
    if (!error.empty()) return 0;  // pcmar says why and converts nothing
    // A last "-o" takes the file name as its value: nothing to convert.
    if (first_file == args.size()) return 0;
    require(first_file == options.size());
    require(parsed.rate_index >= -1 && parsed.rate_index <= 3);

    SourceBuffer source;
    if (make_source(wave, source) != LoadStatus::ok) return 0;
    // Every input is also read leniently, and one in four resampled
    // with --hq (whose filter takes a while to make), whatever its options say.
    PcmarOptions lenient = parsed;
    lenient.common.reading = Reading::lenient;
    lenient.hq = lenient.hq || (size != 0 && data[size - 1] % 4 == 1);
    for (const PcmarOptions& run_options : {parsed, lenient}) {
        SourceReader in_memory(view_of(source));
        std::string expected = convert(in_memory, run_options);

        // The same bytes read as a file through a small window must
        // convert to the same text.
        std::string copy(wave);
        std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
        if (!file) return 0;
        SourceReader streamed;
        std::size_t window = 1 + (size == 0 ? 0 : data[size - 1] % 64);
        require(streamed.attach(file, window) == LoadStatus::ok);
        // Measured as it goes (for --report and --warn), through the small
        // window: the same text, and the same measures as from memory.
        PcmarOptions measuring = run_options;
        measuring.common.warn = true;
        std::string streamed_measures, memory_measures;
        require(convert(streamed, measuring, &streamed_measures) == expected);
        SourceReader again(view_of(source));
        require(convert(again, measuring, &memory_measures) == expected);
        require(streamed_measures == memory_measures);
    }
    // One input in four is also taken at a rate 2^10 to 2^25 times the
    // output's (the largest a file can state where that is more).
    if (size >= 2 && data[size - 1] % 4 == 1) {
        SourceReader in_memory(view_of(source));
        convert_at_extreme_ratio(in_memory, lenient, 1u << (10 + data[size - 2] % 16));
    }
    return 0;
}
