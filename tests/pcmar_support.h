// In-process pcmar resampling for the tests.
#pragma once

#include <cstdint>

#include "resampler.h"

namespace test {

using namespace pcmar;

// All `count` samples at once, by sample-and-hold.
inline bool resample_to_s8(SourceReader& file, const WaveInfo& info, std::int32_t output_rate, std::uint32_t count,
                           std::int8_t* out) {
    ResampleCursor cursor = start_resampling(info, output_rate);
    return resample_next(file, info, cursor, out, count) == PcmarStatus::ok;
}

}  // namespace test
