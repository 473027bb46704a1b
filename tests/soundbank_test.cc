// soundbank: IDs that stay put with a lock file, names checked before
// anything is written, and a header and a table that build.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "soundbank.h"
#include "test_support.h"

namespace {

using test::quote;
using test::read_file;
using test::run;
using test::write_file;

// Each tool binary path is passed through quote before it goes into the command lines that run
// builds.
const std::string kNotebake = quote(NOTEBAKE_BINARY);
const std::string kPcmar = quote(PCMAR_BINARY);
const std::string kSoundbank = quote(SOUNDBANK_BINARY);

// A directory with the examples converted: theme.s (a sequence table),
// chime.s and a second sample, jump.s.
struct Sounds {
    test::TempDir dir;
    Sounds() {
        std::filesystem::copy_file(EXAMPLES_DIR "/theme.mid", dir.path / "theme.mid");
        std::filesystem::copy_file(EXAMPLES_DIR "/chime.wav", dir.path / "chime.wav");
        // jump.wav is a second copy of the same sound, so the bank holds two samples under
        // different names.
        std::filesystem::copy_file(EXAMPLES_DIR "/chime.wav", dir.path / "jump.wav");
        for (const char* command : {"theme.mid", "chime.wav", "jump.wav"}) {
            // Each tool writes its .s file next to its input; the tests below read theme.s,
            // chime.s and jump.s from the directory.
            std::string tool = std::string(command).ends_with(".mid") ? kNotebake : kPcmar;
            EXPECT_EQ(run(dir.path, tool + " --quiet " + command).status, 0) << command;
        }
    }
    // Runs soundbank inside the temporary directory, so relative names in args refer to the
    // converted files.
    test::RunResult bank(const std::string& args) { return run(dir.path, kSoundbank + " " + args); }
};

// The IDs of a header, in order, as "NAME = n" and "n: NAME, gone".
std::vector<std::string> ids_of(const std::string& text) {
    // The enum body runs from the line ending in "_id {" up to the closing "};"; every line
    // indented by four spaces is one entry.
    std::size_t start = text.find("_id {\n");
    const std::string header = text.substr(start, text.find("\n};", start) - start);
    std::vector<std::string> ids;
    // at is moved on by one after each entry, so the next search starts past the newline just
    // found.
    for (std::size_t at = 0; (at = header.find("\n    ", at)) != std::string::npos; ++at) {
        std::string line = header.substr(at + 5, header.find('\n', at + 1) - at - 5);
        if (line.starts_with("/* ")) line = line.substr(3, line.find(", gone") - 3) + ", gone";
        else line = line.substr(0, line.find(','));
        ids.push_back(line);
    }
    return ids;
}

TEST(Soundbank, ALockFileKeepsEveryIdAsSoundsComeAndGo) {
    Sounds s;
    auto bank = [&](const std::string& inputs) {
        auto r = s.bank("--quiet --lock=sounds.lock --header=sounds.h -o sounds.s " + inputs);
        EXPECT_EQ(r.status, 0) << r.err;
        return ids_of(read_file(s.dir.path / "sounds.h"));
    };
    // The first bank numbers by argument order, and writes the lock file.
    EXPECT_EQ(bank("theme.s chime.s"), (std::vector<std::string>{"SOUND_THEME = 0", "SOUND_CHIME = 1", "SOUND_COUNT = 2"}));
    // The lock file lists the labels in ID order, one per line.
    EXPECT_EQ(read_file(s.dir.path / "sounds.lock"), "theme\nchime\n");
    // A new sound, given first, comes last; the others keep their IDs.
    EXPECT_EQ(bank("jump.s theme.s chime.s"),
              (std::vector<std::string>{"SOUND_THEME = 0", "SOUND_CHIME = 1", "SOUND_JUMP = 2", "SOUND_COUNT = 3"}));
    EXPECT_EQ(read_file(s.dir.path / "sounds.lock"), "theme\nchime\njump\n");
    // A sound that is gone keeps its number, empty, and its name in a comment.
    EXPECT_EQ(bank("chime.s jump.s"),
              (std::vector<std::string>{"0: SOUND_THEME, gone", "SOUND_CHIME = 1", "SOUND_JUMP = 2", "SOUND_COUNT = 3"}));
    EXPECT_NE(read_file(s.dir.path / "sounds.s").find("\t.word\t0, 0\t@ 0: theme, gone; its number kept\n"),
              std::string::npos);
    EXPECT_EQ(read_file(s.dir.path / "sounds.lock"), "theme\nchime\njump\n");
    // Until its line leaves the lock file.
    write_file(s.dir.path / "sounds.lock", "# the IDs\nchime\r\n\njump\n");
    EXPECT_EQ(bank("chime.s jump.s"), (std::vector<std::string>{"SOUND_CHIME = 0", "SOUND_JUMP = 1", "SOUND_COUNT = 2"}));
    // The same inputs give the same bytes.
    std::string first = read_file(s.dir.path / "sounds.s") + read_file(s.dir.path / "sounds.h");
    bank("chime.s jump.s");
    EXPECT_EQ(read_file(s.dir.path / "sounds.s") + read_file(s.dir.path / "sounds.h"), first);
}

TEST(Soundbank, NamesAreCheckedBeforeAnythingIsWritten) {
    Sounds s;
    // song.s and THEME.s carry the label theme inside, whatever their file names.
    write_file(s.dir.path / "song.s", read_file(s.dir.path / "theme.s"));
    write_file(s.dir.path / "THEME.s", read_file(s.dir.path / "theme.s"));
    write_file(s.dir.path / "notes.txt", "\t.global\tnotes\nnothing of either tool\n");
    // A sample labelled count, whose ID name would be SOUND_COUNT, the name the bank gives its own
    // count.
    ASSERT_EQ(run(s.dir.path, kPcmar + " --quiet --symbol=count -o count.s chime.wav").status, 0);
    std::string dashed = read_file(s.dir.path / "theme.s");
    // Replaces every "theme", label included; the loop ends because "my-song" holds no "theme".
    for (std::size_t at; (at = dashed.find("theme")) != std::string::npos;) dashed.replace(at, 5, "my-song");
    write_file(s.dir.path / "dashed.s", dashed);
    write_file(s.dir.path / "twice.lock", "theme\nchime\ntheme\n");
    struct Case {
        std::string args;
        std::string err;
    };
    const Case cases[] = {
        {"theme.s song.s", "soundbank: theme.s and song.s (both SOUND_THEME) give one ID; give one of them another "
                           "label (--symbol=NAME)\n"},
        {"chime.s count.s", "soundbank: count.s (SOUND_COUNT is the bank's count) give one ID; give one of them "
                            "another label (--symbol=NAME)\n"},
        {"theme.s notes.txt", "soundbank: notes.txt is no sequence table of notebake nor sample object of pcmar\n"},
        {"dashed.s", "soundbank: the label \"my-song\" of dashed.s is no C identifier; convert it with --symbol=NAME\n"},
        {"gone.s", "soundbank: cannot read gone.s\n"},
        {"--lock=twice.lock theme.s", "soundbank: the lock file twice.lock names \"theme\" twice, or it is no C "
                                      "identifier\n"},
        {"--prefix=1_ theme.s", "soundbank: --prefix=1_ does not begin a C identifier\n"},
    };
    for (const Case& c : cases) {
        auto r = s.bank("--header=bank.h " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
        // Each refused run must leave neither sound_bank.s nor the requested header behind.
        EXPECT_FALSE(std::filesystem::exists(s.dir.path / "sound_bank.s")) << c.args;
        EXPECT_FALSE(std::filesystem::exists(s.dir.path / "bank.h")) << c.args;
    }
    // Capitals that differ give one ID too.
    auto r = s.bank("theme.s THEME.s");
    EXPECT_NE(r.err.find("(both SOUND_THEME)"), std::string::npos) << r.err;
    // With no input files, soundbank prints its usage line.
    EXPECT_EQ(s.bank("").err, "usage: soundbank [options] file.s ...\n");
}

TEST(Soundbank, TheHeaderCompilesAsCAndCxxAndTheBankLinks) {
    Sounds s;
    ASSERT_EQ(s.bank("--quiet --prefix=SFX_ --symbol=sfx --header=sfx.h -o sfx.s theme.s chime.s jump.s").status, 0);
    // Uses the enum type, the table, the names array, the count, each ID and SOUNDBANK_SAMPLE, so
    // a missing or misspelled name fails to compile.
    write_file(s.dir.path / "use.c",
               "#include \"sfx.h\"\n"
               "unsigned kind_of(enum sfx_id id) { return sfx[id].kind; }\n"
               "const char* name_of(int id) { return id < SFX_COUNT ? sfx_names[id] : 0; }\n"
               "int count(void) { return SFX_CHIME + SFX_JUMP + SFX_THEME == 3 && SOUNDBANK_SAMPLE == 2; }\n");
    std::filesystem::copy_file(s.dir.path / "use.c", s.dir.path / "use.cc");
    for (const char* compile : {"cc -std=c99", "c++ -std=c++11"}) {
        std::string file = std::string(compile).starts_with("cc") ? "use.c" : "use.cc";
        // -fsyntax-only with -Werror: any warning in the header fails the test, and no object file
        // is written.
        auto r = run(s.dir.path, std::string(compile) + " -Wall -Wextra -Wpedantic -Werror -fsyntax-only " + file);
        EXPECT_EQ(r.status, 0) << compile << ": " << r.err;
    }
    // Every object the bank names is the one of its file, and resolved.
    if (std::system("arm-none-eabi-as --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "arm-none-eabi-as is not installed";
    // Linking the bank with the three sound objects fails if the table refers to a label that none
    // of them defines.
    auto r = run(s.dir.path,
                 "for f in sfx theme chime jump; do arm-none-eabi-as -o $f.o $f.s || exit 1; done && "
                 "arm-none-eabi-ld --entry=0 -o bank.elf sfx.o theme.o chime.o jump.o && "
                 "arm-none-eabi-objdump -s -j .rodata bank.elf | head -n 4 && arm-none-eabi-nm bank.elf");
    ASSERT_EQ(r.status, 0) << r.err;
    // nm marks both the table and the names array R, read-only data.
    EXPECT_NE(r.out.find(" R sfx\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" R sfx_names\n"), std::string::npos) << r.out;
}

TEST(Soundbank, ReadsTheLabelAndTheKindOfEachToolsOutput) {
    using soundbank::BankStatus;
    using soundbank::SoundKind;
    soundbank::SoundObject sound;
    // In these inputs, the "SMF Format" comment line goes with a sequence, and the .type line with
    // .long data goes with a sample.
    EXPECT_EQ(soundbank::read_sound_object("\t.section\t.rodata\n\t.global\ttheme\n\t.align\t4\n\ntheme:\n\t@ theme.mid\n"
                                           "\t@ SMF Format : 1\n",
                                           sound),
              BankStatus::ok);
    EXPECT_EQ(sound.label, "theme");
    EXPECT_EQ(sound.kind, SoundKind::sequence);
    EXPECT_EQ(soundbank::read_sound_object("\t.section\t.rodata\n\t.align\t4\n\t.global\tchime\n\t.type\tchime, object\n\n"
                                           "chime:\n.long 5512\n",
                                           sound),
              BankStatus::ok);
    EXPECT_EQ(sound.kind, SoundKind::sample);
    // A global label with data but neither mark gives not_a_sound.
    EXPECT_EQ(soundbank::read_sound_object("\t.global\tx\n.long 1\n", sound), BankStatus::not_a_sound);
}

}  // namespace
