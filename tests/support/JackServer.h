#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/types.h>

namespace kestro::test
{

// A private JACK server for one test: `jackd --no-realtime -n <unique name> -d dummy -r <rate> -p <period>`, started
// by start(), waited for until a client can connect, and stopped (SIGTERM, then SIGKILL) by stop() or the destructor.
// Its output goes to a log file in the temporary folder, quoted when it fails to start. Test servers run one at a
// time on the machine: start() waits for a file lock that the destructor releases. Within one test run ctest keeps the
// cases that start a server apart (RESOURCE_LOCK jackd: every such case needs it, or the wait for the lock eats its
// time-out); the lock orders runs of different builds on one machine. A test that waits longer than the patience
// (lockPatience) fails, saying which process holds the lock, rather than being stopped by its time-out unexplained.
// Under that lock it first clears
// what killed JACK processes left in /dev/shm and would make every later server or client hang or be refused (a
// locked metadata environment, a registry full of dead servers), unless a user's own server runs.
class JackServer
{
public:
  // `playbackPorts`: the dummy driver's physical playback ports (0: its default, 2).
  explicit JackServer(int sampleRate = 44100, int period = 256, int playbackPorts = 0);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  // False, with `why` set, when jackd is missing or does not answer within a few seconds, or when the lock was not
  // free within the patience (the test then fails as well: a skip would hide it).
  [[nodiscard]] bool start(std::string& why);
  // How long start() waits for the lock another test server holds.
  void setLockPatience(std::chrono::milliseconds patience) { lockPatience_ = patience; }
  // Ends the server as a user would (SIGTERM); clients see it shut down.
  void stop();
  // Ends the server at once (SIGKILL), as a crash would: it tells its clients nothing.
  void kill();
  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

private:
    [[nodiscard]] std::string logTail() const;
    [[nodiscard]] bool takeLock(std::string& why);

    std::string name_;
    std::string log_;
    int sampleRate_;
    int period_;
    int playbackPorts_;
    pid_t pid_ = -1;
    int lock_ = -1; // the file lock that lets one test server run at a time
    bool locked_ = false;
    // A case holds the lock for seconds; this leaves one with ctest's 120 s time-out the time to run after the wait.
    std::chrono::milliseconds lockPatience_{90000};
};

// A test with its own running server; it is skipped, saying why, only when no server can start here.
class JackServerTest : public ::testing::Test
{
protected:
    // `period`: the server's period in frames (see JackServer).
    explicit JackServerTest(int period = 256) : server(44100, period) {}
    void SetUp() override;

    JackServer server;
};

// JACK drops the MIDI played or sent in a cycle the server runs late, and a loaded test machine without real-time
// scheduling makes such cycles by the hundred with short periods. The MIDI tests' servers run long periods, so that
// what a test sends is lost only where a real controller's would be.
constexpr int kMidiTestPeriod = 2048;

} // namespace kestro::test
