// How both tools replace their output file, run as a user would run them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "notebake_support.h"

using namespace notebake;

namespace {

using test::bytes;
using test::Bytes;
using test::quote;
using test::run;
using test::smf;
using test::track;

const std::string kNotebake = quote(NOTEBAKE_BINARY);
const std::string kPcmar = quote(PCMAR_BINARY);

// An 8-bit mono file of `frames` frames.
Bytes ramp(std::uint32_t rate, int frames) {
    Bytes data;
    for (int i = 0; i < frames; ++i) data.push_back(static_cast<char>(i + 128));
    return test::wav(rate, 8, 1, data);
}

const Bytes kBadMidi = test::smf_header(0, 2, 96) + track("");

struct ReplaceCase {
    const char* name;
    std::string command;  // the tool and its options
    const char* input;
    Bytes content;
    int status;
    // What the output must hold; empty: what converting into no old file gives.
    std::string output;
};

TEST(OutputFile, ReplacesAnEarlierOutputOfAnyLength) {
    const ReplaceCase cases[] = {
        {"a MIDI file", kNotebake, "song.mid", smf(96, {track(bytes({0x00, 0xC0, 5}))}), 0, ""},
        {"a WAV file", kPcmar, "ramp.wav", ramp(22050, 100), 0, ""},
        // After a failure only what was written before it remains.
        {"a MIDI file that fails", kNotebake, "bad.mid", kBadMidi, 1,
         "\t.section\t.rodata\n\t.global\tbad\n\t.align\t4\n\nbad:\n\t@ bad.mid\n" + test::header_lines(0, 2, 96)},
    };
    for (const ReplaceCase& c : cases) {
        test::TempDir dir;
        test::write_file(dir.path / c.input, c.content);
        const std::string command = c.command + " " + c.input;
        const std::filesystem::path output = dir.path / derive_output_names(c.input).output_path;
        ASSERT_EQ(run(dir.path, command).status, c.status) << c.name;
        const std::string fresh = test::read_file(output);
        if (!c.output.empty()) {
            EXPECT_EQ(fresh, c.output) << c.name;
        }
        // Whatever the old file held, nothing of it is left after the new
        // text: also when it is the same text, longer, shorter, or the same
        // up to a byte in the middle.
        std::string changed = fresh;
        changed[changed.size() / 2] ^= 1;
        const std::string olds[] = {"", "x", std::string(fresh.size() * 3 + 5000, 'z'), fresh, fresh + "tail",
                                    fresh.substr(0, fresh.size() - 1), changed};
        for (const std::string& old : olds) {
            test::write_file(output, old);
            // Made an hour ago: a new output, or the same one, is newer.
            auto before = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
            std::filesystem::last_write_time(output, before);
            EXPECT_EQ(run(dir.path, command).status, c.status) << c.name;
            EXPECT_EQ(test::read_file(output), fresh) << c.name << ", old output of " << old.size() << " bytes";
            EXPECT_GT(std::filesystem::last_write_time(output), before) << c.name;
        }
        // No file is left beside the output.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) files += entry.is_regular_file();
        EXPECT_EQ(files, 2u) << c.name;
    }
}

struct OwnOutputCase {
    const char* name;
    std::string command;
    const char* input;  // converted once under this name, then as "<stem>.s"
    Bytes content;
    // The comment that names the argument as typed, in both runs; empty
    // when the output names no argument.
    std::string typed_as_output, typed_as_input;
};

Bytes long_midi() {
    Bytes events;
    for (int i = 0; i < 400000; ++i) events += bytes({0x01, 0xC0 | (i & 0x0F), i & 0x7F});
    return smf(96, {track(events)});
}

TEST(OutputFile, AnInputThatIsItsOwnOutputIsConvertedWhole) {
    // Larger than the readers' windows, so that they are read after the
    // output has been created.
    const OwnOutputCase cases[] = {
        {"a MIDI file", kNotebake, "long.mid", long_midi(), "\t@ long.s\n", "\t@ long.mid\n"},
        {"a WAV file", kPcmar + " -f0", "tone.wav", ramp(32000, 3 << 19), "", ""},
    };
    for (const OwnOutputCase& c : cases) {
        test::TempDir dir;
        const std::string own = derive_output_names(c.input).output_path;
        test::write_file(dir.path / c.input, c.content);
        ASSERT_EQ(run(dir.path, c.command + " " + c.input).status, 0) << c.name;
        const std::string expected = test::read_file(dir.path / own);

        test::write_file(dir.path / own, c.content);
        auto r = run(dir.path, c.command + " " + own);
        ASSERT_EQ(r.status, 0) << c.name << r.err;
        std::string actual = test::read_file(dir.path / own);
        if (!c.typed_as_output.empty()) {
            std::size_t at = actual.find(c.typed_as_output);
            ASSERT_NE(at, std::string::npos) << c.name;
            actual.replace(at, c.typed_as_output.size(), c.typed_as_input);
        }
        EXPECT_TRUE(actual == expected) << c.name << ": outputs differ";
    }
}

}  // namespace

