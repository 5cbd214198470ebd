/*
 * Follows log lines from formatting to their destinations. A line is cut to a fixed buffer and
 * then either written at once to the file and an echo stream, or placed in a bounded queue that a
 * background writer empties, the route taken for audio threads. The tests climb in that order: the
 * formatter, the queue alone and under several producers, LogFile with a private queue and echo,
 * and finally the process-wide functions in child processes. Loss is allowed only when the queue
 * is full, and it must then be counted and reported.
 */
#include "os/file/LogFile.h"

#include "os/file/LogLineQueue.h"
#include "os/thread/AudioThreadScope.h"
#include "os/thread/Thread.h"
#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using ::testing::HasSubstr;
using ::testing::Not;

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream was last written to, so it must be flushed and repositioned before it can be read.
// Rewinding also makes the result start at the first byte echoed.
std::string readStream(std::FILE* stream)
{
    std::fflush(stream);
    std::rewind(stream);
    std::string bytes;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, n);
    return bytes;
}

// Line ends are removed, and a text that ends in one yields no empty last element, so the count
// equals the number of lines.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The attribute lets the compiler check calls as it does for printf: argument 4 is the format and
// the values begin at 5. The wrapper exists because formatLogLine takes a va_list, which only a
// variadic function can start.
uint32_t format(char* out, uint32_t capacity, const char* prefix, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
uint32_t format(char* out, uint32_t capacity, const char* prefix, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const uint32_t n = os::file::formatLogLine(out, capacity, prefix, fmt, args);
    va_end(args);
    return n;
}

// Gives the queue's own answer: false means the line was dropped because no slot was free.
bool push(os::file::LogLineQueue& queue, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool push(os::file::LogLineQueue& queue, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const bool pushed = queue.push("", fmt, args);
    va_end(args);
    return pushed;
}

void message(LogFile& log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void message(LogFile& log, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    log.message("", fmt, args);
    va_end(args);
}

TEST(LogLine, IsCutToItsBufferAndAlwaysEndsWithALineEnd)
{
    struct Case
    {
        const char* name;
        std::string prefix;
        std::string text;
        uint32_t capacity;
        std::string expected;
    };
    const std::string e = "\xC3\xA9";
    // Two bytes of the capacity go to the line feed and the terminating zero, so 16 leaves 14 for
    // text and 32768 leaves 32766. With capacity 8 there is room for 6: "abc" and one two-byte
    // character take 5, and the next would be split, so it is left out whole. The prefix counts
    // towards the same limit.
    const std::vector<Case> cases = {
        {"fits", "", "hello", 64, "hello\n"},
        {"prefix", "[x] ", "hello", 64, "[x] hello\n"},
        {"exactly fits", "", std::string(14, 'a'), 16, std::string(14, 'a') + "\n"},
        {"one too long", "", std::string(15, 'a'), 16, std::string(14, 'a') + "\n"},
        {"32 KiB and more", "", std::string(40000, 'b'), 32768, std::string(32766, 'b') + "\n"},
        {"no half character", "", "abc" + e + e, 8, "abc" + e + "\n"},
        {"prefix fills it", std::string(20, 'p'), "text", 8, std::string(6, 'p') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 16 extra '#' bytes lie beyond the stated capacity and must survive, which exposes a
        // write past the end.
        std::vector<char> out(c.capacity + 16, '#');
        const uint32_t n = format(out.data(), c.capacity, c.prefix.c_str(), "%s", c.text.c_str());
        EXPECT_EQ(std::string(out.data(), n), c.expected);
        // The returned length includes the line feed but not the terminating zero, which sits
        // right behind it.
        EXPECT_EQ(out[n], '\0');
        EXPECT_EQ(std::string(out.data() + c.capacity, 16), std::string(16, '#')) << "nothing past the buffer";
    }
}

TEST(LogLineQueue, KeepsOrderDropsWhenFullAndCountsTheDrops)
{
    auto queue = std::make_unique<os::file::LogLineQueue>();
    char line[os::file::LogLineQueue::kLineBytes];
    // Filling the queue again after emptying it makes later rounds reuse slots, so a slot that is
    // not released properly shows up after the first round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (uint32_t i = 0; i < os::file::LogLineQueue::kSlots; ++i)
            ASSERT_TRUE(push(*queue, "line %u", i));
        EXPECT_FALSE(push(*queue, "one too many"));
        EXPECT_FALSE(push(*queue, "two too many"));
        EXPECT_EQ(queue->takeDropped(), 2u);
        // Taking the count also resets it, so the same drops are not reported twice.
        EXPECT_EQ(queue->takeDropped(), 0u);
        for (uint32_t i = 0; i < os::file::LogLineQueue::kSlots; ++i) {
            const uint32_t n = queue->pop(line);
            EXPECT_EQ(std::string(line, n), "line " + std::to_string(i) + "\n");
        }
        EXPECT_EQ(queue->pop(line), 0u);
    }
    ASSERT_TRUE(push(*queue, "%s", std::string(5000, 'x').c_str()));
    const uint32_t n = queue->pop(line);
    // The slot's last two bytes hold the line feed and the terminating zero, so a line that was
    // cut has length kLineBytes - 1.
    EXPECT_EQ(n, os::file::LogLineQueue::kLineBytes - 1);
    EXPECT_EQ(line[n - 1], '\n');
}

TEST(LogLineQueue, ManyProducersHandOverWholeLinesInTheirOrder)
{
    auto queue = std::make_unique<os::file::LogLineQueue>();
    constexpr int kProducers = 4;
    constexpr int kLines = 5000;
    std::atomic<int> running{kProducers};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            os::thread::AudioThreadScope audio;
            for (int i = 0; i < kLines; ++i)
                push(*queue, "producer %d line %d %s", p, i, std::string(static_cast<size_t>(i % 50), 'z').c_str());
            // Counted down only after the last push, so zero tells the reader that no more lines
            // will arrive.
            --running;
        });
    std::vector<int> next(kProducers, 0);
    int received = 0;
    int malformed = 0;
    int outOfOrder = 0;
    char line[os::file::LogLineQueue::kLineBytes];
    for (;;) {
        // Read before the queue is emptied, not after. A producer could push its last lines and
        // finish just after pop returned 0; with this order, seeing zero is still followed by one
        // complete pass over the queue.
        const bool done = running.load() == 0;
        while (const uint32_t n = queue->pop(line)) {
            int p = -1;
            int i = -1;
            const std::string text(line, n);
            const auto zs = std::count(text.begin(), text.end(), 'z');
            if (std::sscanf(line, "producer %d line %d", &p, &i) != 2 || p < 0 || p >= kProducers ||
                text.back() != '\n' || zs != i % 50) {
                ++malformed;
                continue;
            }
            if (i < next[p])
                ++outOfOrder;
            next[p] = i + 1;
            ++received;
        }
        if (done)
            break;
        std::this_thread::yield();
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(outOfOrder, 0);
    // Each of the 4 * 5000 = 20000 lines must be either received or counted as dropped. The
    // producers have been joined by now, so the drop count is final.
    EXPECT_EQ(static_cast<uint64_t>(received) + queue->takeDropped(), uint64_t{kProducers} * kLines);
}

class LogFileTest : public kestro::test::TempHomeTest
{
protected:
    // A temporary file takes the place of standard error, so that the echoed bytes can be read
    // back.
    void SetUp() override { echo = std::tmpfile(); }
    void TearDown() override { std::fclose(echo); }
    std::string logPath() const { return home.file("Quintar/Kestro/LogFile.txt"); }
    String logPathString() const { return String(logPath().c_str()); }

    std::FILE* echo = nullptr;
    // Must outlive the LogFile objects in the tests, since their destructor still takes lines from
    // it.
    os::file::LogLineQueue queue;
};

TEST_F(LogFileTest, TheFirstWriteCreatesTheFolderAndEmptiesThePreviousRun)
{
    // The order matters: std::ofstream creates no folders, so the second pass can plant its old
    // file only because the first pass left the folder behind.
    for (const bool previousRun : {false, true}) {
        SCOPED_TRACE(previousRun ? "previous run" : "first run");
        if (previousRun)
            std::ofstream(logPath()) << "previous run\n";
        else
            std::filesystem::remove_all(home.file("Quintar"));
        {
            LogFile log(logPathString(), echo, queue);
            message(log, "first %d", 1);
            message(log, "second");
            // The log is still open here, so the lines must already have left any buffer. The same
            // check after the scope shows that closing neither adds nor loses anything.
            EXPECT_EQ(readBytes(logPath()), "first 1\nsecond\n") << "written and flushed at once";
        }
        EXPECT_EQ(readBytes(logPath()), "first 1\nsecond\n");
    }
}

TEST_F(LogFileTest, TheFileGetsAsciiWhileTheEchoGetsTheBytesUnchanged)
{
    LogFile log(logPathString(), echo, queue);
    message(log, "caf\xC3\xA9 %s", "ok");
    message(log, "%s", std::string(40000, 'm').c_str());
    EXPECT_EQ(readStream(echo), "caf\xC3\xA9 ok\n" + std::string(32766, 'm') + "\n");
    // The two bytes of the accented letter are replaced separately, each by U+FFFD, which is three
    // bytes in UTF-8. The cut to 32766 characters applies to both outputs.
    EXPECT_EQ(readBytes(logPath()), "caf\xEF\xBF\xBD\xEF\xBF\xBD ok\n" + std::string(32766, 'm') + "\n");
}

TEST_F(LogFileTest, AnUnopenableFileStaysClosedWhileTheEchoGoesOn)
{
    // A regular file with the folder's name makes it impossible to create the folder.
    std::ofstream(home.file("blocker")) << "a file where the folder should be";
    LogFile log(String(home.file("blocker/LogFile.txt").c_str()), echo, queue);
    message(log, "still %s", "echoed");
    // From here on a second attempt to open the log could succeed, so the missing file at the end
    // shows that none was made.
    std::filesystem::remove(home.file("blocker"));
    message(log, "tried once");
    EXPECT_EQ(readStream(echo), "still echoed\ntried once\n");
    EXPECT_FALSE(std::filesystem::exists(home.file("blocker/LogFile.txt"))) << "the open is tried once per run";
}

TEST_F(LogFileTest, LinesFromManyThreadsStayWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    {
        // Without an echo stream the lines go to the file alone. The scope ends the log before the
        // file is read.
        LogFile log(logPathString(), nullptr, queue);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i)
                    message(log, "thread %d line %d %s", t, i, std::string(300, static_cast<char>('a' + t)).c_str());
            });
        for (auto& thread : threads)
            thread.join();
    }
    const std::vector<std::string> lines = splitLines(readBytes(logPath()));
    ASSERT_EQ(lines.size(), size_t{kThreads} * kLines);
    for (const std::string& line : lines) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        // Each thread fills its lines with its own letter, 'c' for thread 2, so a foreign
        // character in the last 300 means that two writes were interleaved.
        EXPECT_EQ(line.substr(line.size() - 300), std::string(300, static_cast<char>('a' + t))) << line;
    }
}

