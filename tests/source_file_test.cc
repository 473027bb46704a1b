/*
 * Tests how source paths map to output names and labels, how whole files load into a SourceBuffer,
 * and how SourceReader hands out bytes. The SourceReader tests run every check against a reader
 * over memory, a reader streamed from disk with open, and a copy made by share, so all of them
 * must agree on lengths, bounds and zero padding. The last test uses a stream from test_support
 * that fails partway through.
 */
#include "source_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// One row of the naming table: an input path and the output path and label that
// derive_output_names must give for it.
struct NamingCase {
    const char* path;
    const char* output_path;
    const char* label;
};

// The output path replaces the text after the last "." of the base name with "s", or appends ".s"
// when the base name has none, and the label is the base name without that extension: "a.b.c"
// loses only ".c", giving "a.b.s" and the label "a.b".
TEST(DeriveOutputNames, FollowsTheNamingRule) {
    const NamingCase cases[] = {
        {"music/theme.mid", "music/theme.s", "theme"},
        {"snd\\hit.wav", "snd\\hit.s", "hit"},
        {"beep", "beep.s", "beep"},
        {"a.b.c", "a.b.s", "a.b"},
        // A "/" anywhere wins over "\" as the separator.
        {"x\\y/z.mid", "x\\y/z.s", "z"},
        {"x/y\\z.mid", "x/y\\z.s", "y\\z"},
        // A base name that begins with its only "." has an empty label.
        {".mid", ".s", ""},
        {"dir/.mid", "dir/.s", ""},
        {"01-intro.mid", "01-intro.s", "01-intro"},
        {"/abs/my song.wav", "/abs/my song.s", "my song"},
        // A "." in a directory is no extension of the file.
        {"../song", "../song.s", "song"},
        {"dir.v2/song", "dir.v2/song.s", "song"},
        {"dir.v2\\song", "dir.v2\\song.s", "song"},
    };
    // Each check streams the input path, so a failing row can be told apart from the others.
    for (const NamingCase& c : cases) {
        OutputNames names = derive_output_names(c.path);
        EXPECT_EQ(names.output_path, c.output_path) << c.path;
        EXPECT_EQ(names.label, c.label) << c.path;
    }
}

TEST(DeriveOutputNames, KeepsLongNamesWhole) {
    // A 300-character base name must come back whole in both the label and the output path.
    std::string base(300, 'n');
    OutputNames names = derive_output_names("d/" + base + ".mid");
    EXPECT_EQ(names.label, base);
    EXPECT_EQ(names.output_path, "d/" + base + ".s");
}

TEST(LoadSource, ReadsTheWholeFile) {
    test::TempDir dir;
    test::write_file(dir.path / "three", "abc");
    // Writing empty content still creates the file, so the empty case loads a real zero-byte file.
    test::write_file(dir.path / "empty", "");

    SourceBuffer source;
    ASSERT_EQ(load_source((dir.path / "three").string(), source), LoadStatus::ok);
    ASSERT_EQ(source.length, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(source.bytes.get()), 3), "abc");

    SourceBuffer empty;
    ASSERT_EQ(load_source((dir.path / "empty").string(), empty), LoadStatus::ok);
    EXPECT_EQ(empty.length, 0u);
    // An empty file still yields a non-null buffer, so callers may use bytes.get() with a length
    // of 0 without checking for null.
    ASSERT_NE(empty.bytes, nullptr);
}

TEST(LoadSource, ReportsFilesThatCannotBeRead) {
    test::TempDir dir;
    SourceBuffer source;
    // A path that does not exist gives cannot_open.
    EXPECT_EQ(load_source((dir.path / "missing").string(), source), LoadStatus::cannot_open);
    // A directory opens for reading on Linux but cannot be read.
    EXPECT_EQ(load_source(dir.path.string(), source), LoadStatus::cannot_open);
}

