#include "sample_shaping.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "pcm_samples.h"
#include "sample_measures.h"

namespace pcmar {

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr double kLn10 = 2.302585092994046;

// e^x for |x| up to a few hundred: x = k ln 2 + r with |r| <= ln 2 / 2,
// e^r by its series (to the last bit of a double), times 2^k exactly.
double exp_of(double x) {
    double k = std::floor(x / kLn2 + 0.5);
    double r = x - k * kLn2;
    double term = 1, sum = 1;
    for (int n = 1; n < 30; ++n) {
        term = term * r / n;
        sum += term;
    }
    return std::ldexp(sum, static_cast<int>(k));
}

// Bytes read at a time when the data is walked: whole frames, one at least
// (a frame of many channels can be longer).
constexpr std::uint64_t kWalkBytes = 64 << 10;

std::uint64_t walk_frames(std::uint64_t frame_bytes) { return std::max<std::uint64_t>(1, kWalkBytes / frame_bytes); }

// The first frame, from `first` up to `end` (or from `end` down to `first`
// when `backward`), whose mixed value reaches `threshold`; `found` is that
// frame, or `end` (`first`) when none does.
PcmarStatus find_sound(SourceReader& file, const WaveInfo& info, std::uint64_t first, std::uint64_t end,
                       double threshold, bool backward, std::uint64_t& found) {
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    found = backward ? first : end;
    std::uint64_t left = end - first;
    while (left != 0) {
        std::uint64_t n = std::min(left, walk_frames(frame_bytes));
        std::uint64_t start = backward ? first + left - n : end - left;
        std::span<const std::uint8_t> bytes =
            file.bytes_from(info.data_offset + start * frame_bytes, static_cast<std::size_t>(n * frame_bytes));
        if (bytes.empty()) return PcmarStatus::unreadable;
        for (std::uint64_t i = 0; i < n; ++i) {
            std::uint64_t at = backward ? n - 1 - i : i;
            if (std::fabs(mixed_frame(bytes.data() + at * frame_bytes, info)) >= threshold) {
                found = backward ? start + at + 1 : start + at;
                return PcmarStatus::ok;
            }
        }
        left -= n;
    }
    return PcmarStatus::ok;
}

}  // namespace

double decibel_factor(double decibels) { return exp_of(decibels * kLn10 / 20); }

double peak_target(double dbfs) { return 127 * decibel_factor(dbfs); }

PcmarStatus cut_sound(SourceReader& file, const ShapingRequest& request, double trim_factor, WaveInfo& info,
                      std::int32_t& loop_start, Shaping& shaping) {
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    std::uint64_t frames = whole_frames(info);
    bool looped = loop_start != -1;
    auto start = static_cast<std::uint32_t>(loop_start);
    std::optional<std::uint64_t> loop_end = request.loop_end;
    // The file's loop end counts where it makes a loop of the sound (a file
    // whose end is unset or wrong converts as it did before ends counted).
    if (!loop_end && info.has_loop_end && info.loop_end < frames && (!looped || start <= info.loop_end))
        loop_end = info.loop_end;
    // A loop end, from the option or the file, checks the loop against it.
    if (loop_end) {
        info.loop_start = looped ? start : 0;
        info.loop_end = static_cast<std::uint32_t>(*loop_end);
        if (*loop_end >= frames || (looped && start >= frames)) return PcmarStatus::loop_past_end;
        if (looped && start > *loop_end) return PcmarStatus::loop_after_end;
        shaping.cut_at_loop_end = frames - (*loop_end + 1);
        frames = *loop_end + 1;
        info.data_size = frames * frame_bytes;
    }
    if (request.trim) {
        double threshold = request.trim_dbfs ? 128 * decibel_factor(*request.trim_dbfs) : 1 / trim_factor;
        std::uint64_t first = 0, end = frames;
        PcmarStatus found = find_sound(file, info, 0, frames, threshold, false, first);
        // The end of a looped sound is where the loop comes back from.
        if (found == PcmarStatus::ok && !looped && !loop_end)
            found = find_sound(file, info, first, frames, threshold, true, end);
        if (found != PcmarStatus::ok) return found;
        if (looped) first = std::min<std::uint64_t>(first, start);
        shaping.trimmed_start = first;
        shaping.trimmed_end = frames - end;
        info.data_offset += first * frame_bytes;
        info.data_size = (end - first) * frame_bytes;
        if (looped) loop_start = static_cast<std::int32_t>(start - first);
    }
    if (loop_end) shaping.loop_end = static_cast<std::uint32_t>(*loop_end - shaping.trimmed_start);
    return PcmarStatus::ok;
}

PcmarStatus frames_peak(SourceReader& file, const WaveInfo& info, double& peak) {
    const std::uint64_t frame_bytes = bytes_per_frame(info);
    const std::uint64_t frames = whole_frames(info);
    peak = 0;
    for (std::uint64_t at = 0; at < frames;) {
        std::uint64_t n = std::min(frames - at, walk_frames(frame_bytes));
        std::span<const std::uint8_t> bytes =
            file.bytes_from(info.data_offset + at * frame_bytes, static_cast<std::size_t>(n * frame_bytes));
        if (bytes.empty()) return PcmarStatus::unreadable;
        for (std::uint64_t i = 0; i < n; ++i)
            peak = std::max(peak, std::fabs(mixed_frame(bytes.data() + i * frame_bytes, info)));
        at += n;
    }
    return PcmarStatus::ok;
}

}  // namespace pcmar
