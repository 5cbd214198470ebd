/*
 * Runs a probe program in a child process and checks what its crash handling leaves behind. Each
 * test passes a report folder, a log file and a mode through runProbe, then judges the wait status
 * and the files in the folder. A fatal signal must end the probe by that same signal and leave a
 * report and a copy of the log. A folder that cannot be made gives exit code 1, and a normal run
 * exits with 0 and writes nothing.
 */
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so it shows up as a failed comparison in
// the caller.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the probe and returns its wait status.
int runProbe(const std::string& folder, const std::string& log, const std::string& mode)
{
    const pid_t child = fork();
    if (child == 0) {
        // Returns only if the probe could not be started. The argument list has to end with a null
        // char pointer.
        execl(KESTRO_CRASH_PROBE, KESTRO_CRASH_PROBE, folder.c_str(), log.c_str(), mode.c_str(),
              static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stream buffers the child inherited from the test
        // program. No test expects 127, so a probe that did not start cannot pass for a result.
        _exit(127);
    }
    // This is the raw wait status: callers must ask WIFSIGNALED or WIFEXITED before they take a
    // signal or an exit code from it.
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

std::vector<fs::path> filesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    // A folder that was never made counts as empty; the iterator would throw on it.
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    return files;
}

class CrashHandlerTest : public kestro::test::TempHomeTest
{
};

TEST_F(CrashHandlerTest, AFatalSignalLeavesAReportAndEndsTheProcessByThatSignal)
{
    struct Case
    {
        const char* mode;
        int signal;
        const char* frame; // a function the backtrace must name
    };
    const Case cases[] = {
        {"segv", SIGSEGV, "kestroProbeSegv"},
        {"abort", SIGABRT, "kestroProbeAbort"},
        {"overflow", SIGSEGV, "kestroProbeOverflow"},
        {"threads", SIGSEGV, "kestroProbeSegv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each mode has its own folder, so reports from earlier cases do not upset the count of
        // two files.
        const fs::path folder = home.file(std::string("reports-") + c.mode);
        const fs::path log = home.file("LogFile.txt");
        // The temporary stream closes at the end of the statement, so the line is in the file
        // before the probe starts.
        std::ofstream(log) << "a line of the log\n";

        const int status = runProbe(folder, log, c.mode);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const auto files = filesIn(folder);
        ASSERT_EQ(files.size(), 2u) << "one report and one log copy, also when two threads fault at once";
        // A directory is listed in no fixed order, so the two files are told apart by the log
        // copy's suffix.
        fs::path report;
        fs::path logCopy;
        for (const auto& f : files)
            (f.filename().string().ends_with("-log.txt") ? logCopy : report) = f;
        EXPECT_TRUE(report.filename().string().starts_with("crash-"));
        EXPECT_EQ(readFile(logCopy), "a line of the log\n");

        const std::string text = readFile(report);
        for (const char* field :
             {"Application: Kestro", "Reporter version: 1.0.0", "Version: VERSION: 1.5 HASH: 0123456789",
              "GithHash: 0123456789abcdef0123456789abcdef01234567", "BuildDate: 2026-12-12", "Address: 0x",
              "Backtrace:\n"})
            EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
        EXPECT_NE(text.find(std::string("Signal: ") + std::to_string(c.signal)), std::string::npos) << text;
        EXPECT_NE(text.find("Thread: probe"), std::string::npos) << text;
        EXPECT_NE(text.find(c.frame), std::string::npos) << text;
    }
}

TEST_F(CrashHandlerTest, AFolderThatCannotBeMadeFailsTheInstall)
{
    // A plain file stands where the parent folder would have to be, so making the folder fails
    // whatever rights the user has.
    const fs::path blocker = home.file("blocker");
    std::ofstream(blocker) << "a file, not a folder";
    const int status = runProbe((blocker / "reports").string(), home.file("LogFile.txt"), "none");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(CrashHandlerTest, ANormalRunWritesNothing)
{
    const fs::path folder = home.file("reports");
    const int status = runProbe(folder, home.file("LogFile.txt"), "none");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(filesIn(folder).empty());
}

} // namespace
