// The pcmar run apart from files: options, the sample object's assembler
// text, resampled from a source as it is written, and the messages a run's
// results are reported with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "command_line.h"
#include "json_writer.h"
#include "pcmar_status.h"
#include "sample_measures.h"
#include "sample_shaping.h"
#include "source_file.h"
#include "text_sink.h"
#include "wave_reader.h"

namespace pcmar {

// What the user asked for on the command line.
struct PcmarOptions {
    CommonOptions common;
    std::int32_t rate_index = -1;  // forced with -f (0 to 3); -1: chosen for the input
    std::int32_t loop_point = -1;  // in input frames; -1: no loop
    bool loop_given = false;       // -l was given, so the file's own loop does not count
    bool hq = false;         // --hq: band-limited resampling, dither and rounding
    bool dither = true;      // off with --no-dither
    std::string preview;     // --preview: the samples also as an 8-bit WAV file
    ShapingRequest shaping;  // --loop-end, --trim, --gain, --normalize
};

// Reads the options that precede the first argument not starting with "-"
// into `options`. Returns that argument's index in `args`, or args.size()
// when there is none; `error` tells why the options cannot be used, when
// they cannot.
std::size_t parse_options(std::span<const char* const> args, PcmarOptions& options, std::string& error);

// Prints --help on standard output. False when it could not be written.
bool print_pcmar_help();

// The loop point in input frames: the one given with -l, else the file's
// own when lenient reading found one, else -1.
std::int32_t loop_point_of(const PcmarOptions& options, const WaveInfo& info);

inline constexpr const char* kUsage =
    "Usage: pcmar [options] file \n"
    "Options:\n"
    "  -f<0-3>     Force sampling rate\n"
    "                0 : 11025Hz\n"
    "                1 : 16000Hz\n"
    "                2 : 22050Hz\n"
    "                3 : 32000Hz\n"
    "  -l<num>     Set loop point as <num>\n";

// The loop point in output samples: loop x output rate / input rate, with
// the loop point taken as unsigned; -1 (no loop) stays as it is.
std::uint32_t output_loop_point(std::int32_t loop_point, std::int32_t output_rate, std::uint32_t input_rate);

// The sample lines: ".byte " and sixteen "0x%02x" joined by ",", then
// "\n"; fewer on the last line.
void write_sample_lines(TextSink& out, const std::int8_t* samples, std::uint32_t count);

// How the samples are made, and where else they go.
struct SampleWriting {
    bool hq = false;              // band-limited, dithered and rounded (see hq_resampler.h)
    bool dither = true;
    TextSink* preview = nullptr;  // also written here, as a mono 8-bit WAV file
    SampleMeasures* measures = nullptr;  // measured into, when set
    bool scaled = false;          // the level is taken times `gain` (--gain, --normalize)
    double gain = 1;
    std::uint32_t clipped = 0;    // samples --hq clamped to the 8-bit range
};

// Writes the sample object of the file that parse_wave read into `info`
// and `format` under `label`, with the loop point `loop_point` in input
// frames, resampling as it goes: unreadable when the file could not be read.
[[nodiscard]] PcmarStatus write_sample_object(TextSink& out, const std::string& label, SourceReader& file,
                                              const WaveInfo& info, const OutputFormat& format,
                                              std::int32_t loop_point, SampleWriting& writing);

// Where one conversion writes: the format lines to `report`, the sample
// object to `object` and, when one is asked for, the preview to `preview`.
// The format lines are written once the input's format is known; only then
// are the outputs opened, by `open_outputs`, so that an input that cannot
// be converted leaves every output as it was. `open_outputs` gives why an
// output could not be opened, and names it in `failed_path`.
struct SampleSinks {
    TextSink* report = nullptr;
    std::function<PcmarStatus(const OutputFormat& format, std::string& failed_path)> open_outputs;
    TextSink* object = nullptr;
    TextSink* preview = nullptr;
};

// How one conversion went, and what it found.
struct [[nodiscard]] SampleResult {
    PcmarStatus status = PcmarStatus::ok;
    std::string failed_path;  // the output that could not be opened, if one could not
    std::optional<BudgetOverrun> overrun;  // the budget the object is over (status over_budget)
    WaveInfo info;
    OutputFormat format;
    std::uint32_t loop = UINT32_MAX;  // the loop point in output samples, as the object holds it
    Shaping shaping;  // what --loop-end, --trim, --gain and --normalize did
    std::uint32_t clipped = 0;  // samples --hq clamped to the 8-bit range
    // What the object holds and how it will sound, when the options ask
    // for measures (a report, warnings, a budget).
    std::unique_ptr<SampleMeasures> measures;
};

// Bytes the object takes in the target's memory: the 16-byte header and a
// byte a sample.
inline std::uint64_t object_bytes(const OutputFormat& format) { return 16 + std::uint64_t{format.sample_count}; }

// Converts one file: reads the WAV file in `file` and writes its sample
// object under `label` to the sinks, as `options` ask.
SampleResult convert_sample(SourceReader& file, const PcmarOptions& options, const std::string& label,
                            SampleSinks& sinks);

// Writes a C header that declares the sample object `label` of
// `sample_count` samples, converted from `argument`.
void write_c_header(TextSink& out, const std::string& label, const std::string& argument, std::uint32_t sample_count);

// The two lines about the input and the output format, for standard output.
void write_format_lines(TextSink& report, const WaveInfo& info, const OutputFormat& format);

// Writes what the conversion found to warn of: data cut short, and, for
// a whole conversion, samples clipped.
void report_warnings(const SampleResult& result, TextSink& errors);

// With --warn: each thing worth a warning that the measures found, as one
// line "input: where: what", to `errors`.
void report_warning_lines(const SampleResult& result, const std::string& argument, TextSink& errors);

// The --report entry of one input: what `result` found, with `message`,
// the words its failure was reported in, if it failed.
void write_report_entry(JsonWriter& json, const std::string& argument, const OutputNames& names,
                        const SampleResult& result, const std::string& message);

// Writes the message of `status` to `errors`: the one place where pcmar
// turns a result into words. `argument` is the input as typed,
// `output_path` the output's path and `info` what the reader found, which
// some messages name.
void report_status(PcmarStatus status, const std::string& argument, const std::string& output_path,
                   const WaveInfo& info, TextSink& errors, const std::optional<BudgetOverrun>& overrun = std::nullopt);

}  // namespace pcmar
