/*
 * Exercises File in its two modes, one reading and writing through a stdio stream and one serving
 * a copy of the contents from memory. Most tests prepare a file with the standard library, open it
 * through File and compare what comes back, so that marks, line splitting and positions are
 * measured against independent access. Tables run in both modes where results should agree, and
 * list separate results where they differ. A successful open has to come first: without one, reads
 * and writes report zero bytes, lines are empty and seeks fail.
 */
#include "os/file/File.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace os::file
{
namespace
{

// The stream closes on return, so the bytes are in the file before a File opens it. Binary mode
// keeps line ends as given.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

String utf8(const std::string& text)
{
    return String::fromUtf8(text.data(), text.size());
}

std::string text(const String& s)
{
    return s.c_str();
}

class FileTest : public kestro::test::TempHomeTest
{
protected:
    std::string path(const std::string& name) const { return home.file(name); }
};

TEST_F(FileTest, ATextFileReportsItsByteOrderMarkAndReadsLinesInItsEncoding)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int encoding;
        std::vector<std::string> lines; // UTF-8
    };
    const std::string e = "\xC3\xA9";       // U+00E9 in UTF-8
    const std::string bad = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
    // Bad bytes are replaced one by one: E2 82 at the end of a file gives two U+FFFD, and C0 AF ED
    // A0 80 gives five. Literals are split after a mark because a hex escape swallows following
    // hex digits, such as the "caf" after \xBF. Rows containing zero bytes pass their length,
    // since a C string would end at the first one. In the big-endian UTF-16 row the pair D83D DE00
    // is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
    const std::vector<Case> cases = {
        // Text without a mark (layouts, mappings, device files, playlists written on this system) is UTF-8: a byte
        // that begins no well-formed sequence reads as one U+FFFD and the line goes on after it.
        {"none", "ab\xC3\xA9\nline 2\n", kEncodingNone, {"ab" + e, "line 2"}},
        {"none crlf", "one\r\ntwo\r\n", kEncodingNone, {"one", "two"}},
        {"none, 2-, 3- and 4-byte characters",
         "caf\xC3\xA9 \xE2\x82\xAC\n\xF0\x9F\x8E\xA7 deck\n",
         kEncodingNone,
         {"caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x8E\xA7 deck"}},
        {"none, latin-1",
         "caf\xE9 cr\xE8me\n\xE9t\xE9\n",
         kEncodingNone,
         {"caf" + bad + " cr" + bad + "me", bad + "t" + bad}},
        {"none, cut at the end of the file", "track \xE2\x82", kEncodingNone, {"track " + bad + bad}},
        {"none, cut at a line end", "caf\xC3\n\xA9 x\n", kEncodingNone, {"caf" + bad, bad + " x"}},
        {"none, overlong and surrogate forms",
         "a\xC0\xAF\xED\xA0\x80z\n",
         kEncodingNone,
         {"a" + bad + bad + bad + bad + bad + "z"}},
        {"utf-8",
         "\xEF\xBB\xBF"
         "caf" +
             e + "\r\nx\n",
         kEncodingUtf8,
         {"caf" + e, "x"}},
        {"utf-16 le",
         std::string("\xFF\xFE"
                     "a\0\xE9\0\r\0\n\0\x0A\x01\n\0",
                     14),
         kEncodingUtf16LittleEndian,
         {"a" + e, "\xC4\x8A"}}, // U+010A has the byte 0x0A and does not end the line
        {"utf-16 be",
         std::string("\xFE\xFF\0a\0\xE9\0\n\xD8\x3D\xDE\x00\0\n", 14),
         kEncodingUtf16BigEndian,
         {"a" + e, "\xF0\x9F\x98\x80"}},
        {"utf-32 be", std::string("\0\0\xFE\xFF\0\0\0a\0\0\0\xE9\0\0\0\n", 16), kEncodingUtf32BigEndian, {"a" + e}},
        {"utf-7", "+/v8abc\n", kEncodingUtf7, {"abc"}},
        {"utf-7 other", "+/v/abc\n", kEncodingUtf7, {"abc"}},
        {"utf-1",
         "\xF7\x64\x4C"
         "abc\n",
         kEncodingUtf1,
         {"abc"}},
        {"utf-ebcdic",
         "\xDD\x73\x66\x73"
         "abc\n",
         kEncodingUtfEbcdic,
         {"abc"}},
        {"scsu",
         "\x0E\xFE\xFF"
         "abc\n",
         kEncodingScsu,
         {"abc"}},
        {"bocu-1",
         "\xFB\xEE\x28"
         "abc\n",
         kEncodingBocu1,
         {"abc"}},
        {"gb 18030",
         "\x84\x31\x95\x33"
         "abc\n",
         kEncodingGb18030,
         {"abc"}},
        {"last line without line feed",
         "\xEF\xBB\xBF"
         "a\nb",
         kEncodingUtf8,
         {"a", "b"}},
        {"empty lines stay",
         "\xEF\xBB\xBF"
         "a\n\nb\n",
         kEncodingUtf8,
         {"a", "", "b"}},
    };
    for (const bool inMemory : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inMemory ? " (in memory)" : " (stream)"));
            writeBytes(path("t.txt"), c.bytes);
            File file(inMemory);
            // The flags after the path are binary, create and write, in that order. Only a file
            // opened as text has its mark examined.
            ASSERT_TRUE(file.open(String(path("t.txt").c_str()), false, false, false));
            EXPECT_EQ(file.encoding(), c.encoding);
            std::vector<String> lines;
            file.readAllLines(lines);
            // Stops on a wrong count, because the loop below indexes both lists with the same i.
            ASSERT_EQ(lines.size(), c.lines.size());
            for (size_t i = 0; i < lines.size(); ++i)
                EXPECT_EQ(text(lines[i]), c.lines[i]) << "line " << i;
            EXPECT_TRUE(file.atEnd());
            EXPECT_TRUE(file.readLine().isEmpty()) << "past the end a read gives an empty line";
        }
    }
}