namespace {

Bytes big_midi() {
    Bytes events;
    for (int i = 0; i < 100000; ++i) events += bytes({0x01, 0x90 | (i & 0x0F), i & 0x7F, 100});
    return smf(96, {track(events)});
}

struct KillCase {
    const char* name;
    std::string tool;
    const char* input;
    Bytes content;
};

TEST(OutputFile, AConversionKilledMidWriteLeavesTheOldOutputWhole) {
    const KillCase cases[] = {
        {"notebake", kNotebake, "big.mid", big_midi()},
        {"pcmar", kPcmar, "big.wav", ramp(22050, 1 << 20)},
    };
    for (const KillCase& c : cases) {
        test::TempDir dir;
        test::write_file(dir.path / c.input, c.content);
        const std::filesystem::path output = dir.path / derive_output_names(c.input).output_path;
        const std::string old = "old output, whole\n";
        test::write_file(output, old);
        // The system stops the tool with SIGXFSZ once it has written 64 KiB
        // of its output: a kill in the middle of the write, every time.
        auto r = run(dir.path, "ulimit -f 64; exec " + c.tool + " " + c.input);
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_EQ(test::read_file(output), old) << c.name;
        // Never a new file of the output's name either.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path))
            EXPECT_TRUE(entry.path() == output || entry.path().filename() == c.input ||
                        entry.path().filename().string().starts_with("."))
                << entry.path();
    }
}

TEST(OutputFile, WritesThroughASymbolicLink) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path / "elsewhere");
    test::write_file(dir.path / "song.mid", smf(96, {track(bytes({0x00, 0xC0, 5}))}));
    test::write_file(dir.path / "elsewhere/real.s", "old");
    std::filesystem::create_symlink("elsewhere/real.s", dir.path / "song.s");
    ASSERT_EQ(run(dir.path, kNotebake + " song.mid").status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "song.s"));
    EXPECT_NE(test::read_file(dir.path / "elsewhere/real.s").find("\t.global\tsong\n"), std::string::npos);
}

