// Reading a source file, whole or through a window, and naming the
// assembler file and symbol that a conversion of it produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// One input file held whole in memory.
struct SourceBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t length = 0;
};

enum class LoadStatus { ok, cannot_open, out_of_memory };

// Allocates a buffer of `length` bytes, not yet filled; out_of_memory when
// it cannot be had or its length does not fit 32 bits.
LoadStatus make_buffer(std::uint64_t length, SourceBuffer& out);

// Reads the file at `path` into `out`. A read that returns fewer bytes than
// the size found by seeking counts as cannot_open; a file too large to be
// described by a 32-bit length counts as out_of_memory.
LoadStatus load_source(const std::string& path, SourceBuffer& out);

// Copies `data` into a SourceBuffer, as load_source would have loaded it.
// Tests and fuzzers use it to convert bytes without touching the disk.
LoadStatus make_source(std::string_view data, SourceBuffer& out);

// A read-only view of bytes in which every byte at or past its end reads
// as 0, however far past. Offsets are 64-bit so that sums of header fields
// cannot wrap around into the bytes.
struct ByteView {
    const std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
};

inline ByteView view_of(const SourceBuffer& source) { return ByteView{source.bytes.get(), source.length}; }

inline std::uint8_t byte_at(ByteView view, std::uint64_t pos) { return pos < view.length ? view.data[pos] : 0; }

// True when the four bytes at `pos` spell `tag` (bytes past the end read 0).
bool tag_at(ByteView view, std::uint64_t pos, const char (&tag)[5]);

inline constexpr std::size_t kDefaultWindow = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Reads a source piece by piece, through a window that moves forward as
// the reader does, so a large file never has to be in memory whole (and a
// reader never pays for touching all of it at once). A source already in
// memory is read in place. Bytes at or past the end of the file read as 0
// where a caller asks for padding, and are refused where it does not.
class SourceReader {
public:
    SourceReader() = default;
    // Reads `memory` in place; it must outlive the reader.
    explicit SourceReader(ByteView memory);
    // Holds `source` and reads it in place.
    explicit SourceReader(SourceBuffer source);

    // Opens `path` for reading through a window of at least
    // `window_capacity` bytes. cannot_open when it cannot be opened or
    // sought, out_of_memory when the window cannot be had.
    LoadStatus open(const std::string& path, std::size_t window_capacity = kDefaultWindow);
    // As open, for a file already open for binary reading; the reader owns
    // (and on failure closes) it.
    LoadStatus attach(std::FILE* file, std::size_t window_capacity = kDefaultWindow);

    // A second reader of the same source, with a window of its own, so that
    // two places of one file can be read in turn. It reads through this
    // reader's file, which must stay open while the second one is used.
    SourceReader share(std::size_t window_capacity) const;

    // A reader of the `length` bytes at `offset` of this source (as many of
    // them as it has), read as a source of its own: byte 0 is the one at
    // `offset`. It holds no copy; a file is read through this reader's,
    // which must stay open while the part is used.
    SourceReader part(std::uint64_t offset, std::uint64_t length) const;

    std::uint64_t length() const { return length_; }
    std::size_t window_capacity() const { return window_capacity_; }
    // True when the `count` bytes at `pos` lie inside the source, so that a
    // read of them that gave nothing means the file could not be read.
    bool holds(std::uint64_t pos, std::size_t count) const { return pos <= length_ && count <= length_ - pos; }

    // The `count` bytes at `pos` when they all lie inside the file, else
    // null (also when the file cannot be read: see holds()). The window is
    // checked first, inline, as readers call this for every few bytes.
    const std::uint8_t* file_bytes(std::uint64_t pos, std::size_t count) {
        if (!holds(pos, count)) return nullptr;
        if (in_window(pos, count)) return window_.get() + (pos - window_begin_);
        if (!file_) return memory_.data + pos;
        std::span<const std::uint8_t> bytes = bytes_from(pos, count);
        return bytes.empty() ? nullptr : bytes.data();
    }

    // The bytes from `pos` on, at least `count` of them, valid until the
    // next call; past the end of the file they read as 0. Often more than
    // `count` follow in one piece. Empty only when the file cannot be read
    // or `count` bytes cannot be buffered.
    std::span<const std::uint8_t> bytes_from(std::uint64_t pos, std::size_t count);

    // Copies the `count` bytes at `pos` to `out`, zeros past the end of the
    // file, so that they stay valid however the window moves on. False when
    // the file cannot be read.
    bool copy_bytes(std::uint64_t pos, std::size_t count, std::uint8_t* out);

private:
    bool in_window(std::uint64_t pos, std::size_t count) const {
        return pos >= window_begin_ && pos - window_begin_ + count <= window_size_;
    }
    bool refill(std::uint64_t pos, std::size_t count);

    ByteView memory_;                 // the whole source, when it is in memory
    SourceBuffer held_;               // that source, when the reader holds it
    std::unique_ptr<std::FILE, FileCloser> owned_file_;
    std::FILE* file_ = nullptr;       // owned_file_, or the one of the reader shared from
    std::uint64_t length_ = 0;        // of the source
    std::uint64_t file_offset_ = 0;   // where the source starts in `file_`
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t window_capacity_ = 0;
    std::uint64_t window_begin_ = 0;
    std::size_t window_size_ = 0;     // bytes of the file in the window, zeros after
};

// Opens `path` for reading as SourceReader::open does; but an input that
// is also the output about to be written (`output_path` names the same
// file) is loaded whole first, as writing the output replaces it.
LoadStatus open_input(const std::string& path, const std::string& output_path, SourceReader& reader,
                      std::size_t window_capacity = kDefaultWindow);

struct OutputNames {
    std::string output_path;  // the input path with its extension replaced by ".s"
    std::string label;        // the base name without its extension
};

OutputNames derive_output_names(std::string_view path);
