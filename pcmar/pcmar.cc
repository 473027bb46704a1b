/*
 * Turns one WAV or AIFF input into a signed 8-bit sample object written as GNU assembler source,
 * and reports on the run. parse_options fills PcmarOptions. convert_sample then reads the header
 * and, when asked, shapes the sound: it cuts it at the loop end, trims it, counts the samples
 * again and sets a level factor. It writes the format lines and checks the byte budget, and only
 * then opens the outputs through the sinks' callback. write_sample_object streams resampled blocks
 * into .byte lines, an optional preview WAV and the measures. The SampleResult carries info,
 * format, shaping and measures from step to step, and the report functions turn it into stderr
 * lines, warnings and a JSON entry.
 */
#include "pcmar.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "byte_order.h"
#include "c_names.h"
#include "report_file.h"
#include "options.h"
#include "hq_resampler.h"
#include "resampler.h"

namespace pcmar {

namespace {

// Blocks are whole multiples of this, so a line never spans two blocks and the lines are the same
// as if written in one pass.
constexpr std::size_t kSamplesPerLine = 16;

// A number the way the C library's atoi reads it: white space, a sign,
// digits up to the first other character; no digits read as 0.
std::int32_t read_number(const char* text) {
    // No end pointer is kept, so any trailing text is ignored: "12x" reads as 12 and "x" as 0.
    return static_cast<std::int32_t>(std::strtol(text, nullptr, 10));
}

// "0x%02x," for every byte value, each in 8 bytes so that it can be copied
// with one 8-byte move; only the first kSampleText bytes count.
constexpr std::string_view kSampleTemplate = "0x??,";
// The template has five characters, so each value's text is 5 bytes.
constexpr std::size_t kSampleText = kSampleTemplate.size();
constexpr std::size_t kSamplePair = pair_slot(kSampleTemplate, 0);
// Keeps the digits inside the text, and keeps each entry within the single 8-byte move that copies
// it.
static_assert(kSamplePair < kSampleText && kSampleText <= 8);

// Built once. Each of the 256 rows holds 5 bytes of text, and the last 3 stay zero from the
// initializer.
struct SampleTexts {
    char text[256][8] = {};
    SampleTexts() {
        // Rows are indexed by the byte seen as unsigned, so the sample -1 uses row 255 and prints
        // 0xff.
        for (int value = 0; value < 256; ++value) {
            std::memcpy(text[value], kSampleTemplate.data(), kSampleText);
            std::memcpy(text[value] + kSamplePair, hex_pair(static_cast<std::uint8_t>(value)), 2);
        }
    }
};

}  // namespace

// Example: 20 samples give one line of 16 values and one of 4; a count of 0 writes nothing.
void write_sample_lines(TextSink& out, const std::int8_t* samples, std::uint32_t count) {
    // A function-local static, so the table is built on the first call only.
    static const SampleTexts texts;
    constexpr std::string_view kLineStart = ".byte ";
    // Room for a full line, and for the bytes that the last 8-byte move
    // writes past the text it means.
    constexpr std::size_t kLineRoom = kLineStart.size() + kSamplesPerLine * kSampleText + (8 - kSampleText);
    for (std::uint32_t start = 0; start < count; start += kSamplesPerLine) {
        // Only the last line can be shorter than 16.
        std::uint32_t n = count - start < kSamplesPerLine ? count - start : kSamplesPerLine;
        // Room for a full line is asked even for a short last line, because the characters are
        // written straight into it.
        char* p = sink_room(out, kLineRoom);
        std::memcpy(p, kLineStart.data(), kLineStart.size());
        p += kLineStart.size();
        // Each move writes 8 bytes but p advances by 5, so the next move overwrites the 3 spare
        // bytes. Only the last move's spare bytes land past the text.
        for (std::uint32_t i = 0; i < n; ++i, p += kSampleText)
            std::memcpy(p, texts.text[static_cast<std::uint8_t>(samples[start + i])], 8);
        // The last value's "," becomes the line's end.
        p[-1] = '\n';
        // p ends just after the newline, so the last move's spare bytes lie beyond the point
        // handed to sink_advance.
        sink_advance(out, p);
    }
}

namespace {

// Tool option ids count up from kFirstToolOption, and parse_options switches on them.
enum PcmarOptionId {
    kForceRate = kFirstToolOption,
    kLoopPoint,
    kHq,
    kNoDither,
    kPreview,
    kLoopEnd,
    kTrim,
    kGain,
    kNormalize,
};

// Per the help, -f and -l take their value in the same argument ("-f2"), while --trim and
// --normalize may be given bare.
constexpr OptionSpec kPcmarOptions[] = {
    {"-f", OptionForm::attached, kForceRate},
    {"-l", OptionForm::attached, kLoopPoint},
    {"--hq", OptionForm::flag, kHq},
    {"--no-dither", OptionForm::flag, kNoDither},
    {"--preview", OptionForm::with_value, kPreview},
    {"--loop-end", OptionForm::with_value, kLoopEnd},
    {"--trim", OptionForm::optional_value, kTrim},
    {"--gain", OptionForm::with_value, kGain},
    {"--normalize", OptionForm::optional_value, kNormalize},
};

constexpr OptionHelp kPcmarHelp[] = {
    {"-f<0-3>", "force the rate: 0 11025 Hz, 1 16000 Hz, 2 22050 Hz, 3 32000 Hz"},
    {"-l<num>", "loop from input frame <num>"},
    {"--loop-end=N", "end the sample after input frame N, the loop's last (wins over the file's)"},
    {"--trim[=DBFS]", "drop quiet frames at both ends (default: those written as 0)"},
    {"--gain=DB", "raise (or, below 0, lower) the level by DB decibels"},
    {"--normalize[=DBFS]", "set the level so that the loudest sample sits at DBFS (default 0)"},
    {"--hq", "band-limited resampling, dither and rounding"},
    {"--no-dither", "with --hq: round without dither"},
    {"--preview=FILE", "also write the samples as a mono 8-bit WAV file"},
};

// A level in decibels: a number, finite and within 200 dB of 0.
std::optional<double> read_decibels(std::string_view option, std::string_view value, std::string& error) {
    // from_chars reads no locale and no leading white space or "+".
    double decibels = 0;
    auto [end, problem] = std::from_chars(value.data(), value.data() + value.size(), decibels);
    // The whole value must be consumed, so "3dB" fails. A NaN fails the negated comparison, as do
    // infinities and "250".
    if (problem != std::errc() || end != value.data() + value.size() || !(std::fabs(decibels) <= 200)) {
        // Only the first problem on the command line is kept.
        if (error.empty())
            error = std::string(option) + " needs a number of decibels, not \"" + std::string(value) + "\"";
        return std::nullopt;
    }
    return decibels;
}

}  // namespace

// Options are applied in command-line order, so a later one overrides an earlier one ("-f1 -f3"
// gives rate index 3). Returns the index of the first file argument that read_command_line found.
std::size_t parse_options(std::span<const char* const> args, PcmarOptions& options, std::string& error) {
    CommandLine line = read_command_line(args, kPcmarOptions);
    options.common = line.common;
    error = line.error;
    for (const GivenOption& option : line.tool_options) {
        // -f and -l are the two options read atoi-style.
        bool number = option.id == kForceRate || option.id == kLoopPoint;
        // A letter with no value is ignored, as is a number out of range.
        if (number && option.value.empty()) continue;
        // The value is copied into a string so that strtol sees a terminating null.
        std::int32_t n = number ? read_number(std::string(option.value).c_str()) : 0;
        switch (option.id) {
            case kForceRate:
                // "-f4" or "-f-1" leaves rate_index as it was.
                if (n >= 0 && n <= 3) options.rate_index = n;
                break;
            case kLoopPoint:
                // Any number is kept. "-l-1" gives -1, which output_loop_point reads as no loop,
                // and it still counts as given, so it overrides the file's loop.
                options.loop_point = n;
                options.loop_given = true;
                break;
            case kHq: options.hq = true; break;
            case kNoDither: options.dither = false; break;
            case kPreview: options.preview = option.value; break;
            case kLoopEnd:
                // Values of 2^32 or more set an error only if none was recorded before.
                if (auto frame = read_limit("--loop-end", option.value, error)) {
                    if (*frame <= UINT32_MAX) options.shaping.loop_end = static_cast<std::uint32_t>(*frame);
                    else if (error.empty()) error = "--loop-end needs a frame below 2^32";
                }
                break;
            case kTrim:
                options.shaping.trim = true;
                // A bare --trim leaves trim_dbfs unset, which selects the frames that would be
                // written as 0.
                if (!option.value.empty()) options.shaping.trim_dbfs = read_decibels("--trim", option.value, error);
                break;
            case kGain: options.shaping.gain_db = read_decibels("--gain", option.value, error); break;
            case kNormalize:
                options.shaping.normalize_dbfs =
                    option.value.empty() ? std::optional<double>(0) : read_decibels("--normalize", option.value, error);
                break;
        }
    }
    // Checked after every option is read, so the order of the two does not matter.
    if (error.empty() && options.shaping.gain_db && options.shaping.normalize_dbfs)
        error = "--gain and --normalize set the level each: give one";
    return line.first_file;
}

// The result decides main's exit code.
bool print_pcmar_help() {
    return print_help("pcmar", "usage: pcmar [options] file.wav",
                      "Converts a PCM WAV file into a signed 8-bit sample object, written as GNU\n"
                      "assembler source for ARM beside the input.",
                      kPcmarHelp);
}

// -l wins, then the file's loop start. With neither, options.loop_point is used as it stands.
std::int32_t loop_point_of(const PcmarOptions& options, const WaveInfo& info) {
    if (options.loop_given || !info.has_loop) return options.loop_point;
    return static_cast<std::int32_t>(info.loop_start);
}

// Scales a loop point from input frames to output samples, rounding down. Example: 22050 at 44100
// Hz into 11025 Hz gives 22050 x 11025 / 44100 = 5512.5, so 5512.
std::uint32_t output_loop_point(std::int32_t loop_point, std::int32_t output_rate, std::uint32_t input_rate) {
    // -1 becomes 0xFFFFFFFF, which the header written by write_c_header documents as no loop.
    if (loop_point == -1) return UINT32_MAX;
    // Avoids dividing by zero.
    if (input_rate == 0) return 0;
    // Both factors are below 2^32, so the product fits 64 bits.
    std::uint64_t product = std::uint64_t{static_cast<std::uint32_t>(loop_point)} * static_cast<std::uint32_t>(output_rate);
    return static_cast<std::uint32_t>(product / input_rate);
}

namespace {

// The 44-byte head of a mono 8-bit PCM WAV file of `count` samples.
void write_preview_head(TextSink& preview, std::int32_t rate, std::uint32_t count) {
    auto rate_value = static_cast<std::uint32_t>(rate);
    sink_write(preview, "RIFF");
    // The RIFF size counts the 36 bytes after it up to the data, the data itself and the pad byte
    // an odd count needs. Example: 3 samples give 40.
    write_le32(preview, 36 + count + (count & 1));
    sink_write(preview, "WAVEfmt ");
    write_le32(preview, 16);
    write_le16(preview, 1);  // PCM
    write_le16(preview, 1);  // mono
    write_le32(preview, rate_value);
    // With 1-byte mono frames, bytes a second equals the rate.
    write_le32(preview, rate_value);  // bytes a second
    write_le16(preview, 1);           // bytes a frame
    write_le16(preview, 8);           // bits
    sink_write(preview, "data");
    write_le32(preview, count);
}

// The samples as a WAV file holds 8-bit ones: unsigned, 128 for silence.
void write_preview_samples(TextSink& preview, const std::int8_t* samples, std::uint32_t count) {
    char* room = sink_room(preview, count);
    // Flipping the top bit maps -128 to 0, 0 to 128 and 127 to 255.
    for (std::uint32_t i = 0; i < count; ++i) room[i] = static_cast<char>(static_cast<std::uint8_t>(samples[i]) ^ 0x80);
    sink_advance(preview, room + count);
}

}  // namespace

// The header is two .long and two .word directives, which are 4 bytes each on ARM, so it is the
// 16-byte pcmar_header that write_c_header declares.
PcmarStatus write_sample_object(TextSink& out, const std::string& label, SourceReader& file, const WaveInfo& info,
                                const OutputFormat& format, std::int32_t loop_point, SampleWriting& writing) {
    // Uses info as shape left it, so a trimmed start has already been taken into account.
    std::uint32_t loop = output_loop_point(loop_point, format.rate, info.input_rate);
    sink_printf(out, "\t.section\t.rodata\n\t.align\t4\n\t.global\t%s\n\t.type\t%s, object\n\n%s:\n",
                label.c_str(), label.c_str(), label.c_str());
    sink_printf(out, ".long %d\n.long 0x%x\n.word %d\n.word 0\n", static_cast<int>(format.sample_count), loop,
                format.rate_index);
    if (writing.preview) write_preview_head(*writing.preview, format.rate, format.sample_count);

    // Resampled a block at a time; a block is whole lines, so the lines
    // come out as if the samples had been written in one go.
    std::int8_t block[kSamplesPerLine * 256];
    ResampleCursor cursor = start_resampling(info, format.rate);
    cursor.scaled = writing.scaled;
    cursor.gain = writing.gain;
    // When --hq is off, hq stays default-constructed and unused; its scale fields are set either
    // way.
    HqResampler hq;
    if (writing.hq) hq = start_hq(info, format.rate, writing.dither);
    hq.scaled = writing.scaled;
    hq.gain = writing.gain;
    // Sample-and-hold's frames are measured as the samples are made; --hq,
    // which reads every frame anyway, has them measured once it is done.
    SampleMeasures* measures = writing.measures;
    for (std::uint32_t done = 0; done < format.sample_count;) {
        std::uint32_t n = std::min<std::uint32_t>(format.sample_count - done, sizeof block);
        // Three paths: the filter, sample-and-hold with input measuring, or plain sample-and-hold.
        PcmarStatus read = writing.hq ? hq_resample_next(file, info, hq, block, n)
                           : measures ? resample_measured(file, info, cursor, measures->input, block, n)
                                      : resample_next(file, info, cursor, block, n);
        if (read != PcmarStatus::ok) return read;
        write_sample_lines(out, block, n);
        if (writing.preview) write_preview_samples(*writing.preview, block, n);
        if (measures) measure_samples(measures->output, block, n);
        done += n;
    }
    // The pad byte that write_preview_head counted in the RIFF size.
    if (writing.preview && format.sample_count % 2 != 0) sink_write(*writing.preview, std::string_view("\0", 1));
    // Taken from whichever resampler ran.
    writing.clipped = writing.hq ? hq.clipped : cursor.clipped;
    if (measures) {
        measures->first_clipped = writing.hq ? hq.first_clipped : cursor.first_clipped;
        // Finishes the input measures up to the last whole frame: for --hq all of them, for
        // sample-and-hold those it did not reach.
        PcmarStatus measured = measure_frames_to(measures->input, file, info, whole_frames(info));
        if (measured == PcmarStatus::ok)
            measured = measure_above_nyquist(file, info, format.rate, measures->above_nyquist_db);
        if (measured != PcmarStatus::ok) return measured;
    }
    sink_write(out, "\t.ident \"pcmar\"\n");
    return PcmarStatus::ok;
}

namespace {

// The largest magnitude the samples would have before their rounding, at
// a level of 1: what --normalize scales to its target.
PcmarStatus level_peak(SourceReader& file, const WaveInfo& info, const OutputFormat& format, bool hq, double& peak) {
    std::int8_t block[kSamplesPerLine * 256];
    ResampleCursor cursor = start_resampling(info, format.rate);
    cursor.scaled = true;
    HqResampler filter;
    // Without --hq the filter stays default-constructed; only its track_peak is set.
    if (hq) filter = start_hq(info, format.rate, false);
    filter.track_peak = true;
    for (std::uint32_t done = 0; done < format.sample_count;) {
        std::uint32_t n = std::min<std::uint32_t>(format.sample_count - done, sizeof block);
        // Reads the whole sound once more, so --normalize costs a second pass over the input.
        PcmarStatus read = hq ? hq_resample_next(file, info, filter, block, n) : resample_next(file, info, cursor, block, n);
        if (read != PcmarStatus::ok) return read;
        done += n;
    }
    // Taken from whichever resampler ran.
    peak = hq ? filter.peak : cursor.peak;
    return PcmarStatus::ok;
}

bool shaping_asked(const ShapingRequest& request) {
    // Any one of the four asks for shaping.
    return request.loop_end || request.trim || request.gain_db || request.normalize_dbfs;
}

// The steps before resampling, as options and the file ask (sample_shaping.h):
// the sound cut at its loop's end and trimmed, the count of samples made
// again, and the level's factor.
PcmarStatus shape(SourceReader& file, const PcmarOptions& options, SampleResult& result, std::int32_t& loop_start) {
    const ShapingRequest& request = options.shaping;
    WaveInfo& info = result.info;
    Shaping& shaping = result.shaping;
    // What would be written as 0: below one step at the level in force.
    double trim_factor = 1;
    // The real --gain factor is known up front, so the trim can use it.
    if (request.gain_db) trim_factor = decibel_factor(*request.gain_db);
    // An explicit --trim level is given in dBFS. For the default trim under --normalize, the
    // factor is estimated from the uncut frames' peak, since the final factor is only known after
    // the cut.
    if (request.normalize_dbfs && request.trim && !request.trim_dbfs) {
        double peak = 0;
        if (PcmarStatus read = frames_peak(file, info, peak); read != PcmarStatus::ok) return read;
        trim_factor = peak > 0 ? peak_target(*request.normalize_dbfs) / peak : 1;
    }
    // cut_sound may change info and move loop_start, which the caller uses later.
    PcmarStatus cut = cut_sound(file, request, trim_factor, info, loop_start, shaping);
    if (cut != PcmarStatus::ok) return cut;
    // A loop's end is a sample of the object, its last: converted as the
    // loop start is.
    std::uint64_t count = output_sample_count(info, result.format.rate);
    // Example: loop end 44099 at 44100 Hz into 22050 Hz gives 44099 x 22050 / 44100 = 22049 after
    // rounding down, plus 1, so 22050 samples.
    if (shaping.loop_end && info.input_rate != 0)
        count = std::uint64_t{*shaping.loop_end} * static_cast<std::uint32_t>(result.format.rate) / info.input_rate + 1;
    // Checked before narrowing to 32 bits.
    if (count > kMaxSampleCount) return PcmarStatus::too_many_samples;
    result.format.sample_count = static_cast<std::uint32_t>(count);
    // parse_options rejects --gain together with --normalize, so at most one branch applies.
    if (request.gain_db) {
        shaping.scaled = true;
        shaping.factor = decibel_factor(*request.gain_db);
    } else if (request.normalize_dbfs) {
        double peak = 0;
        // Runs after the count is set, because level_peak resamples exactly format.sample_count
        // samples.
        if (PcmarStatus read = level_peak(file, info, result.format, options.hq, peak); read != PcmarStatus::ok)
            return read;
        // --hq leaves a step for the dither, so that nothing clips.
        double target = peak_target(*request.normalize_dbfs) - (options.hq ? 1 : 0);
        shaping.scaled = true;
        // Silence, or a target of 0 or less, keeps the factor at 1.
        shaping.factor = peak > 0 && target > 0 ? target / peak : 1;
        // The loudest sample reaches the target itself, not a step below
        // it, where the quotient rounds down.
        if (peak > 0 && target > 0 && peak * shaping.factor < target)
            shaping.factor = std::nextafter(shaping.factor, INFINITY);
    }
    return PcmarStatus::ok;
}

}  // namespace

// The status shows where it stopped. parse_wave, then optional shaping, the format lines, the
// budget check, opening the outputs, and writing.
SampleResult convert_sample(SourceReader& file, const PcmarOptions& options, const std::string& label,
                            SampleSinks& sinks) {
    SampleResult result;
    // parse_wave fills both info and format; rate_index picks the output rate.
    result.status = parse_wave(file, options.rate_index, result.info, result.format, options.common.reading);
    if (result.status != PcmarStatus::ok) return result;
    // The format lines tell of the input as it was read.
    const WaveInfo read_info = result.info;
    std::int32_t loop_start = loop_point_of(options, result.info);
    // A loop end stored in the file is honoured only with lenient reading.
    bool file_loop_end = options.common.reading == Reading::lenient && result.info.has_loop_end;
    if (shaping_asked(options.shaping) || file_loop_end) {
        result.status = shape(file, options, result, loop_start);
        if (result.status != PcmarStatus::ok) return result;
    }
    // Written before the budget check and before opening, so the lines appear even when the object
    // is not written.
    write_format_lines(*sinks.report, read_info, result.format);
    // Uses loop_start as shape may have moved it.
    result.loop = output_loop_point(loop_start, result.format.rate, result.info.input_rate);
    // The object's size is known before it is written: one over its budget
    // is not written at all.
    result.overrun = check_budget("bytes", "--max-bytes", options.common.max_bytes, object_bytes(result.format));
    if (result.overrun) {
        result.status = PcmarStatus::over_budget;
        return result;
    }
    // The outputs are opened only now, so every earlier failure leaves no output created.
    result.status = sinks.open_outputs(result.format, result.failed_path);
    if (result.status != PcmarStatus::ok) return result;
    // Measures exist only when measuring is asked; the later warnings and report measures depend
    // on them.
    if (measuring(options.common)) result.measures = std::make_unique<SampleMeasures>();
    SampleWriting writing;
    writing.hq = options.hq;
    writing.dither = options.dither;
    writing.preview = sinks.preview;
    writing.measures = result.measures.get();
    writing.scaled = result.shaping.scaled;
    writing.gain = result.shaping.factor;
    result.status = write_sample_object(*sinks.object, label, file, result.info, result.format, loop_start, writing);
    // Copied even on failure; report_warnings prints it only for a whole conversion.
    result.clipped = writing.clipped;
    return result;
}

// Declares the object as the 16-byte header followed by the samples. The count macro uses the
// upper-cased label with a "u" suffix.
void write_c_header(TextSink& out, const std::string& label, const std::string& argument, std::uint32_t sample_count) {
    std::string count = std::to_string(sample_count);
    // PCMAR_HEADER_DEFINED lets headers for several samples be included together without
    // redefining pcmar_header.
    std::string declarations =
        "#ifndef PCMAR_HEADER_DEFINED\n#define PCMAR_HEADER_DEFINED\n"
        "/* The 16 bytes before the samples, little-endian as on the target. */\n"
        "typedef struct pcmar_header {\n"
        "    uint32_t count;       /* samples that follow */\n"
        "    uint32_t loop;        /* loop start in samples; 0xFFFFFFFF: no loop */\n"
        "    uint32_t rate_index;  /* 0: 11025 Hz, 1: 16000 Hz, 2: 22050 Hz, 3: 32000 Hz */\n"
        "    uint32_t reserved;    /* 0 */\n"
        "} pcmar_header;\n#endif\n\n"
        "#define " + upper_case(label) + "_SAMPLE_COUNT " + count + "u\n\n"
        "struct " + label + "_object {\n    pcmar_header header;\n";
    // A C array has at least one element: an object of no samples is the
    // header alone.
    if (sample_count != 0) declarations += "    int8_t samples[" + count + "];  /* signed 8-bit mono */\n";
    declarations += "};\n\nextern const struct " + label + "_object " + label + ";\n\n";
    sink_write(out, c_header_text(include_guard("PCMAR_", label),
                                  "The sample object " + label + ", converted by pcmar from " + argument + ".",
                                  declarations));
}

void write_format_lines(TextSink& report, const WaveInfo& info, const OutputFormat& format) {
    // Example: "in :44100Hz, 88200bytes 16bits 1ch". convert_sample passes the info as it was
    // read, before any shaping.
    sink_printf(report, "in :%uHz, %llubytes %dbits %dch\n", info.input_rate,
                static_cast<unsigned long long>(info.data_size), int{info.bits}, int{info.channels});
    sink_printf(report, "out:%dHz, %ubytes 8bits 1ch\n", format.rate, format.sample_count);
}

// Reader warnings are printed for any status; clipping only for a whole conversion.
void report_warnings(const SampleResult& result, TextSink& errors) {
    const WaveInfo& info = result.info;
    if (info.data_to_end)
        sink_printf(errors, "Warning: Data chunk size not written; read to the end of the file, %llu bytes.\n",
                    static_cast<unsigned long long>(info.data_size));
    if (info.data_clamped)
        sink_printf(errors, "Warning: Data chunk truncated to %llu bytes.\n",
                    static_cast<unsigned long long>(info.data_size));
    if (result.status == PcmarStatus::ok && result.clipped != 0)
        sink_printf(errors, "Warning: %u samples clipped.\n", result.clipped);
}

namespace {

// Seconds of `samples` at the output rate.
double output_seconds(const SampleResult& result, std::uint64_t samples) {
    // A rate of 0 or less gives 0 instead of dividing.
    return result.format.rate > 0 ? static_cast<double>(samples) / result.format.rate : 0;
}

// Silence longer than this at either end is worth a warning.
constexpr double kLongSilence = 0.5;

// One warning: where, in seconds of the output, or empty for the whole
// sound; and what.
struct SampleWarning {
    std::string where;
    std::string what;
    bool always_printed = false;  // a reader's warning, printed with or without --warn
};

std::string seconds_text(double seconds) {
    char text[32];
    // Example: 1.5 gives "1.500 s".
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// The two reader warnings come first and always appear. The rest need a whole conversion with
// measures.
std::vector<SampleWarning> sample_warnings(const SampleResult& result) {
    std::vector<SampleWarning> warnings;
    const WaveInfo& info = result.info;
    if (info.data_to_end)
        warnings.push_back({"", "data chunk size not written; read to the end of the file, " +
                                    std::to_string(info.data_size) + " bytes", true});
    if (info.data_clamped)
        warnings.push_back({"", "data chunk truncated to " + std::to_string(info.data_size) + " bytes", true});
    if (result.status != PcmarStatus::ok || !result.measures) return warnings;
    const SampleMeasures& measures = *result.measures;
    const std::uint32_t count = result.format.sample_count;
    if (result.clipped != 0)
        warnings.push_back({seconds_text(output_seconds(result, measures.first_clipped)),
                            std::to_string(result.clipped) + " samples clipped, the first here"});
    // Only the output rates above the input's are warned of.
    if (result.format.rate > 0 && static_cast<std::uint32_t>(result.format.rate) > info.input_rate)
        warnings.push_back({"", "output rate " + std::to_string(result.format.rate) + " Hz is above the input's " +
                                    std::to_string(info.input_rate) + " Hz: the extra samples add no sound"});
    // A loop at or past the count can never be reached.
    if (result.loop != UINT32_MAX && result.loop >= count)
        warnings.push_back({seconds_text(output_seconds(result, result.loop)),
                            "loop point " + std::to_string(result.loop) + " lies past the last sample (" +
                                std::to_string(count) + " samples)"});
    const OutputLevels& levels = measures.output;
    double leading = output_seconds(result, levels.leading_zeros);
    double trailing = output_seconds(result, levels.trailing_zeros);
    // Silent output is reported once by its own warning, not as silence at both ends.
    if (levels.sounded && leading > kLongSilence)
        warnings.push_back({seconds_text(0), seconds_text(leading) + " of silence at the start"});
    if (levels.sounded && trailing > kLongSilence)
        warnings.push_back({seconds_text(output_seconds(result, count - levels.trailing_zeros)),
                            seconds_text(trailing) + " of silence at the end"});
    if (!levels.sounded && count != 0) warnings.push_back({"", "the output is silent"});
    return warnings;
}

std::string warning_text(const SampleWarning& warning) {
    // An empty place reads "whole sound".
    return (warning.where.empty() ? "whole sound" : warning.where) + ": " + warning.what;
}

// A level in dBFS, to two decimals; null for silence.
void write_level(JsonWriter& json, std::string_view key, double dbfs) { json_decimal(json, key, dbfs, 2); }

// Needs result.measures; write_report_entry calls it only when they exist.
void write_measures(JsonWriter& json, const SampleResult& result) {
    const SampleMeasures& measures = *result.measures;
    const OutputLevels& levels = measures.output;
    write_level(json, "input_peak_dbfs", input_peak_dbfs(measures.input, result.info));
    write_level(json, "output_peak_dbfs", output_peak_dbfs(levels));
    json_number(json, "clipped_samples", result.clipped);
    json_decimal(json, "dc_offset_steps", output_dc_offset(levels), 3);
    write_level(json, "output_rms_dbfs", output_rms_dbfs(levels));
    write_level(json, "above_nyquist_db", measures.above_nyquist_db);
    json_decimal(json, "leading_silence_ms", 1000 * output_seconds(result, levels.leading_zeros), 1);
    json_decimal(json, "trailing_silence_ms", 1000 * output_seconds(result, levels.trailing_zeros), 1);
}

// The container a file names itself by: "RIFF", "RF64", "AIFF" or "AIFC".
std::string container_of(const SampleResult& result) {
    // An AIFF-family file with signed 8-bit bytes and a compression code whose first byte is not 0
    // names itself AIFC.
    if (result.info.is_aiff) return result.info.signed_bytes && result.info.compression[0] ? "AIFC" : "AIFF";
    return result.info.rf64 ? "RF64" : "RIFF";
}

}  // namespace

// Skips the reader's warnings, which report_warnings has already printed.
void report_warning_lines(const SampleResult& result, const std::string& argument, TextSink& errors) {
    if (!result.measures) return;
    for (const SampleWarning& warning : sample_warnings(result))
        if (!warning.always_printed)
            sink_printf(errors, "%s: %s\n", argument.c_str(), warning_text(warning).c_str());
}

void write_report_entry(JsonWriter& json, const std::string& argument, const OutputNames& names,
                        const SampleResult& result, const std::string& message) {
    const WaveInfo& info = result.info;
    const OutputFormat& format = result.format;
    bool converted = result.status == PcmarStatus::ok;
    begin_report_entry(json, argument, names, converted, message);
    // The format objects are written only when format.rate_index is not negative.
    if (format.rate_index >= 0) {
        std::uint64_t frames = whole_frames(info);
        json_begin_object(json, "input_format");
        json_string(json, "container", container_of(result));
        json_string(json, "encoding", info.is_float ? "float" : "pcm");
        json_number(json, "bits", info.bits);
        json_number(json, "channels", info.channels);
        json_number(json, "rate", info.input_rate);
        json_number(json, "frames", frames);
        json_decimal(json, "seconds", info.input_rate ? static_cast<double>(frames) / info.input_rate : 0, 3);
        json_end_object(json);
        json_begin_object(json, "output_format");
        json_number(json, "rate", static_cast<std::uint32_t>(format.rate));
        json_number(json, "samples", format.sample_count);
        json_number(json, "bytes", object_bytes(format));
        json_decimal(json, "seconds", output_seconds(result, format.sample_count), 3);
        if (result.loop != UINT32_MAX)
            json_number(json, "loop_start", result.loop);
        else
            json_null(json, "loop_start");
        if (result.shaping.loop_end && format.sample_count != 0)
            json_number(json, "loop_end", format.sample_count - 1u);
        else
            json_null(json, "loop_end");
        json_end_object(json);
        // What was done before resampling (sample_shaping.h).
        const Shaping& shaping = result.shaping;
        json_begin_object(json, "shaping");
        if (shaping.scaled)
            json_decimal(json, "gain_db", 20 * std::log10(shaping.factor), 2);
        else
            json_null(json, "gain_db");
        json_number(json, "trimmed_start_frames", shaping.trimmed_start);
        json_number(json, "trimmed_end_frames", shaping.trimmed_end);
        json_number(json, "after_loop_end_frames", shaping.cut_at_loop_end);
        json_end_object(json);
        json_bool(json, "rate_above_input", format.rate > 0 && static_cast<std::uint32_t>(format.rate) > info.input_rate);
    }
    if (converted && result.measures) write_measures(json, result);
    json_begin_array(json, "warnings");
    for (const SampleWarning& warning : sample_warnings(result)) json_string(json, "", warning_text(warning));
    json_end_array(json);
    json_end_object(json);
}

void report_status(PcmarStatus status, const std::string& argument, const std::string& output_path,
                   const WaveInfo& info, TextSink& errors, const std::optional<BudgetOverrun>& overrun) {
    // Several messages end without a newline and others with one; each is written exactly as given
    // here.
    switch (status) {
        case PcmarStatus::ok: break;
        // A file that cannot be read is one that cannot be opened, whenever
        // that shows.
        case PcmarStatus::cannot_open:
        // A read failure after opening is reported in the same words as a failed open.
        case PcmarStatus::unreadable: sink_printf(errors, "Error: Can't open file %s", argument.c_str()); break;
        case PcmarStatus::out_of_memory: sink_write(errors, "Error: Not enough memory.\n"); break;
        case PcmarStatus::cannot_create:
            sink_printf(errors, "Error: Can't create file %s\n", output_path.c_str());
            break;
        case PcmarStatus::write_failed: sink_printf(errors, "Error: Can't write file %s\n", output_path.c_str()); break;
        case PcmarStatus::no_riff: sink_write(errors, "Error: Can't find RIFF groupID."); break;
        case PcmarStatus::no_wave: sink_write(errors, "Error: Can't find WAVE typeID."); break;
        case PcmarStatus::no_fmt: sink_write(errors, "Error: Can't find Format chunkID."); break;
        case PcmarStatus::not_pcm: sink_write(errors, "Error: This file is not Microsoft PCM format."); break;
        case PcmarStatus::no_data: sink_write(errors, "Error: Can't find Data chunkID."); break;
        case PcmarStatus::unexpected_end: sink_write(errors, "Error: Unexpected end of file.\n"); break;
        case PcmarStatus::unsupported_bits:
            sink_printf(errors, "Error: Unsupported sample size %u bits.\n", unsigned{info.bits});
            break;
        case PcmarStatus::unsupported_rate:
            sink_printf(errors, "Error: Unsupported sampling rate %uHz.\n", info.input_rate);
            break;
        case PcmarStatus::unsupported_layout:
            sink_printf(errors, "Error: Unsupported frame layout: %u-bit samples in frames of %u bytes for %u channels.\n",
                        unsigned{info.bits}, unsigned{info.block_align}, unsigned{info.channels});
            break;
        case PcmarStatus::compressed:
            sink_printf(errors, "Error: The AIFC file is compressed (%.4s); only uncompressed sound is read.\n",
                        info.compression);
            break;
        case PcmarStatus::loop_after_end:
            sink_printf(errors, "Error: The loop starts at frame %u, after its end at frame %u.\n", info.loop_start,
                        info.loop_end);
            break;
        case PcmarStatus::loop_past_end:
            sink_printf(errors, "Error: The loop (frames %u to %u) does not lie within the %llu frames of the sound.\n",
                        info.loop_start, info.loop_end, static_cast<unsigned long long>(whole_frames(info)));
            break;
        case PcmarStatus::over_budget:
            // Without an overrun this status writes nothing.
            if (overrun) sink_write(errors, budget_message(argument, *overrun));
            break;
        case PcmarStatus::too_many_samples:
            sink_printf(errors, "Error: The output would hold more than %llu samples.\n",
                        static_cast<unsigned long long>(kMaxSampleCount));
            break;
    }
}

}  // namespace pcmar
