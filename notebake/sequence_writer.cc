#include "sequence_writer.h"

#include <cstring>

namespace notebake {

namespace {

constexpr std::int32_t kDefaultBpm = 120;

}  // namespace

void write_wait(TextSink& out, std::uint32_t gap, std::uint32_t clock) {
    // The line up to the clock, then the clock as a signed decimal, then ")\n".
    static constexpr char kHead[] = "\t.byte\t0xff, 0x00, 0x??, 0x??\t@ wait (clock:";
    constexpr std::size_t kHeadLength = sizeof kHead - 1;
    constexpr std::size_t kLow = pair_slot(kHead, 0), kHigh = pair_slot(kHead, 1);
    static_assert(kHigh < kHeadLength && pair_slot(kHead, 2) == kHeadLength, "a wait line has two pairs");
    constexpr std::size_t kTail = sizeof ")\n" - 1;
    constexpr std::size_t kMaxClockDigits = sizeof "-2147483648" - 1;
    char* line = sink_room(out, kHeadLength + kMaxClockDigits + kTail);
    std::memcpy(line, kHead, kHeadLength);
    std::memcpy(line + kLow, hex_pair(gap & 0xFF), 2);
    std::memcpy(line + kHigh, hex_pair((gap >> 8) & 0xFF), 2);
    char* end = format_int(line + kHeadLength, static_cast<std::int32_t>(clock));
    std::memcpy(end, ")\n", kTail);
    sink_advance(out, end + kTail);
}

double ticks_per_clock(std::int32_t bpm_times_q) {
    return static_cast<double>(bpm_times_q) * kClockFactor;
}

std::uint32_t clocks_in(std::uint32_t ticks, double d) {
    // With D = 0 the quotient is infinite (or undefined for 0 ticks); the
    // clock then stands still until a tempo gives D another value.
    if (d == 0) return 0;
    double quotient = static_cast<double>(ticks) / d;
    // |quotient| < 2^32 * 3600, far inside the signed 64-bit range.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(quotient));
}

SequenceTiming start_sequence(std::uint16_t division) {
    SequenceTiming timing;
    timing.q = division;
    timing.d = ticks_per_clock(kDefaultBpm * timing.q);
    return timing;
}

void change_tempo(SequenceTiming& timing, const EventRecord& record) {
    // Clocks elapsed under the old tempo join the base once.
    if (!timing.first) timing.base += clocks_in(record.time - timing.t0, timing.d);
    timing.t0 = record.time;
    auto bpm = static_cast<std::int16_t>(record.data1 | record.data2 << 8);
    timing.d = ticks_per_clock(bpm * timing.q);
    // No ticks have passed since t0: the record's clock is the base.
    timing.clock = timing.base;
    timing.clock_time = record.time;
}

void finish_sequence(const Polyphony& polyphony, TextSink& out, TextSink& report) {
    write_record(out, 0xFF, 0xFF, 0xFF, 0xFF);
    for (int channel = 0; channel < 16; ++channel)
        sink_printf(report, "[channel:%02d , max:%03d]\n", channel + 1, polyphony.channels[channel].maximum);
}

}  // namespace notebake
