// Real time in clocks of 1/60 second, counted exactly from a file's
// division and its set-tempos, in integers, so that nothing drifts and
// every build gives the same clocks.
#pragma once

#include <cstdint>

namespace notebake {

// Exact timing's writer and the measures both read it.
struct RealClock {
    // Time is counted in 1 / divisor clocks: each tick adds per_tick of
    // them, by the tempo in force.
    std::uint64_t per_tick = 0;
    std::uint64_t divisor = 0;  // 0: no time passes (a division of 0)
    bool time_code = false;     // set-tempo does not change the timing
    std::uint64_t base = 0;     // whole clocks up to the last tempo change
    // Where the count stands at tick `at`: base + whole clocks and a
    // remainder below divisor. Ticks come in time order, so it only moves
    // forward.
    std::uint32_t at = 0;
    std::uint64_t whole = 0;
    std::uint64_t remainder = 0;
};

// The clock for a file whose header's division field is `division_field`,
// at tick 0 and 120 beats per minute.
RealClock start_real_clock(std::uint16_t division_field);

// The tempo of `microseconds` per quarter note from tick `time` on.
void change_real_tempo(RealClock& clock, std::uint32_t time, std::uint32_t microseconds);

// Moves the count on to tick `time` (not before `at`). The tick difference
// is below 2^32 and per_tick below 2^30 (a tempo of 24 bits times 60, or
// 60060), so the product fits 64 bits; so does the remainder added, below
// divisor < 2^35. Most steps are less than a clock and need no division.
inline void advance_real_clock(RealClock& clock, std::uint32_t time) {
    std::uint64_t step = std::uint64_t{time - clock.at} * clock.per_tick;
    clock.at = time;
    if (clock.divisor == 0) return;
    if (step < clock.divisor) {
        clock.remainder += step;
        if (clock.remainder >= clock.divisor) {
            clock.remainder -= clock.divisor;
            ++clock.whole;
        }
        return;
    }
    step += clock.remainder;
    clock.whole += step / clock.divisor;
    clock.remainder = step % clock.divisor;
}


// The clock nearest tick `time` (not before the last tick asked for):
// halves round up.
std::uint64_t nearest_clock(RealClock& clock, std::uint32_t time);


}  // namespace notebake