TEST_F(FileTest, TheMarkIsSkippedOnlyInTextFilesLongerThanFourBytes)
{
    struct Case
    {
        std::string bytes;
        bool binary;
        int encoding;
        std::string firstBytes;
    };
    // Three mark bytes and two letters make five bytes, the shortest file whose mark is
    // recognised. With one letter fewer the mark stays in the data and the encoding is reported as
    // none.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "ab",
         false, kEncodingUtf8, "ab"},
        {"\xEF\xBB\xBF"
         "a",
         false, kEncodingNone,
         "\xEF\xBB\xBF"
         "a"}, // exactly 4 bytes: not examined
        {"\xEF\xBB\xBF"
         "ab",
         true, kEncodingNone,
         "\xEF\xBB\xBF"
         "ab"},
        {"plain", false, kEncodingNone, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstBytes);
        writeBytes(path("m.txt"), c.bytes);
        File file;
        ASSERT_TRUE(file.open(String(path("m.txt").c_str()), c.binary, false, false));
        EXPECT_EQ(file.encoding(), c.encoding);
        EXPECT_EQ(file.size(), static_cast<int64_t>(c.bytes.size())) << "the size counts the mark";
        // Sixteen bytes are more than any row holds, so read stops at the end of the file and its
        // return value gives the length to keep.
        std::string got(16, '\0');
        got.resize(static_cast<size_t>(file.read(got.data(), got.size())));
        EXPECT_EQ(got, c.firstBytes);
    }
}

TEST_F(FileTest, OpenModesCreateEmptyOrRefuse)
{
    // The blocks below build on each other: the file is missing, then holds 12 bytes, then "new",
    // then "nEw". Each File lives in its own scope so that it has closed, and its buffered bytes
    // are written, before the next step looks at the file.
    const String target(path("modes.bin").c_str());
    // Reading and writing without create need an existing file.
    for (const bool write : {false, true}) {
        // The refused read must not create the file either, or the write attempt in the second
        // pass would find one and succeed.
        File file;
        EXPECT_FALSE(file.open(target, true, false, write));
        EXPECT_FALSE(file.isOpen());
    }
    {
        File file;
        ASSERT_TRUE(file.open(target, true, true, true));
        EXPECT_EQ(file.write("old contents", 12), 12u);
    }
    {
        File file;
        ASSERT_TRUE(file.open(target, true, true, true));
        EXPECT_EQ(file.size(), 0) << "write + create empties an existing file";
        EXPECT_EQ(file.write("new", 3), 3u);
    }
    EXPECT_EQ(readBytes(path("modes.bin")), "new");
    {
        File file;
        ASSERT_TRUE(file.open(target, true, false, true)) << "write alone opens the existing file";
        EXPECT_EQ(file.size(), 3);
        char first = 0;
        EXPECT_EQ(file.read(&first, 1), 1);
        EXPECT_EQ(first, 'n');
        // The C library demands a seek or flush between reading and writing on one stream. The
        // caller makes none here, so File has to deal with it. After 'n' is read the position is
        // 1, so 'E' replaces the second byte.
        EXPECT_EQ(file.write("E", 1), 1u) << "a write after a read continues at the position";
    }
    EXPECT_EQ(readBytes(path("modes.bin")), "nEw");
    {
        File file;
        ASSERT_TRUE(file.open(target, true, true, false)) << "create without write reads an existing file";
        char bytes[4] = {};
        // Asking for four bytes of a three-byte file is no error; the count is simply short.
        EXPECT_EQ(file.read(bytes, 4), 3);
        EXPECT_EQ(file.write("x", 1), 0u);
    }
    // A folder is not a file.
    File folder;
    // On Linux fopen accepts a folder for reading and only the reads fail, so a successful fopen
    // alone does not prove that the path is a file.
    EXPECT_FALSE(folder.open(String(home.path().c_str()), true, false, false));
}

