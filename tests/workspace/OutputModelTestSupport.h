#pragma once

// Pieces shared by the output model tests: an engine node that plays silence, a small test device list, and a
// capture of the toolkit's messages.

#include "engine/DataReadAbs.h"
#include "engine/output/SoundDeviceManager.h"
#include "platform/audio/VirtualOutput.h"

#include <QStringList>
#include <QtGlobal>
#include <mutex>

#include <cstring>
#include <memory>

namespace kestro::test
{

class SilentNode : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override
    {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
};

// A virtual output that takes only 16-bit samples at 44,100 and 48,000 Hz and float samples at 44,100 Hz.
class ChoosyOutput : public platform::audio::VirtualOutput
{
  public:
    int maxChannels(platform::audio::PcmEncoding encoding, int sampleRate) override;
};

// A device manager with two devices: the low-latency "JACK: system" (over a ChoosyOutput), listed first, and the
// output "ALSA: Speakers" of a virtual backend. Its devices register with `connections` and `clocks`, which outlive
// it.
[[nodiscard]] std::unique_ptr<SoundDeviceManager> makeTestDeviceManager(ConnectionManager& connections,
                                                                        DeviceClockSync& clocks);

// Collects every message of at least `lowest` kind written while it lives (from any thread) instead of printing
// it.
class MessageCapture
{
  public:
    explicit MessageCapture(QtMsgType lowest = QtWarningMsg);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    [[nodiscard]] QStringList messages() const;

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMsgType lowest_;
    QtMessageHandler previous_ = nullptr;
    mutable std::mutex lock_;
    QStringList messages_;
};

} // namespace kestro::test
