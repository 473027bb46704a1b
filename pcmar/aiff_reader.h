// Reading an AIFF or AIFC file (lenient reading): its sound data described
// as the WAV reader describes a WAV file's, with the byte order and the
// signedness of its samples, and the sustain loop of its instrument.
#pragma once

#include <cstdint>

#include "pcmar_status.h"
#include "source_file.h"
#include "wave_reader.h"

namespace pcmar {

// True when the file is a "FORM" of "AIFF" or "AIFC".
bool is_aiff(SourceReader& file);

// Fills `info` from the "COMM", "SSND", "MARK" and "INST" chunks, in any
// order. Uncompressed sound only: AIFF, and AIFC of "NONE", "twos", "sowt",
// "fl32" or "fl64" (compressed gives `compressed`, with its four
// characters in info.compression), of 8 to 32 bits (64 for floats), any
// number of channels and the 80-bit rate. The instrument's sustain loop,
// between two markers, gives the loop start and its last frame.
[[nodiscard]] PcmarStatus read_aiff(SourceReader& file, WaveInfo& info);

// The 80-bit IEEE extended number at `p` (big-endian) as whole hertz,
// truncated; 0 for a number below 1 or not finite, UINT32_MAX above it.
std::uint32_t extended_rate(const std::uint8_t* p);

}  // namespace pcmar
