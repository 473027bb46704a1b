#include "wave_reader.h"

#include "aiff_reader.h"

#include <algorithm>

#include "byte_order.h"
#include "riff.h"

namespace pcmar {

namespace {

// Offsets of the fields of the canonical header that the reader uses.
constexpr std::uint64_t kFmtSizeOffset = 16;  // the size of the "fmt " chunk
constexpr std::uint64_t kFormatTagOffset = 20;
constexpr std::uint64_t kChannelsOffset = 22;
constexpr std::uint64_t kSampleRateOffset = 24;
constexpr std::uint64_t kBitsOffset = 34;
constexpr std::uint64_t kHeaderFieldsEnd = 36;

// Past this distance to the nearest table rate no rate is chosen, which
// leaves rates of 128000 Hz and more without one.
constexpr std::uint32_t kWorstDistance = 96000;

bool supported_bits(std::uint32_t bits) {
    // Below 8 bits a sample takes no whole byte and the count is 0; the rest
    // must be whole bytes the resampler can read.
    return bits < 8 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The five layout checks, in the order their messages are reported, on
// the header fields and the head of the chunk after "fmt ". Both read as 0
// past the end of the file, so a short file fails the first check that its
// bytes do not meet.
PcmarStatus check_layout(ByteView header, ByteView data_head) {
    if (!tag_at(header, 0, "RIFF")) return PcmarStatus::no_riff;
    if (!tag_at(header, 8, "WAVE")) return PcmarStatus::no_wave;
    if (!tag_at(header, 12, "fmt ")) return PcmarStatus::no_fmt;
    if (le16_at(header, kFormatTagOffset) != 1) return PcmarStatus::not_pcm;
    if (!tag_at(data_head, 0, "data")) return PcmarStatus::no_data;
    return PcmarStatus::ok;
}

PcmarStatus read_info(SourceReader& file, WaveInfo& info) {
    // Copied: the next read may move the window.
    std::uint8_t header_bytes[kHeaderFieldsEnd];
    if (!file.copy_bytes(0, kHeaderFieldsEnd, header_bytes)) return PcmarStatus::unreadable;
    const ByteView header{header_bytes, kHeaderFieldsEnd};

    // Only a RIFF/WAVE/"fmt " file with the PCM tag has a size worth following.
    std::uint64_t data_chunk = kFormatTagOffset + le32_at(header, kFmtSizeOffset);
    std::uint8_t data_bytes[kRiffChunkHead] = {};
    if (tag_at(header, 0, "RIFF") && tag_at(header, 8, "WAVE") && tag_at(header, 12, "fmt ") &&
        le16_at(header, kFormatTagOffset) == 1 && !file.copy_bytes(data_chunk, kRiffChunkHead, data_bytes))
        return PcmarStatus::unreadable;
    const ByteView data_head{data_bytes, kRiffChunkHead};

    PcmarStatus status = check_layout(header, data_head);
    if (status != PcmarStatus::ok) return status;
    if (file.length() < kHeaderFieldsEnd || data_chunk + kRiffChunkHead > file.length())
        return PcmarStatus::unexpected_end;

    info.input_rate = le32_at(header, kSampleRateOffset);
    info.bits = static_cast<std::uint16_t>(le16_at(header, kBitsOffset));
    info.channels = static_cast<std::uint16_t>(le16_at(header, kChannelsOffset));
    info.data_size = le32_at(data_head, 4);
    info.data_offset = data_chunk + kRiffChunkHead;
    if (!supported_bits(info.bits)) return PcmarStatus::unsupported_bits;

    // A file cut short keeps the samples it still has.
    std::uint64_t present = file.length() - info.data_offset;
    if (info.data_size > present) {
        info.data_size = present;
        info.data_clamped = true;
    }
    return PcmarStatus::ok;
}

// Lenient reading: the chunks of a RIFF or RF64 file in any order.

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint64_t kExtensibleFmtSize = 40;
constexpr std::uint64_t kSubformatOffset = 24;  // in the "fmt " payload
// The GUID of an extensible format's subformat, after its first two bytes,
// which are the plain format tag it stands for.
constexpr std::uint8_t kSubformatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A 32-bit size of all ones stands for the 64-bit size of the "ds64"
// chunk in RF64, and for "as far as the file goes" from streaming writers.
constexpr std::uint32_t kSizeUnknown = 0xFFFFFFFF;
// The loop count and the first loop's start and end, in the "smpl" payload.
constexpr std::uint64_t kSmplLoopCount = 28;
constexpr std::uint64_t kSmplFirstLoopStart = 36 + 8;
constexpr std::uint64_t kSmplFirstLoopEnd = kSmplFirstLoopStart + 4;

// A chunk found by the walk: where its payload starts and how long the
// chunk says it is.
struct Chunk {
    bool found = false;
    std::uint64_t payload = 0;
    std::uint64_t size = 0;
    bool to_end = false;  // a data chunk whose size was never written, read to the end of the file
};

constexpr std::uint64_t kBlockAlignOffset = 32;

// The first "fmt ", "data", "smpl" and "ds64" chunks of a file.
struct ChunkMap {
    Chunk fmt, data, smpl, ds64;
};

// Copies up to `count` bytes of a chunk's payload, those past its end or
// the file's reading as 0; `view` then covers the bytes that are there.
PcmarStatus copy_payload(SourceReader& file, const Chunk& chunk, std::uint64_t count, std::uint8_t* out,
                         ByteView& view) {
    std::uint64_t present = file.length() > chunk.payload ? file.length() - chunk.payload : 0;
    std::uint64_t length = std::min({count, chunk.size, present});
    std::fill(out, out + count, std::uint8_t{0});
    view = ByteView{out, length};
    return file.copy_bytes(chunk.payload, static_cast<std::size_t>(length), out) ? PcmarStatus::ok
                                                                                  : PcmarStatus::unreadable;
}

// The 64-bit data size of an RF64 file's "ds64" chunk, which follows its
// 64-bit RIFF size; kSizeUnknown when the chunk is cut short.
PcmarStatus ds64_data_size(SourceReader& file, const Chunk& ds64, std::uint64_t& size) {
    std::uint8_t bytes[16];
    ByteView view;
    PcmarStatus copied = copy_payload(file, ds64, sizeof bytes, bytes, view);
    size = view.length == sizeof bytes ? le64_at(view, 8) : kSizeUnknown;
    return copied;
}

// Walks the chunks from offset 12 on to the end of the file, noting the
// first chunk of each kind the reader uses.
PcmarStatus walk_chunks(SourceReader& file, ChunkMap& map) {
    bool readable = true;
    bool walked = walk_riff_chunks(file, 12, [&](RiffChunk& riff) {
        Chunk chunk{true, riff.payload, riff.size};
        bool is_data = chunk_is(riff, "data");
        // In RF64 the data's size stands in the "ds64" chunk before it.
        bool sized_by_ds64 = is_data && chunk.size == kSizeUnknown && map.ds64.found;
        if (sized_by_ds64) readable = ds64_data_size(file, map.ds64, chunk.size) == PcmarStatus::ok;
        // A writer that streamed its data never came back to write its size
        // (0, or 0 in "ds64"): when no chunk follows, the data runs to the end.
        if (readable && is_data && chunk.size == 0 && (sized_by_ds64 || riff.stated == 0) &&
            chunk.payload < file.length() && !chunk_head_at(file, chunk.payload, readable)) {
            chunk.size = file.length() - chunk.payload;
            chunk.to_end = true;
        }
        if (!readable) return RiffStep::stop;
        Chunk* slot = chunk_is(riff, "fmt ") ? &map.fmt
                      : is_data              ? &map.data
                      : chunk_is(riff, "smpl") ? &map.smpl
                      : chunk_is(riff, "ds64") ? &map.ds64
                                               : nullptr;
        if (slot && !slot->found) *slot = chunk;
        riff.size = chunk.size;
        // A stream that never knew its data's size ends with the data.
        return is_data && (chunk.size == kSizeUnknown || chunk.to_end) ? RiffStep::stop : RiffStep::next;
    });
    return walked && readable ? PcmarStatus::ok : PcmarStatus::unreadable;
}

// The plain tag a format stands for: itself, or an extensible format's
// subformat when it is PCM or float; 0 for any other.
std::uint16_t plain_tag(ByteView fmt) {
    auto tag = static_cast<std::uint16_t>(le16_at(fmt, 0));
    if (tag != kTagExtensible) return tag;
    if (fmt.length < kExtensibleFmtSize) return 0;
    for (std::size_t i = 0; i < sizeof kSubformatTail; ++i)
        if (byte_at(fmt, kSubformatOffset + 2 + i) != kSubformatTail[i]) return 0;
    auto subformat = static_cast<std::uint16_t>(le16_at(fmt, kSubformatOffset));
    return subformat == kTagPcm || subformat == kTagFloat ? subformat : 0;
}

PcmarStatus read_info_lenient(SourceReader& file, WaveInfo& info) {
    std::uint8_t riff_bytes[12];
    if (!file.copy_bytes(0, sizeof riff_bytes, riff_bytes)) return PcmarStatus::unreadable;
    const ByteView riff{riff_bytes, sizeof riff_bytes};
    // The RIFF size is not read: streaming writers leave it wrong.
    if (!tag_at(riff, 0, "RIFF") && !tag_at(riff, 0, "RF64")) return PcmarStatus::no_riff;
    if (!tag_at(riff, 8, "WAVE")) return PcmarStatus::no_wave;
    info.rf64 = tag_at(riff, 0, "RF64");

    ChunkMap map;
    if (PcmarStatus walked = walk_chunks(file, map); walked != PcmarStatus::ok) return walked;
    if (!map.fmt.found) return PcmarStatus::no_fmt;
    std::uint8_t fmt_bytes[kExtensibleFmtSize];
    ByteView fmt;
    if (PcmarStatus copied = copy_payload(file, map.fmt, sizeof fmt_bytes, fmt_bytes, fmt); copied != PcmarStatus::ok)
        return copied;
    if (map.fmt.payload + std::min<std::uint64_t>(map.fmt.size, 16) > file.length())
        return PcmarStatus::unexpected_end;
    std::uint16_t tag = plain_tag(fmt);
    if (tag != kTagPcm && tag != kTagFloat) return PcmarStatus::not_pcm;
    if (!map.data.found) return PcmarStatus::no_data;

    info.input_rate = le32_at(fmt, kSampleRateOffset - kFormatTagOffset);
    info.bits = static_cast<std::uint16_t>(le16_at(fmt, kBitsOffset - kFormatTagOffset));
    info.channels = static_cast<std::uint16_t>(le16_at(fmt, kChannelsOffset - kFormatTagOffset));
    info.is_float = tag == kTagFloat;
    info.block_align = static_cast<std::uint16_t>(le16_at(fmt, kBlockAlignOffset - kFormatTagOffset));
    if (info.is_float ? info.bits != 32 && info.bits != 64 : !supported_bits(info.bits))
        return PcmarStatus::unsupported_bits;
    // Samples in slots wider than they are: where in its slot a sample lies
    // differs from writer to writer, so such a file is refused rather than
    // read as noise. A block align of 0 or less than the samples take is
    // a field left wrong, as the plain reading ignores it.
    if (info.bits >= 8 && info.block_align > bytes_per_frame(info))
        return PcmarStatus::unsupported_layout;

    info.data_offset = map.data.payload;
    info.data_size = map.data.size;
    info.data_to_end = map.data.to_end;
    // A file cut short, or written by a stream that never knew its size,
    // keeps the samples it still has.
    std::uint64_t present = file.length() > info.data_offset ? file.length() - info.data_offset : 0;
    if (info.data_size > present) {
        info.data_size = present;
        info.data_clamped = true;
    }

    if (map.smpl.found) {
        std::uint8_t smpl_bytes[kSmplFirstLoopEnd + 4];
        ByteView smpl;
        if (PcmarStatus copied = copy_payload(file, map.smpl, sizeof smpl_bytes, smpl_bytes, smpl);
            copied != PcmarStatus::ok)
            return copied;
        // Only a loop whose start (and end) lies inside the chunk and the
        // file counts.
        info.has_loop = smpl.length >= kSmplFirstLoopStart + 4 && le32_at(smpl, kSmplLoopCount) >= 1;
        info.loop_start = info.has_loop ? le32_at(smpl, kSmplFirstLoopStart) : 0;
        info.has_loop_end = info.has_loop && smpl.length == sizeof smpl_bytes;
        info.loop_end = info.has_loop_end ? le32_at(smpl, kSmplFirstLoopEnd) : 0;
    }
    return PcmarStatus::ok;
}

}  // namespace

bool choose_rate(std::uint32_t input_rate, OutputFormat& format) {
    std::uint32_t best = kWorstDistance;
    for (std::int32_t index = 0; index < 4; ++index) {
        auto entry = static_cast<std::uint32_t>(kRateTable[index]);
        std::uint32_t distance = input_rate > entry ? input_rate - entry : entry - input_rate;
        if (distance < best) {
            best = distance;
            format.rate_index = index;
            format.rate = kRateTable[index];
        }
    }
    return best < kWorstDistance;
}

std::uint64_t output_sample_count(const WaveInfo& info, std::int32_t output_rate) {
    // data size x rate < 2^48 x 2^15 (the data lies in the file), and the
    // divisor < 2^4 x 2^16 x 2^32: both fit 64 bits, so the quotient is exact.
    std::uint64_t divisor = bytes_per_frame(info) * info.input_rate;
    if (divisor == 0 || output_rate <= 0) return 0;
    return info.data_size * static_cast<std::uint64_t>(output_rate) / divisor;
}

PcmarStatus parse_wave(SourceReader& file, std::int32_t forced_rate_index, WaveInfo& info, OutputFormat& format,
                       Reading reading) {
    info = WaveInfo{};
    format = OutputFormat{};
    PcmarStatus status = reading == Reading::strict ? read_info(file, info)
                         : is_aiff(file)              ? read_aiff(file, info)
                                                      : read_info_lenient(file, info);
    if (status != PcmarStatus::ok) return status;
    if (forced_rate_index >= 0) {
        format.rate_index = forced_rate_index;
        format.rate = kRateTable[forced_rate_index];
    } else if (!choose_rate(info.input_rate, format)) {
        return PcmarStatus::unsupported_rate;
    }
    std::uint64_t count = output_sample_count(info, format.rate);
    if (count > kMaxSampleCount) return PcmarStatus::too_many_samples;
    format.sample_count = static_cast<std::uint32_t>(count);
    return PcmarStatus::ok;
}

}  // namespace pcmar
