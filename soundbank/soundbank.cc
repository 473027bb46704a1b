/*
 * Reads the head of each notebake or pcmar assembler file for its label and kind, parses the
 * tool's own options, reads a lock file of names, and numbers the sounds so that the lock's names
 * keep their places and new inputs follow them. The numbered entries then feed three writers: the
 * assembler bank, the C header of IDs and the lock text. An entry holds an index into the sounds
 * vector, so the writers must be given the same sounds that number_sounds numbered. IDs are
 * compared after the prefix and capitals are applied, so labels that differ only in case give one
 * ID.
 */
#include "soundbank.h"

#include <algorithm>
#include <map>

#include "c_names.h"

namespace soundbank {

namespace {

// The rest of the line that starts with `head` in `text`, if one does.
std::optional<std::string_view> line_after(std::string_view text, std::string_view head) {
    // Scans from the start, so the first matching line wins; empty text or no match gives nullopt,
    // and a last line without a newline still counts.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.starts_with(head)) return line.substr(head.size());
        // After the last line, end + 1 can pass text.size(), which ends the loop.
        at = end + 1;
    }
    return std::nullopt;
}

const char* kind_name(SoundKind kind) { return kind == SoundKind::sequence ? "sequence" : "sample"; }

// The ids start at kFirstToolOption; parse_options matches the tool options it is given against
// them.
enum BankOptionId { kPrefix = kFirstToolOption, kLock };

constexpr OptionSpec kBankOptions[] = {
    {"--prefix", OptionForm::with_value, kPrefix},
    {"--lock", OptionForm::with_value, kLock},
};

constexpr OptionHelp kBankHelp[] = {
    {"--prefix=NAME", "put NAME before each ID (default SOUND_): SOUND_THEME"},
    {"--lock=FILE", "keep the IDs of FILE (one name a line), add new sounds at its end and write it back"},
    {"-o FILE, --output=FILE", "write the bank to FILE (default: the symbol's name and .s)"},
    {"--symbol=NAME", "call the bank's table NAME (default sound_bank), its names NAME_names"},
    {"--header=FILE", "also write a C header of the IDs and the tables"},
};

}  // namespace

// The label comes from the first "\t.global\t" line. The sequence test runs first, so a head with
// the SMF Format comment is a sequence even if it also has the type line. A sample needs both the
// ".type LABEL, object" line for this exact label and some line starting with ".long ". The label
// is checked last, so bad_label is returned only for a head of a known kind.
BankStatus read_sound_object(std::string_view text, SoundObject& sound) {
    std::optional<std::string_view> label = line_after(text, "\t.global\t");
    if (!label) return BankStatus::not_a_sound;
    sound.label = std::string(*label);
    const std::string type = "\t.type\t" + sound.label + ", object";
    if (line_after(text, "\t@ SMF Format : ")) {
        sound.kind = SoundKind::sequence;
    } else if (line_after(text, type) && line_after(text, ".long ")) {
        sound.kind = SoundKind::sample;
    } else {
        return BankStatus::not_a_sound;
    }
    return is_c_identifier(sound.label) ? BankStatus::ok : BankStatus::bad_label;
}

// Each check below runs only while error is still empty, so the first problem found is the one
// reported. An empty prefix is let through, and IDs are then the bare names in capitals.
std::size_t parse_options(std::span<const char* const> args, BankOptions& options, std::string& error) {
    CommandLine line = read_command_line(args, kBankOptions);
    options.common = line.common;
    error = line.error;
    for (const GivenOption& option : line.tool_options) {
        if (option.id == kPrefix) options.prefix = option.value;
        if (option.id == kLock) options.lock = option.value;
    }
    if (error.empty() && !options.prefix.empty() && !is_c_identifier(options.prefix))
        error = "--prefix=" + comment_text(options.prefix) + " does not begin a C identifier";
    if (error.empty() && !options.common.symbol.empty() && !is_c_identifier(options.common.symbol))
        error = "--symbol=" + comment_text(options.common.symbol) + " is not a symbol: use letters, digits and _, not a digit first";
    return line.first_file;
}

bool print_soundbank_help() {
    return print_help("soundbank", "usage: soundbank [options] file.s ...",
                      "Gathers the sequence tables and sample objects that notebake and pcmar wrote\n"
                      "into one bank: a table of them by ID, and a C header of the IDs.",
                      kBankHelp, false);
}

