#pragma once

#include "platform/audio/JackDriver.h"
#include "platform/audio/LowLatencyDriverIf.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kestro::test
{

// The JACK drivers of one server, as a device's backend: it counts the drivers it makes (a device's probe, its opens
// and reopens) and keeps the one made last at hand (valid while its device holds it).
class WatchedJackBackend : public platform::audio::DriverBackendIf
{
  public:
    explicit WatchedJackBackend(std::string server)
        : server_(std::move(server))
    {}
    std::vector<platform::audio::DriverEntry> drivers() override { return {{0, server_, server_}}; }
    std::unique_ptr<platform::audio::LowLatencyDriverIf> create(const platform::audio::DriverEntry& entry) override
    {
        auto driver = std::make_unique<platform::audio::JackDriver>(entry.id);
        last_.store(driver.get());
        created_.fetch_add(1);
        return driver;
    }
    [[nodiscard]] int created() const { return created_.load(); }
    [[nodiscard]] platform::audio::JackDriver* last() const { return last_.load(); }

  private:
    std::string server_;
    std::atomic<platform::audio::JackDriver*> last_{nullptr};
    std::atomic<int> created_{0};
};

} // namespace kestro::test
