#include "output_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

// The file that `path` names, through any symbolic links; `path` itself
// when it is none. A loop of links is left as it is, to fail when opened.
fs::path link_target(fs::path path) {
    std::error_code error;
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++depth) {
        fs::path target = fs::read_symlink(path, error);
        if (error) break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

// Bytes of the output's name that the temporary's name takes over at most:
// with the prefix and suffix it stays within the 255 bytes a name may have
// on common file systems, however long the output's name is.
constexpr std::size_t kTemporaryNameStem = 128;

// The first bytes of `name`, at most `limit`, not cut inside a UTF-8
// sequence.
std::string name_stem(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
}

// Why no temporary could be had beside an output.
enum class TemporaryResult { created, no_new_file, failed };

// A new file beside `target` to write the output into. An earlier
// process's leftover, or anything else of the same name (a dangling link
// too), is not touched: the number that follows the process's makes the
// name anew. no_new_file: the directory takes no new file from this
// process, so the output can only be written in place; failed: a
// temporary could be made there in principle, but not now.
TemporaryResult create_temporary(const fs::path& target, std::string& name, std::FILE*& file) {
    static unsigned long attempt = 0;
    const std::string stem = name_stem(utf8_of(target.filename()), kTemporaryNameStem);
    for (int tries = 0; tries < 100; ++tries) {
        fs::path candidate = target;
        candidate.replace_filename(path_of("." + stem + ".tmp-" + std::to_string(process_number()) + "-" +
                                           std::to_string(attempt++)));
        name = utf8_of(candidate);
        CreateError error = CreateError::none;
        file = create_new_file(name, error);
        if (file) return TemporaryResult::created;
        if (error == CreateError::forbidden) return TemporaryResult::no_new_file;
        if (error != CreateError::exists) return TemporaryResult::failed;
    }
    return TemporaryResult::failed;
}

// Writes the `count` bytes of the old file from its start into the new one.
bool copy_same_part(OutputFile& output, std::uint64_t count) {
    if (!seek_to(output.old, 0)) return false;
    while (count != 0) {
        auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, output.compared_capacity));
        if (std::fread(output.compared.get(), 1, piece, output.old) != piece) return false;
        if (std::fwrite(output.compared.get(), 1, piece, output.file) != piece) return false;
        count -= piece;
    }
    return true;
}

// From here on the new text is written: the part that was the same first.
bool stop_comparing(OutputFile& output) {
    bool copied = copy_same_part(output, output.same);
    std::fclose(output.old);
    output.old = nullptr;
    return copied;
}

// Bytes of the old file read at a time to compare, as many as the sink
// hands over at once: one read for each of its writes.
constexpr std::size_t kComparePiece = 256 << 10;

// True when the next `size` bytes of the old file are `data`.
bool same_as_old(OutputFile& output, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        std::size_t piece = std::min(size - done, output.compared_capacity);
        if (std::fread(output.compared.get(), 1, piece, output.old) != piece ||
            std::memcmp(output.compared.get(), data + done, piece) != 0)
            return false;
        done += piece;
    }
    return true;
}

bool pass_on(void* context, const char* data, std::size_t size) {
    OutputFile& output = *static_cast<OutputFile*>(context);
    if (output.old) {
        if (same_as_old(output, data, size)) {
            output.same += size;
            return true;
        }
        if (!stop_comparing(output)) return false;
    }
    return std::fwrite(data, 1, size, output.file) == size;
}

}  // namespace

TextSink output_sink(OutputFile& output) {
    TextSink sink = unbuffered_file_sink(output.file);
    if (output.old) {
        sink.pass_on = pass_on;
        sink.pass_on_context = &output;
    }
    return sink;
}

