// What pcmar does to the sound before it is resampled, each step only when
// an option asks for it, in this order: the sample ends at its loop's end,
// quiet frames are trimmed from either end, and the level is raised or
// lowered (--gain) or set by the loudest sample (--normalize). Resampling,
// dither and rounding follow (pcmar.h).
#pragma once

#include <cstdint>
#include <optional>

#include "pcmar_status.h"
#include "source_file.h"
#include "wave_reader.h"

namespace pcmar {

// What the options ask of the sound's shape and level.
struct ShapingRequest {
    std::optional<std::uint32_t> loop_end;       // --loop-end, in input frames (inclusive)
    bool trim = false;                           // --trim
    std::optional<double> trim_dbfs;             // --trim=DBFS; default: what would be written as 0
    std::optional<double> gain_db;               // --gain
    std::optional<double> normalize_dbfs;        // --normalize[=DBFS]
};

// What was done: the frames cut, and the level factor the samples take
// (1 and not `scaled` when no level option was given).
struct Shaping {
    bool scaled = false;
    double factor = 1;
    std::uint64_t trimmed_start = 0;  // input frames dropped before the sound
    std::uint64_t trimmed_end = 0;    // and after it (the loop's end is never trimmed)
    std::uint64_t cut_at_loop_end = 0;  // input frames dropped after the loop's end
    std::optional<std::uint32_t> loop_end;  // the loop's end in force, in input frames of the cut sound
};

// 10^(decibels / 20), worked out from additions, multiplications and
// divisions only, so that every machine and C library gives the same
// factor.
double decibel_factor(double decibels);

// The target's largest sample magnitude for a peak of `dbfs` (127 at 0).
double peak_target(double dbfs);

// Ends the sound at its loop's end (from --loop-end, or the file's first
// loop with lenient reading, where it lies at or after the loop start and
// inside the sound), and trims it when asked, moving the loop start with
// the frames cut before it. `loop_start` is in input frames, -1 for none.
// --loop-end is checked: a loop start after it, or a start or end past the
// last frame, is loop_after_end or loop_past_end.
[[nodiscard]] PcmarStatus cut_sound(SourceReader& file, const ShapingRequest& request, double trim_factor,
                                    WaveInfo& info, std::int32_t& loop_start, Shaping& shaping);

// The largest magnitude of the mixed frames of the data, in 8-bit units.
[[nodiscard]] PcmarStatus frames_peak(SourceReader& file, const WaveInfo& info, double& peak);

}  // namespace pcmar
