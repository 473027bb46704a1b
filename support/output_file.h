// Opening and finishing a converter's output file.
//
// An output is written to a new file beside it and renamed over it once
// complete, so that a conversion killed at any moment leaves the old
// output whole (or none, where there was none), never a mixture. A
// symbolic link is written through to the file it names. Devices and
// pipes are written directly; so is an output in a directory where no new
// file can be made, when the output itself is writable.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "text_sink.h"

// An output being written. One that is let go of before close_output put
// it in place (by a failure, or by the memory running out) leaves the old
// output as it was and no temporary behind.
struct OutputFile {
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile& operator=(OutputFile&&) = default;
    ~OutputFile();

    std::FILE* file = nullptr;
    std::string path;       // where the output ends up
    std::string temporary;  // written first and renamed to `path`; empty when `path` is written directly
    bool replaces = false;  // a file is at `path` already
    std::FILE* old = nullptr;     // that file, while the new text is the same as its
    std::uint64_t same = 0;       // bytes found the same so far
    std::unique_ptr<char[]> compared;  // what was last read of the old file
    std::size_t compared_capacity = 0;
};

// A sink for the output's text, which goes to `output` (compared with the
// old text first, while it is the same). `output` must stay where it is
// while the sink is used.
TextSink output_sink(OutputFile& output);

enum class OutputOpening {
    opened,
    cannot_create,   // a directory, a file that may not be written, or in no directory
    no_temporary,    // no file can be made beside it now (no space, no inode, no quota)
};

// Opens the output `path` for writing. Only where the directory takes no
// new file from this process at all is an existing output written in place.
OutputOpening open_output(const std::string& path, OutputFile& output);

// Hands what `sink` still holds to the file, closes it and puts it in
// place. False when any of it failed: the old output then stays as it
// was (unless it is written in place, see open_output).
bool close_output(OutputFile& output, TextSink& sink);

// Lets go of an output, whatever was written to it: the old output stays
// as it was (unless it is written in place) and the temporary is removed.
void abandon_output(OutputFile& output);

// Writes `text` as the whole file `path`, replaced as an output is. False
// when it cannot be written.
bool write_text_file(const std::string& path, std::string_view text);