TEST(SourceReader, HandsOutOnlyBytesInsideTheFile) {
    test::TempDir dir;
    test::write_file(dir.path / "five", "abcde");
    SourceBuffer source;
    ASSERT_EQ(make_source("abcde", source), LoadStatus::ok);
    // byte_at gives 0 for any index at or past the length, and an index of UINT64_MAX must read as
    // 0 as well.
    EXPECT_EQ(byte_at(view_of(source), 4), 'e');
    EXPECT_EQ(byte_at(view_of(source), 5), 0);
    EXPECT_EQ(byte_at(view_of(source), UINT64_MAX), 0);

    SourceReader in_memory(view_of(source));
    SourceReader streamed;
    ASSERT_EQ(streamed.open((dir.path / "five").string(), 2), LoadStatus::ok);
    SourceReader shared = streamed.share(2);
    // The same checks run on a reader over memory, one streamed from the file, and one made by
    // share from the streamed reader.
    for (SourceReader* reader : {&in_memory, &streamed, &shared}) {
        EXPECT_EQ(reader->length(), 5u);
        const std::uint8_t* bytes = reader->file_bytes(3, 2);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 2), "de");
        // file_bytes gives a pointer only when the whole range lies inside the file: from offset 4
        // only one of two bytes exists, offset 5 is the end, and a length of UINT64_MAX added to
        // offset 1 must be refused rather than wrap around.
        EXPECT_EQ(reader->file_bytes(4, 2), nullptr);
        EXPECT_EQ(reader->file_bytes(5, 1), nullptr);
        EXPECT_EQ(reader->file_bytes(1, UINT64_MAX), nullptr);
        // Bytes past the end read as 0 where a reader asks for them.
        std::uint8_t padded[4];
        // Unlike file_bytes, copy_bytes succeeds on a range that runs past the end.
        ASSERT_TRUE(reader->copy_bytes(3, 4, padded));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(padded), 4), std::string("de\0\0", 4));
    }
}

TEST(SourceReader, APartReadsItsBytesAsASourceOfItsOwn) {
    test::TempDir dir;
    test::write_file(dir.path / "ten", "0123456789");
    SourceBuffer source;
    ASSERT_EQ(make_source("0123456789", source), LoadStatus::ok);
    SourceReader in_memory(view_of(source));
    SourceReader streamed;
    ASSERT_EQ(streamed.open((dir.path / "ten").string(), 2), LoadStatus::ok);
    for (SourceReader* whole : {&in_memory, &streamed}) {
        // Bytes 3 to 7, then 5 to 6 of those; a part never reaches past its
        // source, however long it is asked to be.
        SourceReader part = whole->part(3, 5);
        SourceReader inner = part.part(2, 100);
        EXPECT_EQ(part.length(), 5u);
        // The inner part starts at offset 2 of the 5-byte part, so only 5 - 2 = 3 bytes remain,
        // "567", although 100 were asked for.
        EXPECT_EQ(inner.length(), 3u);
        std::uint8_t bytes[6];
        ASSERT_TRUE(part.copy_bytes(0, 6, bytes));
        // The sixth byte reads as 0 although the file holds '8' there: a part pads at its own end,
        // not at the file's.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 6), std::string("34567\0", 6));
        ASSERT_TRUE(inner.copy_bytes(1, 3, bytes));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 3), std::string("67\0", 3));
        // Inner byte 2 is file byte 7; two bytes from there reach file byte 8, which the file
        // holds but the inner part does not, so the answer is null.
        EXPECT_EQ(inner.file_bytes(2, 2), nullptr);
        // A part that starts past the end of its source is empty rather than an error.
        EXPECT_EQ(whole->part(20, 5).length(), 0u);
    }
}

TEST(SourceReader, ReportsAReadThatFailsInTheMiddleOfTheFile) {
    // The stream holds 8 bytes but fails every read once 3 bytes have been served.
    std::FILE* failing = test::file_failing_after("abcdefgh", 3);
    // Where the C library cannot build such a stream the helper returns null, and the test is
    // skipped rather than failed.
    if (!failing) GTEST_SKIP() << "no way to make a failing file on this system";
    SourceReader reader;
    ASSERT_EQ(reader.attach(failing, 2), LoadStatus::ok);
    ASSERT_NE(reader.file_bytes(2, 2), nullptr);
    // Bytes the file holds, which it cannot give.
    EXPECT_TRUE(reader.holds(5, 2));
    EXPECT_EQ(reader.file_bytes(5, 2), nullptr);
    // holds answers from the file length alone: 5 + 2 = 7 fits in 8 bytes and 7 + 2 = 9 does not,
    // whatever the reads would do.
    EXPECT_FALSE(reader.holds(7, 2));
}

}  // namespace
