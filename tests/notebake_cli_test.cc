// Runs the built notebake binary as a user would.
#include <gtest/gtest.h>

#include "notebake_support.h"

using namespace notebake;

namespace {

using test::bytes;
using test::quote;
using test::run;
using test::smf;
using test::track;

// Quoted so that a build path holding spaces survives the shell.
const std::string kNotebake = quote(NOTEBAKE_BINARY);
// The exact usage text, trailing space included, always written to standard error.
const std::string kUsage = "usage : notebake [opt] filename \n";

// A one-track file at 96 ticks a quarter note whose only event is a program change to `program` on
// the first channel at time zero.
test::Bytes song(int program) { return smf(96, {track(bytes({0x00, 0xC0, program}))}); }

TEST(NotebakeCli, WithoutFilesPrintsTheUsage) {
    test::TempDir dir;
    // No argument here is a file: "-" and anything else beginning with "-" count as options, so
    // each run ends with status 1 and the usage.
    for (const char* args : {"", " -", " - -", " -x --helps"}) {
        auto r = run(dir.path, kNotebake + args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, kUsage) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

TEST(Help, ListsEveryOptionOnALineAndNamesTheManual) {
    test::TempDir dir;
    struct Case {
        std::string command;
        std::vector<const char*> options;
    };
    // Options every tool lists, checked after each tool's own.
    const std::vector<const char*> shared = {"-o FILE, --output=FILE", "--symbol=NAME", "--header=FILE", "--quiet",
                                             "--version", "--help"};
    const Case cases[] = {
        {kNotebake, {}},
        {quote(PCMAR_BINARY), {"-f<0-3>", "-l<num>", "--hq", "--no-dither", "--preview=FILE"}},
        {quote(SOUNDBANK_BINARY), {"--prefix=NAME", "--lock=FILE"}},
    };
    for (const Case& c : cases) {
        // Given with files, or after other options, it still only helps.
        for (const char* args : {" --help", " -x --help --quiet a.mid"}) {
            auto r = run(dir.path, c.command + args);
            EXPECT_EQ(r.status, 0) << c.command << args;
            EXPECT_EQ(r.err, "") << c.command << args;
            std::vector<const char*> options = c.options;
            options.insert(options.end(), shared.begin(), shared.end());
            for (const char* option : options)
                EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << c.command << option;
            EXPECT_NE(r.out.find("man "), std::string::npos) << c.command;
        }
    }
}

TEST(NotebakeCli, WritesTheOutputBesideTheInput) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path / "music");
    test::write_file(dir.path / "music/01 theme.mid", song(5));
    // Options before the first file are ignored.
    auto r = run(dir.path, kNotebake + " -v - " + quote("music/01 theme.mid"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The song holds no notes, so all sixteen channels report a maximum of 0.
    EXPECT_EQ(r.out, test::report_lines());
    // The label is the file's stem with its space kept, and the comment names the path as it was
    // typed.
    EXPECT_EQ(test::read_file(dir.path / "music/01 theme.s"),
              "\t.section\t.rodata\n\t.global\t01 theme\n\t.align\t4\n\n01 theme:\n\t@ music/01 theme.mid\n" +
                  test::header_lines(1, 1, 96) + "\t.byte\t0xc0, 0x00, 0x05, 0x00\n\t.byte\t0xff, 0xff, 0xff, 0xff\n");
}

// a.mid is converted before missing.mid fails; b.mid is never reached, so its old b.s keeps
// "keep".
TEST(NotebakeCli, StopsAtTheFirstFileThatFails) {
    test::TempDir dir;
    test::write_file(dir.path / "a.mid", song(1));
    test::write_file(dir.path / "b.mid", song(2));
    test::write_file(dir.path / "b.s", "keep");
    auto r = run(dir.path, kNotebake + " a.mid missing.mid b.mid");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "[missing.mid]\nFile open error, abort...\n");
    // Only the first file's report block is printed.
    EXPECT_EQ(r.out, test::report_lines());
    EXPECT_TRUE(std::filesystem::exists(dir.path / "a.s"));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing.s"));
    EXPECT_EQ(test::read_file(dir.path / "b.s"), "keep");
}

TEST(NotebakeCli, PrintsOneReportBlockPerFile) {
    test::TempDir dir;
    // One note-on on the first channel makes that channel's maximum 1.
    test::write_file(dir.path / "a.mid", smf(96, {track(bytes({0x00, 0x90, 60, 100}))}));
    // A name with no extension still gets ".s" added for its output.
    test::write_file(dir.path / "b", song(2));
    auto r = run(dir.path, kNotebake + " a.mid b");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, test::report_lines({1}) + test::report_lines());
    EXPECT_TRUE(std::filesystem::exists(dir.path / "b.s"));
}

// A zero-byte input gives the same message as a file that cannot be opened, and no output is made.
TEST(NotebakeCli, EmptyInputIsAnOpenError) {
    test::TempDir dir;
    test::write_file(dir.path / "empty.mid", "");
    auto r = run(dir.path, kNotebake + " empty.mid");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "[empty.mid]\nFile open error, abort...\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "empty.s"));
}

TEST(NotebakeCli, MalformedFileLeavesThePartialOutput) {
    test::TempDir dir;
    // The header announces format 0 with two tracks but gives one empty track, which is rejected.
    test::write_file(dir.path / "bad.mid", test::smf_header(0, 2, 96) + track(""));
    auto r = run(dir.path, kNotebake + " bad.mid");
    EXPECT_EQ(r.status, 1);
    // This message opens with a newline and names no file.
    EXPECT_EQ(r.err, "\nTrackChunk Illegal, abort...\n");
    EXPECT_EQ(r.out, "");
    // The preamble and header comments written before the error are left in the output.
    EXPECT_EQ(test::read_file(dir.path / "bad.s"),
              "\t.section\t.rodata\n\t.global\tbad\n\t.align\t4\n\nbad:\n\t@ bad.mid\n" + test::header_lines(0, 2, 96));
}

// A directory in the output's place makes the run fail with status 1 and nothing on standard
// error.
TEST(NotebakeCli, OutputThatCannotBeCreatedFailsSilently) {
    test::TempDir dir;
    test::write_file(dir.path / "song.mid", song(1));
    std::filesystem::create_directories(dir.path / "song.s");  // a directory where the output goes
    auto r = run(dir.path, kNotebake + " song.mid");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

TEST(NotebakeCli, FullDiskIsAWriteError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    test::TempDir dir;
    test::write_file(dir.path / "song.mid", song(1));
    // The link sends the output's bytes to /dev/full, where every write fails.
    std::filesystem::create_symlink("/dev/full", dir.path / "song.s");
    auto r = run(dir.path, kNotebake + " song.mid");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "[song.s]\nFile write error, abort...\n");
}

TEST(NotebakeCli, LenientConvertsTheTracksThatAreThere) {
    test::TempDir dir;
    // Announces two tracks; an alien chunk, then the file ends.
    test::write_file(dir.path / "short.mid", test::smf_header(1, 2, 96) + "XFIH" + test::be32(1) + "x" + song(3).substr(14));
    // Strict reading rejects the unknown chunk outright.
    auto strict = run(dir.path, kNotebake + " short.mid");
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, "\nTrackChunk Illegal, abort...\n");
    // --lenient is read wherever it stands among the options before the file.
    for (const char* options : {" --lenient", " - --lenient -x"}) {
        auto r = run(dir.path, kNotebake + options + " short.mid");
        EXPECT_EQ(r.status, 0) << options;
        // Lenient reading skips the unknown chunk, converts the one track it finds and warns about
        // the count.
        EXPECT_EQ(r.err, "Warning: 1 of 2 tracks found.\n") << options;
        EXPECT_EQ(r.out, test::report_lines()) << options;
        EXPECT_NE(test::read_file(dir.path / "short.s").find("\t.byte\t0xc0, 0x00, 0x03, 0x00\n"), std::string::npos);
    }
}

