#include "source_file.h"

#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

namespace {

// Largest file whose length still fits the 32-bit length that the readers
// of a whole buffer work with.
constexpr std::uint64_t kMaxFileLength = UINT32_MAX;

// Opens `path` for binary reading. A directory opens for reading on some
// systems and seeks to a huge "size"; it is no file to convert.
std::FILE* open_readable_file(const std::string& path) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path_of(path), ignored)) return nullptr;
    return open_file(path, "rb");
}

// The length of `file`, found by seeking to its end; the file is left at
// its start. False when it cannot be sought.
bool seek_length(std::FILE* file, std::uint64_t& length) {
    return seek_end(file, length) && seek_to(file, 0);
}

}  // namespace

LoadStatus make_buffer(std::uint64_t length, SourceBuffer& out) {
    if (length > kMaxFileLength) return LoadStatus::out_of_memory;
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[length]);
    if (!bytes) return LoadStatus::out_of_memory;
    out.bytes = std::move(bytes);
    out.length = static_cast<std::uint32_t>(length);
    return LoadStatus::ok;
}

LoadStatus load_source(const std::string& path, SourceBuffer& out) {
    std::unique_ptr<std::FILE, FileCloser> file(open_readable_file(path));
    std::uint64_t length = 0;
    if (!file || !seek_length(file.get(), length)) return LoadStatus::cannot_open;

    SourceBuffer loaded;
    LoadStatus status = make_buffer(length, loaded);
    if (status != LoadStatus::ok) return status;
    if (std::fread(loaded.bytes.get(), 1, loaded.length, file.get()) != loaded.length)
        return LoadStatus::cannot_open;
    out = std::move(loaded);
    return LoadStatus::ok;
}

LoadStatus make_source(std::string_view data, SourceBuffer& out) {
    LoadStatus status = make_buffer(data.size(), out);
    if (status == LoadStatus::ok && !data.empty()) std::memcpy(out.bytes.get(), data.data(), data.size());
    return status;
}

SourceReader::SourceReader(ByteView memory) : memory_(memory), length_(memory.length) {}

SourceReader::SourceReader(SourceBuffer source)
    : memory_(view_of(source)), held_(std::move(source)), length_(memory_.length) {}

LoadStatus SourceReader::open(const std::string& path, std::size_t window_capacity) {
    std::FILE* file = open_readable_file(path);
    if (!file) return LoadStatus::cannot_open;
    return attach(file, window_capacity);
}

LoadStatus SourceReader::attach(std::FILE* file, std::size_t window_capacity) {
    std::unique_ptr<std::FILE, FileCloser> owned(file);
    // The window is the only buffer: each refill is one read of the file.
    std::setvbuf(file, nullptr, _IONBF, 0);
    std::uint64_t length = 0;
    if (!seek_length(file, length)) return LoadStatus::cannot_open;
    std::unique_ptr<std::uint8_t[]> window(new (std::nothrow) std::uint8_t[window_capacity]);
    if (!window) return LoadStatus::out_of_memory;
    *this = SourceReader{};
    owned_file_ = std::move(owned);
    file_ = file;
    length_ = length;
    window_ = std::move(window);
    window_capacity_ = window_capacity;
    return LoadStatus::ok;
}

SourceReader SourceReader::share(std::size_t window_capacity) const {
    SourceReader reader;
    reader.memory_ = memory_;
    reader.file_ = file_;
    reader.length_ = length_;
    reader.file_offset_ = file_offset_;
    reader.window_capacity_ = window_capacity;
    return reader;
}

SourceReader SourceReader::part(std::uint64_t offset, std::uint64_t length) const {
    SourceReader reader = share(window_capacity_);
    offset = std::min(offset, length_);
    length = std::min(length, length_ - offset);
    if (!file_) reader.memory_ = ByteView{memory_.data + offset, length};
    reader.file_offset_ = file_offset_ + offset;
    reader.length_ = length;
    return reader;
}

LoadStatus open_input(const std::string& path, const std::string& output_path, SourceReader& reader,
                      std::size_t window_capacity) {
    std::error_code ignored;
    if (!std::filesystem::equivalent(path_of(path), path_of(output_path), ignored))
        return reader.open(path, window_capacity);
    SourceBuffer whole;
    LoadStatus status = load_source(path, whole);
    if (status == LoadStatus::ok) reader = SourceReader(std::move(whole));
    return status;
}

// Fills the window with the file's bytes from `pos` on, at least `count`
// of them (zeros past the end of the file).
bool SourceReader::refill(std::uint64_t pos, std::size_t count) {
    if (!window_ || count > window_capacity_) {
        std::size_t capacity = std::max<std::size_t>({count, window_capacity_, 64});
        window_.reset(new (std::nothrow) std::uint8_t[capacity]);
        window_size_ = 0;
        if (!window_) return false;
        window_capacity_ = capacity;
    }
    std::uint64_t remaining = pos < length_ ? length_ - pos : 0;
    auto present = static_cast<std::size_t>(std::min<std::uint64_t>(window_capacity_, remaining));
    std::uint8_t* window = window_.get();
    if (file_) {
        // Always seek: readers shared from one another move the same file.
        if (present != 0 && !seek_to(file_, file_offset_ + pos)) return false;
        if (std::fread(window, 1, present, file_) != present) return false;
    } else if (present != 0) {
        std::memcpy(window, memory_.data + pos, present);
    }
    std::size_t size = std::max(present, count);
    std::memset(window + present, 0, size - present);
    window_begin_ = pos;
    window_size_ = size;
    return true;
}

std::span<const std::uint8_t> SourceReader::bytes_from(std::uint64_t pos, std::size_t count) {
    if (in_window(pos, count)) {
        auto offset = static_cast<std::size_t>(pos - window_begin_);
        return {window_.get() + offset, window_size_ - offset};
    }
    if (!file_ && pos <= memory_.length && count <= memory_.length - pos)
        return {memory_.data + pos, static_cast<std::size_t>(memory_.length - pos)};
    if (!refill(pos, count)) {
        window_size_ = 0;
        return {};
    }
    return {window_.get(), window_size_};
}

bool SourceReader::copy_bytes(std::uint64_t pos, std::size_t count, std::uint8_t* out) {
    if (count == 0) return true;
    std::span<const std::uint8_t> bytes = bytes_from(pos, count);
    if (bytes.empty()) return false;
    std::memcpy(out, bytes.data(), count);
    return true;
}

bool tag_at(ByteView view, std::uint64_t pos, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i)
        if (byte_at(view, pos + i) != static_cast<std::uint8_t>(tag[i])) return false;
    return true;
}

OutputNames derive_output_names(std::string_view path) {
    // The base name follows the last "/"; only a path without any "/" falls
    // back to "\" as its separator.
    std::size_t base = 0;
    std::size_t slash = path.rfind('/');
    if (slash != std::string_view::npos) {
        base = slash + 1;
    } else {
        std::size_t backslash = path.rfind('\\');
        if (backslash != std::string_view::npos) base = backslash + 1;
    }
    // A "." before the base name belongs to a directory ("../song",
    // "dir.v2/song"), so such a path has no extension.
    std::size_t ext = path.rfind('.');
    if (ext == std::string_view::npos || ext < base) ext = path.size();

    OutputNames names;
    names.output_path.assign(path.substr(0, ext));
    names.output_path += ".s";
    names.label.assign(path.substr(base, ext - base));
    return names;
}