// A file whose stream cannot be opened for emptying, while it still opens for reading and writing.
class UnemptiableFile : public File
{
protected:
    // Fails for each mode that begins with 'w' and passes the others on. If open fell back from a
    // failed emptying to an update mode, that would succeed here and new output would be mixed
    // with old bytes.
    std::FILE* openStream(const char* path, const char* mode) override
    {
        return mode[0] == 'w' ? nullptr : File::openStream(path, mode);
    }
};

TEST_F(FileTest, WriteAndCreateThatCannotEmptyTheFileFailsAndLeavesItAlone)
{
    writeBytes(path("keep.txt"), "previous run");
    UnemptiableFile file;
    EXPECT_FALSE(file.open(String(path("keep.txt").c_str()), false, true, true));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.write("new", 3), 0u);
    EXPECT_EQ(readBytes(path("keep.txt")), "previous run");
}

TEST_F(FileTest, WriteReportsTheBytesTheSystemTook)
{
    // /dev/full refuses every byte once the stream's buffer is full.
    File full;
    ASSERT_TRUE(full.open(String("/dev/full"), true, true, true));
    // 1 << 20 is 1 MiB, far more than a stream normally buffers, so the device's refusal shows
    // during the write itself. How many bytes are counted before that is left open, hence the
    // comparison with less-than.
    std::vector<char> block(1 << 20, 'x');
    EXPECT_LT(full.write(block.data(), block.size()), block.size());
}

TEST_F(FileTest, SyncReportsWhetherTheBytesReachedTheDisk)
{
    File file;
    EXPECT_FALSE(file.sync()) << "no file open";
    ASSERT_TRUE(file.open(String(path("synced.bin").c_str()), true, true, true));
    EXPECT_EQ(file.write("abc", 3), 3u);
    EXPECT_TRUE(file.sync());
    // The file is still open here, so a second stream sees the bytes only if they have already
    // been flushed.
    EXPECT_EQ(readBytes(path("synced.bin")), "abc") << "the bytes left the stream's buffer";

    // Small writes sit in the stream's buffer; /dev/full refuses them when they are handed to the system.
    File full;
    ASSERT_TRUE(full.open(String("/dev/full"), true, true, true));
    EXPECT_EQ(full.write("abc", 3), 3u);
    EXPECT_FALSE(full.sync());

    File memory(true);
    ASSERT_TRUE(memory.open(String(path("synced.bin").c_str()), true, false, false));
    EXPECT_FALSE(memory.sync()) << "an in-memory file has no stream";
}

TEST_F(FileTest, WriteStringWritesUtf8AndNonAsciiPathsWork)
{
    std::filesystem::create_directories(path("d\xC3\xA9j\xC3\xA0"));
    const std::string file = path("d\xC3\xA9j\xC3\xA0/\xE6\x9B\xB2.txt");
    File out;
    ASSERT_TRUE(out.open(utf8(file), false, true, true));
    String line("caf");
    // These take two, three and four bytes in UTF-8. The count of 4 includes the closing zero,
    // which adds nothing to the output.
    const uint32_t points[] = {0xE9, 0x20AC, 0x1F600, 0};
    line.appendCodePoints(points, 4);
    out.writeString(line);
    out.writeString(String("\n"));
    // Small writes may still sit in the stream's buffer, so the file is closed before its bytes
    // are compared.
    out.close();
    EXPECT_EQ(readBytes(file), "caf\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n");

    File in;
    ASSERT_TRUE(in.open(utf8(file), true, false, false));
    EXPECT_EQ(text(in.fileName()), "\xE6\x9B\xB2.txt");
    EXPECT_EQ(text(in.extension()), "txt");
    EXPECT_EQ(text(in.directory()), path("d\xC3\xA9j\xC3\xA0/"));
}

