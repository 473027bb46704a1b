// How a pcmar run ended. Readers and converters return it and print
// nothing; report_status (pcmar.h) gives each value its message.
#pragma once

namespace pcmar {

enum class PcmarStatus {
    ok,
    cannot_open,    // the input cannot be opened
    out_of_memory,
    unreadable,     // the input could not be read
    cannot_create,  // the output cannot be created
    write_failed,   // the output could not be written whole
    no_riff,
    no_wave,
    no_fmt,
    not_pcm,
    no_data,
    unexpected_end,
    unsupported_bits,
    unsupported_rate,
    too_many_samples,   // more than the object's 32-bit count holds
    unsupported_layout, // frames wider than their samples (lenient reading)
    over_budget,        // the object is over a budget the options set
    loop_after_end,     // the loop starts after its end
    loop_past_end,      // the loop's start or end lies past the last frame
    compressed,         // a compressed AIFC file (lenient reading)
};

}  // namespace pcmar
