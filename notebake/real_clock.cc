/*
 * Counts real-time clocks for a file. start_real_clock sets per_tick and divisor from the division
 * field. change_real_tempo folds the whole clocks counted so far into base before switching
 * per_tick. nearest_clock rounds the count at a tick.
 */
#include "real_clock.h"

#include <algorithm>

namespace notebake {

namespace {

constexpr std::uint64_t kClocksPerSecond = 60;
constexpr std::uint64_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint32_t kDefaultTempo = 500000;  // 120 beats per minute

}  // namespace

RealClock start_real_clock(std::uint16_t division_field) {
    RealClock clock;
    if (division_field & 0x8000) {
        // Frames per second, negated in the high byte; 29 stands for 29.97
        // (30000 / 1001); then ticks per frame.
        int frames = -static_cast<std::int8_t>(division_field >> 8);
        std::uint64_t ticks_per_frame = division_field & 0xFF;
        clock.time_code = true;
        if (frames == 29) {
            // At 29.97 frames a second, a tick is 60 × 1001 / (30000 × ticks per frame) clocks.
            clock.per_tick = kClocksPerSecond * 1001;
            clock.divisor = 30000 * ticks_per_frame;
        } else {
            clock.per_tick = kClocksPerSecond;
            clock.divisor = static_cast<std::uint64_t>(std::max(frames, 0)) * ticks_per_frame;
        }
        return clock;
    }
    // At 120 beats per minute and division 480, a tick is 30,000,000 / 480,000,000 = 1/16 clock.
    clock.per_tick = std::uint64_t{kDefaultTempo} * kClocksPerSecond;
    clock.divisor = std::uint64_t{division_field} * kMicrosecondsPerSecond;
    return clock;
}

void change_real_tempo(RealClock& clock, std::uint32_t time, std::uint32_t microseconds) {
    if (clock.time_code) return;
    advance_real_clock(clock, time);
    // The remainder stays as it is, since divisor does not change.
    clock.base += clock.whole;
    clock.whole = 0;
    clock.per_tick = std::uint64_t{microseconds} * kClocksPerSecond;
}

std::uint64_t nearest_clock(RealClock& clock, std::uint32_t time) {
    advance_real_clock(clock, time);
    // Halves round up; with divisor 0 there is no fraction to round.
    return clock.base + clock.whole + (clock.divisor != 0 && 2 * clock.remainder >= clock.divisor ? 1 : 0);
}

}  // namespace notebake