TEST_F(LogFileTest, TheWriterMovesQueuedLinesToTheFileAndReportsDrops)
{
    // Queued before the log exists, as an audio thread would.
    for (uint32_t i = 0; i < os::file::LogLineQueue::kSlots + 3; ++i)
        push(queue, "audio %u", i);
    // The queue keeps the oldest lines and refuses new ones, so the last 3 of kSlots + 3 are
    // missing and the report follows those that were kept.
    std::string expected;
    for (uint32_t i = 0; i < os::file::LogLineQueue::kSlots; ++i)
        expected += "audio " + std::to_string(i) + "\n";
    expected += "3 log lines from audio threads were dropped\n";
    {
        LogFile log(logPathString(), echo, queue);
        // The writer takes them without any other call.
        for (int waited = 0; readBytes(logPath()) != expected && waited < 5000; waited += 10)
            os::thread::sleep(10);
        // The wait above gives up after 5000 ms, so a writer that does nothing shows as a mismatch
        // here and not as a hang.
        EXPECT_EQ(readBytes(logPath()), expected);
        push(queue, "late %d", 1);
    }
    EXPECT_EQ(readBytes(logPath()), expected + "late 1\n") << "the destructor writes what is still queued";
    EXPECT_EQ(readStream(echo), expected + "late 1\n");
}