TEST(NotebakeCli, LenientUnwrapsALargeRmidFileWithoutCopyingIt) {
#if NOTEBAKE_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit here allows";
#else
    // 40 MB of system exclusive data in a RIFF RMID file, converted where
    // the address space is too small for a second copy of the file.
    const std::size_t sysex = 40u << 20;
    // The variable-length count after 0xF0 gives the length of the system exclusive data; the
    // program change after it shows the whole block was read past.
    test::Bytes events = bytes({0x00, 0xF0, 0x94, 0x80, 0x80, 0x00}) + test::Bytes(sysex, '\0') + bytes({0x00, 0xC0, 5});
    test::Bytes midi = smf(96, {track(events)});
    test::TempDir dir;
    test::write_file(dir.path / "big.rmi",
                     "RIFF" + test::le32(0) + "RMID" + "data" + test::le32(static_cast<std::uint32_t>(midi.size())) + midi);
    // The limit of 30000 KiB is below the 40 MiB of system exclusive data, so the conversion must
    // succeed without holding a copy of the whole file.
    auto r = run(dir.path, "ulimit -v 30000; exec " + kNotebake + " --lenient big.rmi");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test::read_file(dir.path / "big.s").find("\t.byte\t0xc0, 0x00, 0x05, 0x00\n"), std::string::npos);
#endif
}

}  // namespace