// Each line loses its trailing CR, spaces and tabs and its leading spaces and tabs, so a file with
// CRLF endings reads the same as one with LF endings.
BankStatus read_lock(std::string_view text, std::vector<std::string>& names, std::string& detail) {
    names.clear();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        // detail is set before the check so that a failure names the offending line; it is cleared
        // when every line passes.
        detail = comment_text(line);
        // Names are compared exactly, so "Theme" and "THEME" both pass here. Both give one ID, so
        // in number_sounds only the first matches the sound, and the second keeps an empty number.
        if (!is_c_identifier(line) || std::find(names.begin(), names.end(), line) != names.end())
            return BankStatus::bad_lock;
        names.emplace_back(line);
    }
    detail.clear();
    return BankStatus::ok;
}

std::string sound_id(const std::string& prefix, const std::string& name) { return prefix + upper_case(name); }

// Example: lock [a, b] and inputs labelled b, c give a (empty, 0), b (input 0, 1), then c (input
// 1, 2). In the header these become SOUND_B = 1 and SOUND_C = 2, with 0 left as a comment.
BankStatus number_sounds(const std::vector<SoundObject>& sounds, const std::vector<std::string>& lock,
                         const std::string& prefix, std::vector<BankEntry>& entries, std::string& detail) {
    // Each ID once: among the inputs, and against the count.
    std::map<std::string, std::size_t> by_id;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        std::string id = sound_id(prefix, sounds[i].label);
        // A label such as "count" in any capitals would give the same name as the COUNT enumerator
        // that write_bank_header adds, so it is refused.
        if (id == prefix + "COUNT") {
            detail = sounds[i].path + " (" + id + " is the bank's count)";
            return BankStatus::same_id;
        }
        auto [found, added] = by_id.emplace(id, i);
        if (!added) {
            detail = sounds[found->second].path + " and " + sounds[i].path + " (both " + id + ")";
            return BankStatus::same_id;
        }
    }
    entries.clear();
    // This stops two lock names that give one ID from both taking the same sound; only the first
    // gets it.
    std::vector<bool> placed(sounds.size(), false);
    for (const std::string& name : lock) {
        auto found = by_id.find(sound_id(prefix, name));
        BankEntry entry{name, std::nullopt};
        // A lock name matches the sound of its ID (the same name, or the
        // same in other capitals, which the lock then takes).
        if (found != by_id.end() && !placed[found->second]) {
            // The entry takes the input's label rather than the lock's spelling, so lock_text
            // writes the sound's current capitals back.
            entry = BankEntry{sounds[found->second].label, found->second};
            placed[found->second] = true;
        }
        entries.push_back(entry);
    }
    for (std::size_t i = 0; i < sounds.size(); ++i)
        if (!placed[i]) entries.push_back(BankEntry{sounds[i].label, i});
    return BankStatus::ok;
}

// Each table row is two words: the object's address and its kind, 1 for a sequence and 2 for a
// sample. A row for a gone sound is 0, 0, which matches SOUNDBANK_NONE in the header. The row
// index is the ID.
void write_bank(TextSink& out, const std::string& symbol, const std::vector<BankEntry>& entries,
                const std::vector<SoundObject>& sounds) {
    sink_write(out, "\t.section\t.rodata\n\t.align\t2\n");
    sink_write(out, "\t.global\t" + symbol + "\n\t.type\t" + symbol + ", object\n\n" + symbol + ":\n");
    for (std::size_t id = 0; id < entries.size(); ++id) {
        const BankEntry& entry = entries[id];
        if (entry.input) {
            const SoundObject& sound = sounds[*entry.input];
            sink_write(out, "\t.word\t" + sound.label + ", " + (sound.kind == SoundKind::sequence ? "1" : "2") +
                                "\t@ " + std::to_string(id) + ": " + entry.name + ", " + kind_name(sound.kind) + "\n");
        } else {
            sink_write(out, "\t.word\t0, 0\t@ " + std::to_string(id) + ": " + entry.name + ", gone; its number kept\n");
        }
    }
    // The names table holds a word for each ID pointing at a local label, and the strings follow
    // the table. The names come from read_lock and read_sound_object, which both accept only C
    // identifiers, so they go into .asciz without escaping.
    sink_write(out, "\n\t.global\t" + symbol + "_names\n\t.type\t" + symbol + "_names, object\n\n" + symbol + "_names:\n");
    for (std::size_t id = 0; id < entries.size(); ++id)
        sink_write(out, "\t.word\t.L" + symbol + "_name" + std::to_string(id) + "\n");
    for (std::size_t id = 0; id < entries.size(); ++id)
        sink_write(out, ".L" + symbol + "_name" + std::to_string(id) + ":\n\t.asciz\t\"" + entries[id].name + "\"\n");
}

