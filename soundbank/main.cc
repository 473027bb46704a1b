// soundbank: gathers the sequence tables and sample objects that notebake
// and pcmar wrote into one bank of sounds by ID, with a C header of the
// IDs, keeping the IDs of a lock file.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "output_file.h"
#include "platform.h"
#include "soundbank.h"
#include "source_file.h"

using namespace soundbank;

namespace {

// The head of an assembler file that holds what soundbank reads: the label
// and the lines that tell the kind, all before the samples or records.
constexpr std::size_t kHeadBytes = 64 << 10;

BankStatus read_head(const std::string& path, std::string& head) {
    SourceReader reader;
    if (reader.open(path, kHeadBytes) != LoadStatus::ok) return BankStatus::cannot_open;
    auto length = static_cast<std::size_t>(std::min<std::uint64_t>(reader.length(), kHeadBytes));
    head.assign(length, '\0');
    if (!reader.copy_bytes(0, length, reinterpret_cast<std::uint8_t*>(head.data()))) return BankStatus::cannot_open;
    return BankStatus::ok;
}

// What failed, and about what: the first failure ends the run.
struct Failure {
    BankStatus status = BankStatus::ok;
    std::string subject;
    std::string detail;
};

// Reads the inputs and the lock file and numbers the sounds; writes
// nothing.
Failure make_bank(std::span<const char* const> files, const BankOptions& options, std::vector<SoundObject>& sounds,
                  std::vector<std::string>& lock, std::vector<BankEntry>& entries) {
    for (const char* file : files) {
        SoundObject sound;
        sound.path = file;
        std::string head;
        BankStatus read = read_head(sound.path, head);
        if (read == BankStatus::ok) read = read_sound_object(head, sound);
        if (read != BankStatus::ok) return Failure{read, sound.path, sound.label};
        sounds.push_back(sound);
    }
    if (!options.lock.empty()) {
        SourceBuffer text;
        // A lock file not there yet is an empty one, written below.
        if (std::FILE* there = open_file(options.lock, "rb")) {
            std::fclose(there);
            if (load_source(options.lock, text) != LoadStatus::ok) return Failure{BankStatus::cannot_open, options.lock, ""};
        }
        std::string detail;
        std::string_view lines(reinterpret_cast<const char*>(text.bytes.get()), text.length);
        if (BankStatus read = read_lock(lines, lock, detail); read != BankStatus::ok)
            return Failure{read, options.lock, detail};
    }
    std::string detail;
    BankStatus numbered = number_sounds(sounds, lock, options.prefix, entries, detail);
    return Failure{numbered, "", detail};
}

// Writes the bank, its header and the lock file, each whole or not at all.
Failure write_outputs(const BankOptions& options, const std::string& symbol, const std::vector<SoundObject>& sounds,
                      const std::vector<std::string>& lock, const std::vector<BankEntry>& entries) {
    const std::string bank_path = options.common.output.empty() ? symbol + ".s" : options.common.output;
    OutputFile output;
    switch (open_output(bank_path, output)) {
        case OutputOpening::opened: break;
        case OutputOpening::cannot_create: return Failure{BankStatus::cannot_create, bank_path, ""};
        case OutputOpening::no_temporary: return Failure{BankStatus::write_failed, bank_path, ""};
    }
    TextSink out = output_sink(output);
    write_bank(out, symbol, entries, sounds);
    if (!close_output(output, out)) return Failure{BankStatus::write_failed, bank_path, ""};
    if (!options.common.header.empty()) {
        TextSink header = memory_sink();
        write_bank_header(header, symbol, options.prefix, entries, sounds);
        if (!write_text_file(options.common.header, sink_text(header)))
            return Failure{BankStatus::write_failed, options.common.header, ""};
    }
    // The lock file changes only when a sound is new, or takes new capitals.
    std::string new_lock = lock_text(entries);
    std::string old_lock;
    for (const std::string& name : lock) old_lock += name + "\n";
    if (!options.lock.empty() && new_lock != old_lock && !write_text_file(options.lock, new_lock))
        return Failure{BankStatus::write_failed, options.lock, ""};
    return Failure{};
}

}  // namespace

int main(int argc, char** argv) {
    use_binary_standard_streams();
    TextSink errors = file_sink(stderr, 0);
    const ProgramArguments arguments(argc, argv);
    const std::vector<const char*>& args = arguments.args;
    BankOptions options;
    std::string error;
    std::size_t first_file = parse_options(args, options, error);
    if (error.empty() && options.common.help) return print_soundbank_help() ? 0 : 1;
    if (error.empty() && options.common.version) return print_version("soundbank", SOUNDBANK_VERSION) ? 0 : 1;
    if (!error.empty()) {
        sink_printf(errors, "soundbank: %s\n", error.c_str());
        return 1;
    }
    if (first_file == args.size()) {
        sink_write(errors, kUsage);
        return 1;
    }
    const std::string symbol = options.common.symbol.empty() ? kDefaultSymbol : options.common.symbol;
    std::vector<SoundObject> sounds;
    std::vector<std::string> lock;
    std::vector<BankEntry> entries;
    Failure failure;
    try {
        failure = make_bank(std::span(args).subspan(first_file), options, sounds, lock, entries);
        if (failure.status == BankStatus::ok) failure = write_outputs(options, symbol, sounds, lock, entries);
    } catch (const std::bad_alloc&) {
        failure = Failure{BankStatus::out_of_memory, "", ""};
    }
    report_status(failure.status, failure.subject, failure.detail, errors);
    if (failure.status != BankStatus::ok) return 1;
    std::size_t kept = 0;
    for (const BankEntry& entry : entries) kept += entry.input ? 0 : 1;
    TextSink report = report_sink(options.common, 0);
    sink_printf(report, "%s: %llu sounds, %llu numbers kept for sounds that are gone\n", symbol.c_str(),
                static_cast<unsigned long long>(sounds.size()), static_cast<unsigned long long>(kept));
    sink_flush(report);
    return 0;
}
