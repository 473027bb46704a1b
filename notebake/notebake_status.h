// How a notebake conversion ended. Readers and converters return it and
// print nothing; report_status (notebake.h) gives each value its message.
#pragma once

namespace notebake {

enum class NotebakeStatus {
    ok,
    cannot_open,     // the input cannot be opened, or is empty
    out_of_memory,
    unreadable,      // the input could not be read (again) as it was first read
    cannot_create,   // the output cannot be created
    write_failed,    // the output could not be written whole
    header_illegal,
    header_length_illegal,
    header_truncated,
    track_illegal,
    track_truncated,
    running_status_illegal,
    over_budget,     // the table is over a budget the options set
};

}  // namespace notebake
