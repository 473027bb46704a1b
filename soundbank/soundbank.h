// A sound bank: every sequence table and sample object of a program under
// one number, from the assembler files notebake and pcmar wrote. A lock
// file keeps the numbers where they were as sounds come and go.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "text_sink.h"

namespace soundbank {

enum class [[nodiscard]] BankStatus {
    ok,
    cannot_open,     // an input or the lock file cannot be read
    not_a_sound,     // an input is no notebake or pcmar output
    bad_label,       // a label is no C identifier
    same_id,         // two sounds, or a sound and the count, give one ID
    bad_lock,        // the lock file names a sound twice, or a name that is no C identifier
    out_of_memory,
    cannot_create,   // an output cannot be created
    write_failed,    // an output could not be written whole
};

enum class SoundKind { sequence, sample };

// One input: where it came from, its label and what it holds.
struct SoundObject {
    std::string path;
    std::string label;
    SoundKind kind = SoundKind::sequence;
};

// Finds the label and the kind of the object in `text`, the head of an
// assembler file: a notebake output (its header comment "SMF Format") or a
// pcmar output (a ".type" object with its four-value header).
[[nodiscard]] BankStatus read_sound_object(std::string_view text, SoundObject& sound);

// One number of the bank: the sound's name (its label) and the input that
// has it, or none when the sound is gone and its number kept.
struct BankEntry {
    std::string name;
    std::optional<std::size_t> input;
};

// What the options ask for.
struct BankOptions {
    CommonOptions common;
    std::string prefix = "SOUND_";  // --prefix
    std::string lock;               // --lock
};

inline constexpr const char* kDefaultSymbol = "sound_bank";

// Reads the options before the first file; its index in `args`, or
// args.size(); `error` says why they cannot be used, when they cannot.
std::size_t parse_options(std::span<const char* const> args, BankOptions& options, std::string& error);

bool print_soundbank_help();

inline constexpr const char* kUsage = "usage: soundbank [options] file.s ...\n";

// The names of a lock file's text, one a line in number order (blank lines
// and lines starting with "#" skipped); bad_lock when one is named twice or
// is no C identifier, naming it in `detail`.
[[nodiscard]] BankStatus read_lock(std::string_view text, std::vector<std::string>& names, std::string& detail);

// The bank's numbers: those of the lock's names first, in its order (a
// name no input has keeps its number, empty), then the other inputs in
// argument order. same_id when two inputs have one name (or one that gives
// `prefix`COUNT), naming the files in `detail`.
[[nodiscard]] BankStatus number_sounds(const std::vector<SoundObject>& sounds, const std::vector<std::string>& lock,
                                       const std::string& prefix, std::vector<BankEntry>& entries,
                                       std::string& detail);

// The ID of a sound: `prefix` and its name in capitals.
std::string sound_id(const std::string& prefix, const std::string& name);

// The assembler text of the bank `symbol`: the table of objects and kinds
// by number, and `symbol`_names, the table of names.
void write_bank(TextSink& out, const std::string& symbol, const std::vector<BankEntry>& entries,
                const std::vector<SoundObject>& sounds);

// The C header of the bank: the IDs, the count, the tables' declarations.
void write_bank_header(TextSink& out, const std::string& symbol, const std::string& prefix,
                       const std::vector<BankEntry>& entries, const std::vector<SoundObject>& sounds);

// The lock file's text for `entries`.
std::string lock_text(const std::vector<BankEntry>& entries);

// Writes the message of `status`; `subject` is the file or name it is
// about, `detail` what more the status carries.
void report_status(BankStatus status, const std::string& subject, const std::string& detail, TextSink& errors);

}  // namespace soundbank