OutputOpening open_output(const std::string& path, OutputFile& output) {
    abandon_output(output);
    output = OutputFile{};
    fs::path target = link_target(path_of(path));
    output.path = utf8_of(target);
    std::error_code error;
    fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) return OutputOpening::cannot_create;
    bool exists = fs::exists(status);
    // Devices and pipes cannot be replaced: they are written as they are.
    if (exists && !fs::is_regular_file(status)) {
        output.file = open_file(output.path, "wb");
        return output.file ? OutputOpening::opened : OutputOpening::cannot_create;
    }
    // An output that may not be written is not replaced either.
    if (exists) {
        std::FILE* probe = open_file(output.path, "r+b");
        if (!probe) return OutputOpening::cannot_create;
        std::fclose(probe);
    }
    std::FILE* file = nullptr;
    TemporaryResult made = create_temporary(target, output.temporary, file);
    if (made == TemporaryResult::failed) {
        output.temporary.clear();
        // Where no file can be made at all, the output cannot be either.
        return fs::exists(target.parent_path().empty() ? fs::path(".") : target.parent_path(), error)
                   ? OutputOpening::no_temporary
                   : OutputOpening::cannot_create;
    }
    if (made == TemporaryResult::no_new_file) {
        // Only writing in place is left; a kill then leaves it cut short,
        // as it would any tool that writes its output directly.
        output.temporary.clear();
        output.file = open_file(output.path, "wb");
        return output.file ? OutputOpening::opened : OutputOpening::cannot_create;
    }
    output.file = file;
    output.replaces = exists;
    if (exists) {
        // The new file keeps the owner and permissions of the one it
        // replaces, and the old text is compared before the new one is
        // written.
        copy_owner_and_mode(output.file, output.path);
        output.old = open_file(output.path, "rb");
        if (output.old) {
            std::setvbuf(output.old, nullptr, _IONBF, 0);
            output.compared = std::make_unique_for_overwrite<char[]>(kComparePiece);
            output.compared_capacity = kComparePiece;
        }
    }
    return OutputOpening::opened;
}

bool close_output(OutputFile& output, TextSink& sink) {
    bool written = sink_flush(sink);
    std::error_code error;
    if (output.old) {
        // Unchanged when the old file ends where the new text does.
        if (std::fgetc(output.old) == EOF && !std::ferror(output.old)) {
            std::fclose(output.old);
            output.old = nullptr;
            std::fclose(output.file);
            output.file = nullptr;
            fs::remove(path_of(output.temporary), error);
            output.temporary.clear();
            fs::last_write_time(path_of(output.path), fs::file_time_type::clock::now(), error);
            return written && !error;
        }
        if (!stop_comparing(output)) written = false;
    }
    if (std::fflush(output.file) != 0) written = false;
    if (std::fclose(output.file) != 0) written = false;
    output.file = nullptr;
    if (output.temporary.empty()) return written;
    // A file not written whole never takes the old one's place.
    if (!written) {
        fs::remove(path_of(output.temporary), error);
        output.temporary.clear();
        return false;
    }
    // Exchanging the two files, where the system can, and then removing
    // the old one is as atomic as a rename over it. It also spares the
    // flush to disk that some file systems (ext4) start when a rename
    // replaces a file, which costs more than writing the whole output.
    if (output.replaces && exchange_files(output.temporary, output.path)) {
        fs::remove(path_of(output.temporary), error);
        output.temporary.clear();
        return written;
    }
    fs::rename(path_of(output.temporary), path_of(output.path), error);
    if (error) {
        fs::remove(path_of(output.temporary), error);
        written = false;
    }
    output.temporary.clear();
    return written;
}

void abandon_output(OutputFile& output) {
    if (output.old) std::fclose(output.old);
    if (output.file) std::fclose(output.file);
    output.old = output.file = nullptr;
    std::error_code error;
    if (!output.temporary.empty()) fs::remove(path_of(output.temporary), error);
    output.temporary.clear();
}

OutputFile::~OutputFile() { abandon_output(*this); }

namespace {

// True when `target` is a regular file that may be written (as open_output
// asks of a file it replaces) and holds exactly `text`.
bool holds_text(const fs::path& target, std::string_view text) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(target, error))) return false;
    std::FILE* file = open_file(utf8_of(target), "r+b");
    if (!file) return false;
    // One byte more than the text, to find a longer file.
    std::string old(text.size() + 1, '\0');
    std::size_t read = std::fread(old.data(), 1, old.size(), file);
    bool same = !std::ferror(file) && read == text.size() && std::memcmp(old.data(), text.data(), read) == 0;
    std::fclose(file);
    return same;
}

}  // namespace

bool write_text_file(const std::string& path, std::string_view text) {
    // The text is whole in hand, so a file that holds it already is found
    // before any temporary is made, and kept as close_output keeps an
    // output found unchanged: only its time of writing moves on.
    fs::path target = link_target(path_of(path));
    if (holds_text(target, text)) {
        std::error_code error;
        fs::last_write_time(target, fs::file_time_type::clock::now(), error);
        return !error;
    }
    OutputFile output;
    if (open_output(path, output) != OutputOpening::opened) return false;
    TextSink sink = output_sink(output);
    sink_write(sink, text);
    return close_output(output, sink);
}
