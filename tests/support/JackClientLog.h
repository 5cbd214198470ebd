#pragma once

#include <mutex>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;

namespace kestro::test
{

// A JACK client that notes every other client that opens on its server while it lives (the server tells it of each
// one, however briefly it stays), in the order they opened.
class JackClientLog
{
public:
    explicit JackClientLog(const std::string& serverName);
    ~JackClientLog();
    JackClientLog(const JackClientLog&) = delete;
    JackClientLog& operator=(const JackClientLog&) = delete;

    [[nodiscard]] bool ok() const { return client_ != nullptr; }
    // The names of the clients that opened, one entry per opening.
    [[nodiscard]] std::vector<std::string> opened() const;
    // The names of the clients open now (beside this one).
    [[nodiscard]] std::vector<std::string> open() const;

private:
    static void registrationEntry(const char* name, int registered, void* log);

    std::string server_;
    jack_client_t* client_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::string> open_;
};

} // namespace kestro::test
