#pragma once

#include "platform/audio/LowLatencyDriverIf.h"

#include <string>
#include <vector>

namespace platform::audio
{

// The JACK servers this process can reach, one driver entry each: the default server ($JACK_DEFAULT_SERVER, else
// "default"), then the servers named in $KESTRO_JACK_SERVERS (separated by ',' or ':'), then those given to the
// constructor (from settings). A name appears once; a server that does not answer is left out, and none is started.
// The description is the server's name ("JACK: " is not part of it).
class JackDriverBackend : public DriverBackendIf
{
  public:
    explicit JackDriverBackend(std::vector<std::string> extraServers = {});

    // Connects to each candidate briefly; call it off the audio thread (it takes a few milliseconds per server).
    std::vector<DriverEntry> drivers() override;
    std::unique_ptr<LowLatencyDriverIf> create(const DriverEntry& entry) override;

    // The candidates in list order, before any is tried.
    [[nodiscard]] std::vector<std::string> candidateServers() const;
    // True when a client can connect to the server now (a short-lived "Kestro probe" client).
    [[nodiscard]] static bool isReachable(const std::string& serverName);

  private:
    std::vector<std::string> extraServers_;
};

} // namespace platform::audio