TEST(OutputFile, KeepsThePermissionsOfTheOutputItReplaces) {
    test::TempDir dir;
    test::write_file(dir.path / "ramp.wav", ramp(22050, 10));
    test::write_file(dir.path / "ramp.s", "old");
    namespace fs = std::filesystem;
    fs::permissions(dir.path / "ramp.s", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(run(dir.path, kPcmar + " ramp.wav").status, 0);
    EXPECT_EQ(fs::status(dir.path / "ramp.s").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(OutputFile, WritesInPlaceWhereTheDirectoryTakesNoNewFile) {
    // A directory the tool may not add to, holding an output it may write.
    // Root may add to any directory, so root runs the tool as nobody.
    namespace fs = std::filesystem;
    std::string as_user;
    if (geteuid() == 0) {
        if (!test::have_tool("setpriv")) GTEST_SKIP() << "running as root, and no setpriv to run as another user";
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    test::TempDir dir;
    fs::permissions(dir.path, fs::perms::all);
    if (run(dir.path, as_user + kNotebake + " --version").status != 0)
        GTEST_SKIP() << "the tool cannot be run as another user from where it was built";
    fs::create_directories(dir.path / "locked");
    test::write_file(dir.path / "song.mid", smf(96, {track(bytes({0x00, 0xC0, 5}))}));
    test::write_file(dir.path / "locked/song.s", std::string(10000, 'z'));
    fs::permissions(dir.path / "locked/song.s", fs::perms::all);
    fs::permissions(dir.path / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(dir.path / "song.mid", fs::perms::all);
    struct stat before {};
    ASSERT_EQ(stat((dir.path / "locked/song.s").c_str(), &before), 0);
    auto r = run(dir.path, as_user + kNotebake + " -o locked/song.s song.mid");
    ASSERT_EQ(r.status, 0) << r.err;
    // The same file, written over: no new one was put in its place.
    struct stat after {};
    ASSERT_EQ(stat((dir.path / "locked/song.s").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    std::string text = test::read_file(dir.path / "locked/song.s");
    EXPECT_TRUE(text.starts_with("\t.section\t.rodata\n") && text.ends_with("\t.byte\t0xff, 0xff, 0xff, 0xff\n"))
        << text.size() << " bytes";
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path / "locked")) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

struct OptionCase {
    const char* name;
    std::string command;  // run in a directory with song.mid, 01-intro.mid and tone.wav
    int status;
    const char* out;            // standard output; nullptr: the tool's usual report
    const char* err;
    const char* output;         // a file that must exist afterwards, or nullptr
    const char* label;          // the label it must define, or nullptr
    const char* absent;         // a file that must not exist afterwards, or nullptr
};

TEST(NewOptions, ChooseTheOutputTheLabelAndTheHeader) {
    const OptionCase cases[] = {
        {"notebake -o", kNotebake + " -o out/seq.s song.mid", 0, nullptr, "", "out/seq.s", "song", "song.s"},
        {"notebake --output=", kNotebake + " --output=out/seq.s song.mid", 0, nullptr, "", "out/seq.s", "song", "song.s"},
        {"notebake -o with two inputs", kNotebake + " -o out/seq.s song.mid song.mid", 1, "",
         "notebake: -o, --symbol and --header need exactly one input file\n", nullptr, nullptr, "out/seq.s"},
        {"notebake --symbol", kNotebake + " --symbol=intro 01-intro.mid", 0, nullptr, "", "01-intro.s", "intro", nullptr},
        {"notebake --symbol not a C identifier", kNotebake + " --symbol=0intro 01-intro.mid", 1, "",
         "notebake: --symbol=0intro is not a symbol: use letters, digits and _, not a digit first\n", nullptr, nullptr,
         "01-intro.s"},
        {"notebake --header of a label that is no C identifier", kNotebake + " --header=out/x.h 01-intro.mid", 1, "",
         "notebake: the label \"01-intro\" is no C identifier for --header; name one with --symbol=NAME\n", nullptr,
         nullptr, "01-intro.s"},
        {"notebake --header", kNotebake + " --header=out/song.h song.mid", 0, nullptr, "", "out/song.h", nullptr, nullptr},
        {"notebake --quiet", kNotebake + " --quiet song.mid song.mid", 0, "", "", "song.s", "song", nullptr},
        {"notebake --version", kNotebake + " --version", 0, "notebake " NOTEBAKE_PCMAR_VERSION "\n", "", nullptr,
         nullptr, nullptr},
        {"pcmar -o", kPcmar + " -f0 -o out/t.s tone.wav", 0, nullptr, "", "out/t.s", "tone", "tone.s"},
        {"pcmar --symbol and --header", kPcmar + " --symbol=tone_a --header=out/t.h tone.wav", 0, nullptr, "",
         "tone.s", "tone_a", nullptr},
        {"pcmar --symbol not a C identifier", kPcmar + " --symbol=a-b tone.wav", 1, "",
         "pcmar: --symbol=a-b is not a symbol: use letters, digits and _, not a digit first\n", nullptr, nullptr,
         "tone.s"},
        {"pcmar --quiet", kPcmar + " --quiet tone.wav", 0, "", "", "tone.s", "tone", nullptr},
        {"pcmar --version", kPcmar + " --version", 0, "pcmar " NOTEBAKE_PCMAR_VERSION "\n", "", nullptr, nullptr,
         nullptr},
        {"pcmar -o without its value", kPcmar + " tone.wav -o", 0, nullptr, "", "tone.s", "tone", nullptr},
        {"pcmar -o as the last option", kPcmar + " -o", 1, "", "pcmar: option -o needs a value\n", nullptr, nullptr,
         nullptr},
        {"a header is written only for a whole conversion", kNotebake + " --header=out/bad.h bad.mid", 1, "",
         "\nTrackChunk Illegal, abort...\n", "bad.s", nullptr, "out/bad.h"},
    };
    for (const OptionCase& c : cases) {
        test::TempDir dir;
        std::filesystem::create_directories(dir.path / "out");
        test::write_file(dir.path / "song.mid", smf(96, {track(bytes({0x00, 0xC0, 5}))}));
        test::write_file(dir.path / "01-intro.mid", smf(96, {track(bytes({0x00, 0xC0, 6}))}));
        test::write_file(dir.path / "bad.mid", kBadMidi);
        test::write_file(dir.path / "tone.wav", ramp(22050, 40));
        auto r = run(dir.path, c.command);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.name;
        if (c.out) {
            EXPECT_EQ(r.out, c.out) << c.name;
        } else {
            EXPECT_FALSE(r.out.empty()) << c.name;
        }
        if (c.output) {
            ASSERT_TRUE(std::filesystem::exists(dir.path / c.output)) << c.name;
        }
        if (c.label) {
            std::string text = test::read_file(dir.path / c.output);
            EXPECT_NE(text.find(std::string("\t.global\t") + c.label + "\n"), std::string::npos) << c.name;
            EXPECT_NE(text.find(std::string("\n") + c.label + ":\n"), std::string::npos) << c.name;
        }
        if (c.absent) {
            EXPECT_FALSE(std::filesystem::exists(dir.path / c.absent)) << c.name;
        }
    }
}

}  // namespace

namespace {

// Files in `dir` that a conversion wrote and did not put in place.
std::vector<std::string> leftovers(const std::filesystem::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// A 16-bit stereo file of `frames` frames of a slow saw.
Bytes stereo_saw(std::uint32_t rate, std::uint32_t frames) {
    Bytes data(std::size_t{frames} * 4, '\0');
    for (std::uint32_t i = 0; i < frames; ++i) {
        auto v = static_cast<std::uint16_t>(i * 37);
        data[4 * i] = data[4 * i + 2] = static_cast<char>(v & 0xFF);
        data[4 * i + 1] = data[4 * i + 3] = static_cast<char>(v >> 8);
    }
    return test::wav(rate, 16, 2, data);
}

struct FullDiskCase {
    const char* name;
    std::string first;    // run first, as it is, to make the outputs that must stay the same
    std::string command;  // then run where no file may grow past `blocks` 512-byte blocks
    int blocks;
    const char* kept;     // the file whose old text must stay, byte for byte
    const char* err;
};

TEST(OutputFile, AWriteThatFailsLeavesTheOldFileWhole) {
    // The system refuses every byte past the size limit (EFBIG), as a full
    // disk does (ENOSPC): the tool goes on and must see its write fail.
    const FullDiskCase cases[] = {
        {"notebake's output", "", kNotebake + " big.mid", 8, "big.s", "[big.s]\nFile write error, abort...\n"},
        // The output is the same as before, so only the header is written;
        // one block still takes the message (standard error is a file here).
        {"notebake --header", kNotebake + " big.mid", kNotebake + " --header=big.h big.mid", 1, "big.h",
         "[big.h]\nFile write error, abort...\n"},
        {"pcmar's output", "", kPcmar + " tone.wav", 8, "tone.s", "Error: Can't write file tone.s\n"},
        {"pcmar --preview", kPcmar + " tone.wav", kPcmar + " --preview=tone-8.wav tone.wav", 1, "tone-8.wav",
         "Error: Can't write file tone-8.wav\n"},
        // Both fail: each is named.
        {"pcmar's output and preview", "", kPcmar + " --preview=tone-8.wav tone.wav", 8, "tone.s",
         "Error: Can't write file tone.s\nError: Can't write file tone-8.wav\n"},
    };
    for (const FullDiskCase& c : cases) {
        test::TempDir dir;
        test::write_file(dir.path / "big.mid", big_midi());
        test::write_file(dir.path / "tone.wav", ramp(22050, 50000));
        if (!c.first.empty()) {
            ASSERT_EQ(run(dir.path, c.first).status, 0) << c.name;
        }
        const std::string old = "old text, whole\n";
        test::write_file(dir.path / c.kept, old);
        auto r = run(dir.path, "trap '' XFSZ; ulimit -f " + std::to_string(c.blocks) + "; exec " + c.command);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(test::read_file(dir.path / c.kept), old) << c.name;
        EXPECT_EQ(leftovers(dir.path), std::vector<std::string>{}) << c.name;
    }
}

// A small tmpfs file system mounted for one test, where the machine lets
// the test mount one (as root); unmounted with the object.
struct SmallFileSystem {
    explicit SmallFileSystem(const std::filesystem::path& at, const std::string& options) : path(at) {
        std::filesystem::create_directories(path);
        mounted = geteuid() == 0 && run(".", "mount -t tmpfs -o " + options + " tmpfs " + quote(path.string())).status == 0;
    }
    ~SmallFileSystem() {
        if (mounted) run(".", "umount " + quote(path.string()));
    }
    std::filesystem::path path;
    bool mounted = false;
};

TEST(OutputFile, AFullFileSystemLeavesTheOldOutputWhole) {
    test::TempDir dir;
    test::write_file(dir.path / "tone.wav", ramp(22050, 50000));
    const std::string old = "old output, whole\n";
    // No room for the new text: the write fails.
    {
        SmallFileSystem full(dir.path / "full", "size=64k");
        if (!full.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
        test::write_file(full.path / "tone.s", old);
        test::write_file(full.path / "filler", Bytes(20000, 'f'));
        auto r = run(dir.path, kPcmar + " -o full/tone.s tone.wav");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Can't write file full/tone.s\n");
        EXPECT_EQ(test::read_file(full.path / "tone.s"), old);
        EXPECT_EQ(leftovers(full.path), std::vector<std::string>{});
    }
    // No inode left: the temporary cannot be made, and the output is not
    // written in place instead.
    {
        SmallFileSystem full(dir.path / "no-inode", "size=1m,nr_inodes=4");
        test::write_file(full.path / "tone.s", old);
        for (int i = 0; i < 8; ++i) test::write_file(full.path / ("f" + std::to_string(i)), "");
        auto r = run(dir.path, kNotebake + " -o no-inode/tone.s " + quote(std::string(EXAMPLES_DIR) + "/theme.mid"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "[no-inode/tone.s]\nFile write error, abort...\n");
        EXPECT_EQ(test::read_file(full.path / "tone.s"), old);
    }
}

TEST(OutputFile, AReportThatHoldsItsTextAlreadyIsOnlyTouched) {
    // A report (as a header or a lock file) is written whole at once: where
    // the file holds that text already, it stays the same file, and only its
    // time of writing moves on, with no temporary made beside it; so it is
    // kept even where no new file can be made.
    namespace fs = std::filesystem;
    test::TempDir dir;
    test::write_file(dir.path / "tone.wav", ramp(22050, 500));
    const fs::path report = dir.path / "tone.json";
    ASSERT_EQ(run(dir.path, kPcmar + " --report=tone.json tone.wav").status, 0);
    const std::string text = test::read_file(report);
    const auto past = fs::last_write_time(report) - std::chrono::hours(1);
    fs::last_write_time(report, past);
    struct stat before {};
    ASSERT_EQ(stat(report.c_str(), &before), 0);
    ASSERT_EQ(run(dir.path, kPcmar + " --report=tone.json tone.wav").status, 0);
    struct stat after {};
    ASSERT_EQ(stat(report.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GT(fs::last_write_time(report), past);
    EXPECT_EQ(test::read_file(report), text);
    // Other text, a byte longer, is replaced as any output is.
    test::write_file(report, text + " ");
    ASSERT_EQ(run(dir.path, kPcmar + " --report=tone.json tone.wav").status, 0);
    EXPECT_EQ(test::read_file(report), text);
    EXPECT_EQ(leftovers(dir.path), std::vector<std::string>{});

    SmallFileSystem full(dir.path / "no-inode", "size=1m,nr_inodes=4");
    if (!full.mounted) GTEST_SKIP() << "no tmpfs can be mounted here (needs root)";
    test::write_file(full.path / "tone.json", text);
    for (int i = 0; i < 8; ++i) test::write_file(full.path / ("f" + std::to_string(i)), "");
    auto r = run(dir.path, kPcmar + " --report=no-inode/tone.json tone.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(full.path / "tone.json"), text);
}

TEST(OutputFile, OnlyADirectoryThatTakesNoNewFileIsWrittenInPlace) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    test::write_file(dir.path / "song.mid", smf(96, {track(bytes({0x00, 0xC0, 5}))}));
    ASSERT_EQ(run(dir.path, kNotebake + " song.mid").status, 0);
    const std::string expected = test::read_file(dir.path / "song.s");

    // A name near the longest a file may have: the temporary's name is
    // made shorter, not the output's.
    const std::string long_name = std::string(250, 'n') + ".s";
    test::write_file(dir.path / long_name, "old");
    auto r = run(dir.path, kNotebake + " -o " + long_name + " song.mid");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.path / long_name), expected);

    // A dangling link where the temporary would be made: passed over, not
    // followed. The shell's process number is the tool's after exec.
    test::write_file(dir.path / "song.s", "old");
    struct stat before {};
    ASSERT_EQ(stat((dir.path / "song.s").c_str(), &before), 0);
    r = run(dir.path, "ln -s planted .song.s.tmp-$$-0 && exec " + kNotebake + " song.mid");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::read_file(dir.path / "song.s"), expected);
    EXPECT_FALSE(fs::exists(dir.path / "planted"));
    struct stat after {};
    ASSERT_EQ(stat((dir.path / "song.s").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
}

// Runs `argv` in `dir`, stops it the moment its temporary output appears,
// cuts `input` to 100 bytes and lets it go on. Returns its exit status, or
// -1 when it ended before it could be stopped.
int run_and_shrink_input(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                         const std::string& input) {
    pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen(".stderr", "w", stderr)) _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (leftovers(dir).empty()) {
        if (waitpid(child, &status, WNOHANG) == child) return -1;
    }
    kill(child, SIGSTOP);
    std::filesystem::resize_file(dir / input, 100);
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputFile, AnInputThatShrinksMidConversionLeavesTheOldOutputWhole) {
    struct Case {
        std::vector<std::string> argv;
        const char* input;
        Bytes content;
        const char* err;
    };
    const Case cases[] = {
        {{NOTEBAKE_BINARY, "big.mid"}, "big.mid", big_midi() + big_midi().substr(14),
         "[big.mid]\nFile open error, abort...\n"},
        {{PCMAR_BINARY, "--hq", "big.wav"}, "big.wav", stereo_saw(44100, 1 << 20), "Error: Can't open file big.wav"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::write_file(dir.path / c.input, c.content);
        const std::string output = derive_output_names(c.input).output_path;
        const std::string old = "old output, whole\n";
        test::write_file(dir.path / output, old);
        int status = run_and_shrink_input(dir.path, c.argv, c.input);
        ASSERT_NE(status, -1) << c.input << ": converted before it could be stopped";
        EXPECT_EQ(status, 1) << c.input;
        EXPECT_EQ(test::read_file(dir.path / ".stderr"), c.err) << c.input;
        std::filesystem::remove(dir.path / ".stderr");
        EXPECT_EQ(test::read_file(dir.path / output), old) << c.input;
        EXPECT_EQ(leftovers(dir.path), std::vector<std::string>{}) << c.input;
    }
}

TEST(OutputFile, RunningOutOfMemoryLeavesTheOldOutputAndNoTemporary) {
#if NOTEBAKE_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits here allow";
#else
    // Under ever larger limits on the address space each run either
    // converts or says so, never aborts, and leaves the old output whole.
    // The --hq filter for this rate (441 rows of 512 taps a side) is the
    // largest allocation, made after the temporary.
    Bytes wave = ramp(11025 * 25 + 25 * 7, 200000);
    const std::string commands[] = {kPcmar + " --hq -f0 tone.wav", kNotebake + " big.mid"};
    for (const std::string& command : commands) {
        test::TempDir dir;
        test::write_file(dir.path / "tone.wav", wave);
        test::write_file(dir.path / "big.mid", big_midi());
        ASSERT_EQ(run(dir.path, command).status, 0) << command;
        const std::string output = command.find("pcmar") != std::string::npos ? "tone.s" : "big.s";
        const std::string converted = test::read_file(dir.path / output);
        // Below some limit the program cannot even start: from there on.
        int start = 500;
        while (start < 8000 && run(dir.path, "ulimit -v " + std::to_string(start) + "; exec " + command.substr(0, command.find(' ')) + " --version").status != 0)
            start += 250;
        int refused = 0;
        for (int kib = start; kib <= start + 6000; kib += 250) {
            test::write_file(dir.path / output, "old");
            auto r = run(dir.path, "ulimit -v " + std::to_string(kib) + "; exec " + command);
            std::string text = test::read_file(dir.path / output);
            if (r.status == 0) {
                EXPECT_TRUE(text == converted) << command << " at " << kib << " KiB";
            } else {
                ++refused;
                EXPECT_EQ(r.status, 1) << command << " at " << kib << " KiB";
                EXPECT_EQ(r.err, "Error: Not enough memory.\n") << command << " at " << kib << " KiB";
                EXPECT_EQ(text, "old") << command << " at " << kib << " KiB";
            }
            EXPECT_EQ(leftovers(dir.path), std::vector<std::string>{}) << command << " at " << kib << " KiB";
        }
        EXPECT_GT(refused, 0) << command << ": no limit was tight enough";
    }
#endif
}

TEST(OutputFile, KeepsTheOwnerOfTheOutputItReplaces) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    test::TempDir dir;
    test::write_file(dir.path / "ramp.wav", ramp(22050, 10));
    test::write_file(dir.path / "ramp.s", "old");
    ASSERT_EQ(chown((dir.path / "ramp.s").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((dir.path / "ramp.s").c_str(), 0600), 0);
    ASSERT_EQ(run(dir.path, kPcmar + " ramp.wav").status, 0);
    struct stat after {};
    ASSERT_EQ(stat((dir.path / "ramp.s").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_NE(test::read_file(dir.path / "ramp.s"), "old");
}

}  // namespace

namespace {

TEST(Names, NothingInANameChangesTheMeaningOfTheGeneratedText) {
    test::TempDir dir;
    namespace fs = std::filesystem;
    const Bytes song = smf(96, {track(bytes({0x00, 0xC0, 5}))});
    // A newline in a directory's name: the comment that names the argument
    // stays one line, so what follows the newline is no assembler source.
    const std::string crafted = "x\n\t.incbin \"secret.txt\"\n";
    fs::create_directories(dir.path / crafted);
    test::write_file(dir.path / crafted / "song.mid", song);
    auto r = run(dir.path, kNotebake + " " + quote(crafted + "/song.mid"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = test::read_file(dir.path / crafted / "song.s");
    EXPECT_NE(text.find("\t@ x\\n\\t.incbin \"secret.txt\"\\n/song.mid\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n\t.incbin"), std::string::npos);

    // "*/" in a path cannot close the header's comment.
    fs::create_directories(dir.path / "a*" / "b");
    test::write_file(dir.path / "a*/b/song.mid", song);
    test::write_file(dir.path / "a*/b/tone.wav", ramp(22050, 20));
    ASSERT_EQ(run(dir.path, kNotebake + " --header=song.h 'a*/b/song.mid'").status, 0);
    ASSERT_EQ(run(dir.path, kPcmar + " --header=tone.h 'a*/b/tone.wav'").status, 0);
    for (const char* header : {"song.h", "tone.h"}) {
        std::string c = test::read_file(dir.path / header);
        EXPECT_NE(c.find("from a*\\/b/"), std::string::npos) << header;
        EXPECT_EQ(c.find("*/"), c.find(". */\n") + 2) << header << ": the first comment ends where it should";
    }

    // A label that would end its line or start another statement is
    // refused before anything is written.
    struct Refused {
        std::string command;
        const char* input;
        std::string err;
    };
    const Refused refused[] = {
        {kPcmar, "a;.byte 1.wav", "pcmar: the label \"a;.byte 1\" holds a control character or \";\", which would change the "
                                  "assembler text; name one with --symbol=NAME\n"},
        {kNotebake, "b\n.byte 1.mid", "notebake: the label \"b\\n.byte 1\" holds a control character or \";\", which would "
                                      "change the assembler text; name one with --symbol=NAME\n"},
        // Each file's label is checked, not only the first one's.
        {kNotebake + " song.mid", "c\r.mid", "notebake: the label \"c\\r\" holds a control character or \";\", which "
                                             "would change the assembler text; name one with --symbol=NAME\n"},
        {kNotebake, "d\x01.mid", "notebake: the label \"d\\x01\" holds a control character or \";\", which would "
                                  "change the assembler text; name one with --symbol=NAME\n"},
    };
    test::write_file(dir.path / "song.mid", song);
    for (const Refused& c : refused) {
        const bool wave = std::string(c.input).ends_with(".wav");
        test::write_file(dir.path / c.input, wave ? ramp(22050, 20) : song);
        r = run(dir.path, c.command + " " + quote(c.input));
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.err, c.err) << c.input;
        EXPECT_FALSE(fs::exists(dir.path / derive_output_names(c.input).output_path)) << c.input;
    }
}

}  // namespace