TEST_F(FileTest, SeekMovesWithinBoundsInBothModes)
{
    writeBytes(path("s.bin"), "0123456789");
    struct Case
    {
        int64_t offset;
        // 0 counts from the start, 1 from the current position and 2 from the end. From position
        // 4, offset 3 with origin 1 reaches 7, while -5 would reach -1 and is refused. With origin
        // 2, offset 3 means 10 + 3 = 13 in a stream but 10 - 3 = 7 in memory.
        int origin;
        bool stream; // result in stream mode
        bool memory; // result in in-memory mode
        char streamNext;
        char memoryNext;
    };
    // Each case starts at position 4. 0 as "next" means: nothing to read.
    const Case cases[] = {
        {2, 0, true, true, '2', '2'},    {3, 1, true, true, '7', '7'}, {-5, 1, false, false, '4', '4'},
        {-1, 2, true, false, '9', '4'}, // in memory a positive offset counts back from the end
        {3, 2, true, true, 0, '7'},     // stream: 3 past the end; memory: 3 back from the end
        {10, 0, true, false, 0, '4'},   // memory refuses the end itself
        {-1, 0, false, false, '4', '4'}, {5, 7, true, true, '4', '4'}, // unknown origin: nothing moves
    };
    for (const bool inMemory : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << (inMemory ? "memory" : "stream") << " offset " << c.offset << " origin " << c.origin);
            File file(inMemory);
            ASSERT_TRUE(file.open(String(path("s.bin").c_str()), true, false, false));
            // Starting away from 0 makes a refused seek visible: the next byte read must still be
            // '4', which a reset to the start would not give.
            ASSERT_TRUE(file.seek(4, 0));
            EXPECT_EQ(file.seek(c.offset, c.origin), inMemory ? c.memory : c.stream);
            char next = 0;
            const int64_t got = file.read(&next, 1);
            const char expected = inMemory ? c.memoryNext : c.streamNext;
            EXPECT_EQ(got, expected == 0 ? 0 : 1);
            if (expected != 0) {
                EXPECT_EQ(next, expected);
            }
        }
    }
}

TEST_F(FileTest, InMemoryModeServesTheLoadedBytesAndOpensForReadingOnly)
{
    std::string big(200000, '\0');
    // The cast keeps the low eight bits, so i = 37 gives 259 - 256 = 3. As 7 is odd, each run of
    // 256 bytes holds every byte value, including zero and line feed, which a binary read must
    // pass through unchanged.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    writeBytes(path("big.bin"), big);
    File file(true);
    ASSERT_TRUE(file.open(String(path("big.bin").c_str()), true, false, false));
    // Removed before the first read, so nothing can be fetched by path any more.
    std::remove(path("big.bin").c_str());
    EXPECT_TRUE(file.isOpen()) << "the contents live on after the file is gone";
    EXPECT_EQ(file.size(), 200000);
    // The request is larger than the contents, so read has to cap it at the 200000 bytes held.
    std::string got(300000, '\0');
    EXPECT_EQ(file.read(got.data(), got.size()), 200000);
    got.resize(200000);
    EXPECT_EQ(got, big);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.tell(), 200000);
    file.close();
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.size(), 0);

    writeBytes(path("empty.bin"), "");
    // The same object is opened again after close. An empty file counts as open, so a size of 0
    // alone does not signal failure.
    EXPECT_TRUE(file.open(String(path("empty.bin").c_str()), true, false, false));
    EXPECT_EQ(file.size(), 0);
    EXPECT_FALSE(file.open(String(path("empty.bin").c_str()), true, true, true))
        << "the in-memory copy is never written back";
    EXPECT_EQ(file.write("x", 1), 0u);
}

TEST_F(FileTest, AClosedFileReadsNothing)
{
    // Never opened, so there is neither a stream nor a loaded copy, and each call must return its
    // empty result instead of relying on one.
    File file;
    char byte = 0;
    EXPECT_EQ(file.read(&byte, 1), 0);
    EXPECT_TRUE(file.readLine().isEmpty());
    std::vector<String> lines;
    file.readAllLines(lines);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(text(file.extension()), "");
    EXPECT_FALSE(file.seek(0, 0));
}

} // namespace
} // namespace os::file
