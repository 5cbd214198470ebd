/*
 * Joins a JACK server as a client and turns its registration callbacks into two lists, one that
 * only grows and one that shrinks as clients leave. JACK calls back on its own thread, so a mutex
 * guards both lists and readers get copies.
 */
#include "support/JackClientLog.h"

#include "platform/audio/JackLibrary.h"

#include <jack/jack.h>

#include <algorithm>

namespace kestro::test
{

JackClientLog::JackClientLog(const std::string& serverName)
    : server_(serverName)
{
    jack_client_t* client = platform::audio::openJackClient("Kestro client log", serverName, nullptr);
    if (client == nullptr)
        return;
    // JACK takes callbacks only before activation. On failure client_ stays null, which ok()
    // reports.
    if (jack_set_client_registration_callback(client, &JackClientLog::registrationEntry, this) != 0 ||
        jack_activate(client) != 0) {
        (void)platform::audio::closeJackClient(client, serverName);
        return;
    }
    client_ = client;
}

JackClientLog::~JackClientLog()
{
    if (client_ != nullptr) {
        jack_deactivate(client_);
        (void)platform::audio::closeJackClient(client_, server_);
    }
}

std::vector<std::string> JackClientLog::opened() const
{
    std::lock_guard guard(mutex_);
    return opened_;
}

std::vector<std::string> JackClientLog::open() const
{
    std::lock_guard guard(mutex_);
    return open_;
}

void JackClientLog::registrationEntry(const char* name, int registered, void* log)
{
    auto* self = static_cast<JackClientLog*>(log);
    std::lock_guard guard(self->mutex_);
    if (registered != 0) {
        self->opened_.emplace_back(name);
        self->open_.emplace_back(name);
    } else {
        // Names can repeat, so one departure removes one entry: a, b, a becomes b, a.
        const auto at = std::find(self->open_.begin(), self->open_.end(), std::string(name));
        if (at != self->open_.end())
            self->open_.erase(at);
    }
}

} // namespace kestro::test
