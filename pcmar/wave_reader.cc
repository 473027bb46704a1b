#include "wave_reader.h"

namespace {

// Offsets of the fields of the canonical header that the reader uses.
constexpr std::uint64_t kFmtSizeOffset = 16;  // the size of the "fmt " chunk
constexpr std::uint64_t kFormatTagOffset = 20;
constexpr std::uint64_t kChannelsOffset = 22;
constexpr std::uint64_t kSampleRateOffset = 24;
constexpr std::uint64_t kBitsOffset = 34;
constexpr std::uint64_t kHeaderFieldsEnd = 36;
constexpr std::uint64_t kChunkHeadSize = 8;

// Past this distance to the nearest table rate no rate is chosen, which
// leaves rates of 128000 Hz and more without one.
constexpr std::uint32_t kWorstDistance = 96000;

std::uint32_t le16(ByteView file, std::uint64_t pos) {
    return static_cast<std::uint32_t>(byte_at(file, pos) | byte_at(file, pos + 1) << 8);
}

std::uint32_t le32(ByteView file, std::uint64_t pos) { return le16(file, pos) | le16(file, pos + 2) << 16; }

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
    if (le16(header, kFormatTagOffset) != 1) return PcmarStatus::not_pcm;
    if (!tag_at(data_head, 0, "data")) return PcmarStatus::no_data;
    return PcmarStatus::ok;
}

PcmarStatus read_info(SourceReader& file, WaveInfo& info) {
    // Copied: the next read may move the window.
    std::uint8_t header_bytes[kHeaderFieldsEnd];
    if (!file.copy_bytes(0, kHeaderFieldsEnd, header_bytes)) return PcmarStatus::unreadable;
    const ByteView header{header_bytes, kHeaderFieldsEnd};

    // Only a RIFF/WAVE/"fmt " file with the PCM tag has a size worth following.
    std::uint64_t data_chunk = kFormatTagOffset + le32(header, kFmtSizeOffset);
    std::uint8_t data_bytes[kChunkHeadSize] = {};
    if (tag_at(header, 0, "RIFF") && tag_at(header, 8, "WAVE") && tag_at(header, 12, "fmt ") &&
        le16(header, kFormatTagOffset) == 1 && !file.copy_bytes(data_chunk, kChunkHeadSize, data_bytes))
        return PcmarStatus::unreadable;
    const ByteView data_head{data_bytes, kChunkHeadSize};

    PcmarStatus status = check_layout(header, data_head);
    if (status != PcmarStatus::ok) return status;
    if (file.length() < kHeaderFieldsEnd || data_chunk + kChunkHeadSize > file.length())
        return PcmarStatus::unexpected_end;

    info.input_rate = le32(header, kSampleRateOffset);
    info.bits = static_cast<std::uint16_t>(le16(header, kBitsOffset));
    info.channels = static_cast<std::uint16_t>(le16(header, kChannelsOffset));
    info.data_size = le32(data_head, 4);
    info.data_offset = data_chunk + kChunkHeadSize;
    if (!supported_bits(info.bits)) return PcmarStatus::unsupported_bits;

    // A file cut short keeps the samples it still has.
    std::uint64_t present = file.length() - info.data_offset;
    if (info.data_size > present) {
        info.data_size = static_cast<std::uint32_t>(present);
        info.data_clamped = true;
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

std::uint32_t output_sample_count(const WaveInfo& info, std::int32_t output_rate) {
    // data size x rate < 2^32 x 2^31, and the divisor < 2^2 x 2^16 x 2^32:
    // both fit 64 bits, so the quotient is exact.
    std::uint64_t divisor = std::uint64_t{info.bits / 8u} * info.channels * info.input_rate;
    if (divisor == 0 || output_rate <= 0) return 0;
    return static_cast<std::uint32_t>(std::uint64_t{info.data_size} * static_cast<std::uint64_t>(output_rate) /
                                      divisor);
}

PcmarStatus parse_wave(SourceReader& file, std::int32_t forced_rate_index, WaveInfo& info, OutputFormat& format) {
    info = WaveInfo{};
    format = OutputFormat{};
    PcmarStatus status = read_info(file, info);
    if (status != PcmarStatus::ok) return status;
    if (forced_rate_index >= 0) {
        format.rate_index = forced_rate_index;
        format.rate = kRateTable[forced_rate_index];
    } else if (!choose_rate(info.input_rate, format)) {
        return PcmarStatus::unsupported_rate;
    }
    format.sample_count = output_sample_count(info, format.rate);
    return PcmarStatus::ok;
}