// The scenarios below run in a child process of their own (death tests in the "threadsafe" style re-run the
// program), so that the process-wide log and paths start fresh in a temporary home. Each returns the number of
// failed checks and explains them on standard error.

int logMessageScenario(bool previousRun)
{
    int failures = 0;
    kestro::test::TempHome home;
    const std::string folder = home.path() + "/.local/share/Quintar/Kestro";
    if (previousRun) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/LogFile.txt") << "previous run\n";
    }
    debugMessage("", "debug %s", "text");
    log_message("", "caf\xC3\xA9 %d", 1);
    const std::string got = readBytes(folder + "/LogFile.txt");
    // The comparison is exact, so it also fails if text of the previous run survived or if the
    // debug message reached the file.
    if (got != "caf\xEF\xBF\xBD\xEF\xBF\xBD 1\n") {
        std::fprintf(stderr, "log file holds [%s]\n", got.c_str());
        ++failures;
    }
    return failures;
}

int audioThreadScenario()
{
    int failures = 0;
    kestro::test::TempHome home;
    const std::string folder = home.path() + "/.local/share/Quintar";
    {
        os::thread::AudioThreadScope audio;
        log_message("", "from the audio thread %d", 7);
    }
    // Must be checked before the next log_message, which comes from an ordinary thread and may
    // create the folder itself.
    if (std::filesystem::exists(folder)) {
        std::fprintf(stderr, "the audio thread touched the log's folder\n");
        ++failures;
    }
    log_message("", "from another thread");
    const std::string path = folder + "/Kestro/LogFile.txt";
    for (int waited = 0; readBytes(path).find("from the audio thread 7\n") == std::string::npos && waited < 5000;
         waited += 10)
        os::thread::sleep(10);
    // Both lines are searched for separately, because the queued one arrives through the writer
    // and their order is not fixed.
    const std::string got = readBytes(path);
    if (got.find("from the audio thread 7\n") == std::string::npos ||
        got.find("from another thread\n") == std::string::npos) {
        std::fprintf(stderr, "log file holds [%s]\n", got.c_str());
        ++failures;
    }
    return failures;
}

TEST(LogMessageDeathTest, WritesTheRunsLinesToTheDataFolderAndStandardError)
{
    // Set in each death test, because googletest restores its flags when a test ends.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool previousRun : {false, true}) {
        SCOPED_TRACE(previousRun ? "previous run" : "first run");
        // The child's exit code is the scenario's number of failures, so 0 means that its own
        // checks passed. The matcher then looks at the child's standard error, where the accented
        // letter must arrive unchanged and the debug message must not appear.
        EXPECT_EXIT(std::exit(logMessageScenario(previousRun)), ::testing::ExitedWithCode(0),
                    ::testing::AllOf(HasSubstr("caf\xC3\xA9 1\n"), Not(HasSubstr("debug text"))));
    }
}

TEST(LogMessageDeathTest, AnAudioThreadHandsItsLineToTheWriter)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(audioThreadScenario()), ::testing::ExitedWithCode(0), HasSubstr("from the audio thread 7\n"));
}

} // namespace
