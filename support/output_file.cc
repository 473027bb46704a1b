#include "output_file.h"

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

// A new file beside `target` to write the output into, or null when that
// directory takes no new file. An earlier process's leftover of the same
// name is not touched: the number that follows the process's makes the
// name anew.
std::FILE* create_temporary(const fs::path& target, std::string& name) {
    static unsigned long attempt = 0;
    for (int tries = 0; tries < 100; ++tries) {
        fs::path candidate = target;
        candidate.replace_filename(path_of("." + utf8_of(target.filename()) + ".tmp-" +
                                           std::to_string(process_number()) + "-" + std::to_string(attempt++)));
        name = utf8_of(candidate);
        if (std::FILE* file = create_new_file(name)) return file;
        std::error_code error;
        if (!fs::exists(candidate, error)) return nullptr;  // not a clash: no file can be made there
    }
    return nullptr;
}

}  // namespace

bool open_output(const std::string& path, OutputFile& output) {
    output = OutputFile{};
    fs::path target = link_target(path_of(path));
    output.path = utf8_of(target);
    std::error_code error;
    fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status)) return false;
    bool exists = fs::exists(status);
    // Devices and pipes cannot be replaced: they are written as they are.
    if (exists && !fs::is_regular_file(status)) {
        output.file = open_file(output.path, "wb");
        return output.file != nullptr;
    }
    // An output that may not be written is not replaced either.
    if (exists) {
        std::FILE* probe = open_file(output.path, "r+b");
        if (!probe) return false;
        std::fclose(probe);
    }
    output.file = create_temporary(target, output.temporary);
    output.replaces = exists;
    if (output.file) {
        // The new file keeps the permissions of the one it replaces.
        if (exists) fs::permissions(path_of(output.temporary), status.permissions(), error);
        return true;
    }
    output.temporary.clear();
    output.file = open_file(output.path, "wb");
    return output.file != nullptr;
}

bool close_output(OutputFile& output, TextSink& sink) {
    bool written = sink_flush(sink) && std::fflush(output.file) == 0;
    if (std::fclose(output.file) != 0) written = false;
    output.file = nullptr;
    if (output.temporary.empty()) return written;
    std::error_code error;
    // Exchanging the two files, where the system can, and then removing
    // the old one is as atomic as a rename over it. It also spares the
    // flush to disk that some file systems (ext4) start when a rename
    // replaces a file, which costs more than writing the whole output.
    if (output.replaces && exchange_files(output.temporary, output.path)) {
        fs::remove(path_of(output.temporary), error);
        return written;
    }
    fs::rename(path_of(output.temporary), path_of(output.path), error);
    if (error) {
        fs::remove(path_of(output.temporary), error);
        written = false;
    }
    return written;
}

bool write_text_file(const std::string& path, std::string_view text) {
    OutputFile output;
    if (!open_output(path, output)) return false;
    TextSink sink = file_sink(output.file);
    sink_write(sink, text);
    return close_output(output, sink);
}