void write_bank_header(TextSink& out, const std::string& symbol, const std::string& prefix,
                       const std::vector<BankEntry>& entries, const std::vector<SoundObject>& sounds) {
    std::string declarations = "/* The sounds by ID: " + symbol + "[ID] is the object, " + symbol +
                               "_names[ID] its name. */\nenum " + symbol + "_id {\n";
    // A gone entry becomes only a comment, so its number stays unused; the next enumerator's
    // explicit value skips over it.
    for (std::size_t id = 0; id < entries.size(); ++id) {
        const BankEntry& entry = entries[id];
        std::string number = std::to_string(id);
        if (entry.input)
            declarations += "    " + sound_id(prefix, entry.name) + " = " + number + ",  /* " +
                            kind_name(sounds[*entry.input].kind) + " */\n";
        else
            declarations += "    /* " + number + ": " + sound_id(prefix, entry.name) +
                            ", gone: its number is kept until its line leaves the lock file */\n";
    }
    // COUNT is entries.size(), which counts the kept numbers of gone sounds too, so it matches the
    // length of both tables.
    declarations += "    " + prefix + "COUNT = " + std::to_string(entries.size()) + "\n};\n\n";
    // The SOUNDBANK_ENTRY_DEFINED guard lets the headers of several banks be included in one
    // translation unit without defining the struct twice.
    declarations +=
        "#ifndef SOUNDBANK_ENTRY_DEFINED\n#define SOUNDBANK_ENTRY_DEFINED\n"
        "/* What a number holds: a notebake sequence table, a pcmar sample object,\n"
        "   or nothing (a sound that is gone, whose number is kept). */\n"
        "enum soundbank_kind { SOUNDBANK_NONE = 0, SOUNDBANK_SEQUENCE = 1, SOUNDBANK_SAMPLE = 2 };\n"
        "/* One entry of a bank, as the target (32-bit pointers) lays it out. */\n"
        "typedef struct soundbank_entry {\n"
        "    const void* object;  /* NULL for a number kept for a sound that is gone */\n"
        "    uint32_t kind;       /* an enum soundbank_kind */\n"
        "} soundbank_entry;\n#endif\n\n"
        "extern const soundbank_entry " + symbol + "[" + prefix + "COUNT];\n"
        "extern const char* const " + symbol + "_names[" + prefix + "COUNT];\n\n";
    sink_write(out, c_header_text(include_guard("SOUNDBANK_", symbol),
                                  "The sound bank " + symbol + " of " + std::to_string(sounds.size()) +
                                      " sounds, made by soundbank.",
                                  declarations));
}

// Every entry is written in number order, gone ones included, so their numbers survive the next
// run. main compares this text with the old lock and writes the file only when they differ.
std::string lock_text(const std::vector<BankEntry>& entries) {
    std::string text;
    for (const BankEntry& entry : entries) text += entry.name + "\n";
    return text;
}

// For same_id, main passes an empty subject, so only detail, which holds both file names, is
// printed. For bad_label, detail holds the label and subject the path.
void report_status(BankStatus status, const std::string& subject, const std::string& detail, TextSink& errors) {
    switch (status) {
        case BankStatus::ok: break;
        case BankStatus::cannot_open: sink_printf(errors, "soundbank: cannot read %s\n", subject.c_str()); break;
        case BankStatus::not_a_sound:
            sink_printf(errors, "soundbank: %s is no sequence table of notebake nor sample object of pcmar\n",
                        subject.c_str());
            break;
        case BankStatus::bad_label:
            sink_printf(errors, "soundbank: the label \"%s\" of %s is no C identifier; convert it with --symbol=NAME\n",
                        detail.c_str(), subject.c_str());
            break;
        case BankStatus::same_id:
            sink_printf(errors, "soundbank: %s give one ID; give one of them another label (--symbol=NAME)\n",
                        detail.c_str());
            break;
        case BankStatus::bad_lock:
            sink_printf(errors, "soundbank: the lock file %s names \"%s\" twice, or it is no C identifier\n",
                        subject.c_str(), detail.c_str());
            break;
        case BankStatus::out_of_memory: sink_write(errors, "soundbank: not enough memory\n"); break;
        case BankStatus::cannot_create: sink_printf(errors, "soundbank: cannot create %s\n", subject.c_str()); break;
        case BankStatus::write_failed: sink_printf(errors, "soundbank: cannot write %s\n", subject.c_str()); break;
    }
}

}  // namespace soundbank
