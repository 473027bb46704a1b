// Drives one whole notebake conversion (reader, recording rules, time
// order, writer) over the fuzzer's bytes and checks what must always hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "list_conversion.h"
#include "notebake.h"

using namespace notebake;

namespace {

constexpr std::string_view kEndRecord = "\t.byte\t0xff, 0xff, 0xff, 0xff\n";

void require(bool condition) {
    if (!condition) std::abort();
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::size_t count_lines(std::string_view text) {
    std::size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// The statuses a conversion from memory can end with, apart from ok.
bool known_failure(NotebakeStatus status) {
    switch (status) {
        case NotebakeStatus::header_illegal:
        case NotebakeStatus::header_length_illegal:
        case NotebakeStatus::header_truncated:
        case NotebakeStatus::track_illegal:
        case NotebakeStatus::track_truncated:
        case NotebakeStatus::running_status_illegal: return true;
        default: return false;
    }
}

struct Result {
    NotebakeStatus status;
    TextSink out = memory_sink(), report = memory_sink();
};

bool same(const Result& a, const Result& b) {
    return a.status == b.status && sink_text(a.out) == sink_text(b.out) && sink_text(a.report) == sink_text(b.report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SourceBuffer source;
    if (make_source(std::string_view(reinterpret_cast<const char*>(data), size), source) != LoadStatus::ok) return 0;
    NotebakeOptions lenient_reading;
    lenient_reading.common.reading = Reading::lenient;
    NotebakeOptions exact_timing;
    exact_timing.timing = Timing::exact;
    // Measured (for --report and --warn): the same text.
    NotebakeOptions measured_table;
    measured_table.common.warn = true;
    NotebakeOptions measured_exact = exact_timing;
    measured_exact.common.warn = true;
    Result result;
    {
        SourceReader in_memory(view_of(source));
        result.status = convert_sequence(in_memory, result.out, result.report).status;
    }

    // The same bytes read as a file through a small window must convert to
    // the same text.
    std::string copy(reinterpret_cast<const char*>(data), size);
    if (std::FILE* file = size != 0 ? fmemopen(copy.data(), copy.size(), "rb") : nullptr) {
        SourceReader streamed;
        require(streamed.attach(file, 1 + data[size - 1] % 32) == LoadStatus::ok);
        Result again;
        again.status = convert_sequence(streamed, again.out, again.report).status;
        require(same(again, result));
    }

    // Holding every record and putting the list in order gives the same
    // text as merging the runs while they are decoded again.
    {
        SourceReader in_memory(view_of(source));
        Result listed;
        listed.status = test::convert_holding_every_record(in_memory, listed.out, listed.report);
        require(same(listed, result));
    }

    // Lenient reading converts every file that converts without it to the
    // same text, and reads the same through a small window as from memory.
    {
        SourceReader in_memory(view_of(source));
        Result lenient;
        lenient.status = convert_sequence(in_memory, lenient.out, lenient.report, lenient_reading).status;
        if (result.status == NotebakeStatus::ok) require(same(lenient, result));
        require(lenient.status == NotebakeStatus::ok || known_failure(lenient.status));
        if (std::FILE* file = size != 0 ? fmemopen(copy.data(), copy.size(), "rb") : nullptr) {
            SourceReader streamed;
            require(streamed.attach(file, 1 + data[0] % 32) == LoadStatus::ok);
            Result again;
            again.status = convert_sequence(streamed, again.out, again.report, lenient_reading).status;
            require(same(again, lenient));
        }
    }

    // Exact timing fails where the table's timing does, and otherwise writes
    // as many event records, ending with the one end record.
    {
        SourceReader in_memory(view_of(source));
        Result exact;
        exact.status = convert_sequence(in_memory, exact.out, exact.report, exact_timing).status;
        require(exact.status == result.status);
        if (exact.status == NotebakeStatus::ok) {
            // Lines of records other than waits and the end.
            auto event_lines = [](std::string_view text) {
                constexpr std::string_view kRecord = "\t.byte\t", kWaitOrEnd = "\t.byte\t0xff";
                std::size_t n = 0;
                for (std::size_t at = 0; (at = text.find(kRecord, at)) != std::string_view::npos; ++at)
                    n += text.compare(at, kWaitOrEnd.size(), kWaitOrEnd) != 0;
                return n;
            };
            std::string_view exact_out = sink_text(exact.out);
            require(ends_with(exact_out, kEndRecord) && exact_out.find(kEndRecord) == exact_out.size() - kEndRecord.size());
            require(event_lines(exact_out) == event_lines(sink_text(result.out)));
        }

        // Measuring changes nothing of the text, with either timing; the
        // table holds the records and clocks the measures counted.
        for (const NotebakeOptions* options : {&measured_table, &measured_exact}) {
            SourceReader reader(view_of(source));
            Result measured;
            SequenceResult sequence = convert_sequence(reader, measured.out, measured.report, *options);
            measured.status = sequence.status;
            require(same(measured, options == &measured_table ? result : exact));
            if (sequence.status != NotebakeStatus::ok) continue;
            std::string_view text = sink_text(measured.out);
            std::size_t lines = 0;
            for (std::size_t at = 0; (at = text.find("\t.byte\t", at)) != std::string_view::npos; ++at) ++lines;
            require(sequence.measures->records == lines);
            require(sequence.measures->silent_places.size() == sequence.measures->silent_notes);
        }
    }

    std::string_view out = sink_text(result.out), report = sink_text(result.report);
    // The header lines come first whenever the header was whole.
    bool header_written = out.rfind("\t@ SMF Format : ", 0) == 0;
    if (result.status == NotebakeStatus::ok) {
        require(header_written);
        require(ends_with(out, kEndRecord));
        // Only the end record is all 0xff; every line is one record.
        require(out.find(kEndRecord) == out.size() - kEndRecord.size());
        require(count_lines(report) == 16);
        require(report.rfind("[channel:01 , max:", 0) == 0);
    } else {
        require(known_failure(result.status));
        require(report.empty());
        require(!ends_with(out, kEndRecord));
        bool header_failure = result.status == NotebakeStatus::header_illegal ||
                              result.status == NotebakeStatus::header_length_illegal ||
                              result.status == NotebakeStatus::header_truncated;
        require(header_written != header_failure);
        require(!header_written || count_lines(out) == 3);
    }
    return 0;
}
