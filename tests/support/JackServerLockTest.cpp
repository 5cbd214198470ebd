// The lock that keeps JACK test servers one at a time: a test that cannot have it in time fails saying which process
// holds it, instead of waiting until ctest stops it without a word.
#include "support/JackServer.h"
#include "support/TempHome.h"

#include <gtest/gtest-spi.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace kestro::test
{
namespace
{

TEST(JackServerLock, ALockHeldTooLongFailsTheTestNamingItsHolder)
{
    // The lock of a folder of the test's own, so that no real test server waits on it; it is held here the way
    // another test process holds it.
    const TempHome home;
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("TMPDIR", home.path().c_str(), 1);
    const int held = ::open(home.file("kestro-jackd-tests.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    std::string why;
    bool started = true;
    const auto began = std::chrono::steady_clock::now();
    {
        JackServer server;
        server.setLockPatience(std::chrono::milliseconds(300));
        EXPECT_NONFATAL_FAILURE(started = server.start(why), "held by pid " + std::to_string(::getpid()));
        EXPECT_FALSE(server.running()) << "no server runs without the lock";
    }
    const auto waited = std::chrono::steady_clock::now() - began;
    ::close(held);
    if (saved != nullptr)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    EXPECT_FALSE(started);
    EXPECT_NE(why.find("test_support"), std::string::npos) << "the holder's command line: " << why;
    EXPECT_GE(waited, std::chrono::milliseconds(300)) << "it waited its patience";
    EXPECT_LT(waited, std::chrono::seconds(5)) << "and not for good";
}

} // namespace
} // namespace kestro::test
