/*
 * Builds the device manager used by the output model tests and records toolkit messages for them.
 * The toolkit's message handler is a plain function, so it finds the live recorder through one
 * global pointer, which means that two recorders must not overlap in lifetime.
 */
#include "OutputModelTestSupport.h"

#include "engine/output/BufferedDevice.h"

namespace kestro::test
{
namespace
{
MessageCapture* active = nullptr;

// Fatal is the highest kind but not the highest value: rank them by severity.
int severity(QtMsgType type)
{
    // By enum value QtInfoMsg (4) lies above QtCriticalMsg (2), so a plain comparison would let
    // info lines through a critical-only capture.
    switch (type) {
    case QtDebugMsg:
        return 0;
    case QtInfoMsg:
        return 1;
    case QtWarningMsg:
        return 2;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 4;
    }
    return 4;
}
} // namespace

int ChoosyOutput::maxChannels(platform::audio::PcmEncoding encoding, int sampleRate)
{
    using platform::audio::PcmEncoding;
    const bool takes = (encoding == PcmEncoding::S16 && (sampleRate == 44100 || sampleRate == 48000)) ||
                       (encoding == PcmEncoding::Float32 && sampleRate == 44100);
    // Float32 at 44100 gives two channels, Float32 at 48000 gives 0, meaning not supported.
    return takes ? 2 : 0;
}

std::unique_ptr<SoundDeviceManager> makeTestDeviceManager(ConnectionManager& connections, DeviceClockSync& clocks)
{
    auto backend = std::make_unique<platform::audio::VirtualBackend>();
    backend->addDevice("Speakers");
    SoundDeviceManager::Backends backends;
    backends.push_back(std::move(backend));
    return std::make_unique<SoundDeviceManager>(
        std::move(backends),
        [](ConnectionManager* deviceConnections, DeviceClockSync* sync) {
            SoundDeviceManager::DeviceList list;
            list.push_back(std::make_unique<engine::output::BufferedDevice>(
                std::make_unique<ChoosyOutput>(), String("JACK: system"), deviceConnections, sync));
            return list;
        },
        &connections, &clocks);
}

MessageCapture::MessageCapture(QtMsgType lowest)
    : lowest_(lowest)
{
    // Set before the handler is installed, so the first message handled already finds its
    // recorder.
    active = this;
    previous_ = qInstallMessageHandler(&MessageCapture::handle);
}

MessageCapture::~MessageCapture()
{
    // The earlier handler is back in place before the pointer is cleared.
    qInstallMessageHandler(previous_);
    active = nullptr;
}

QStringList MessageCapture::messages() const
{
    std::lock_guard<std::mutex> locker(lock_);
    return messages_;
}

void MessageCapture::handle(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (active == nullptr || severity(type) < severity(active->lowest_))
        return;
    std::lock_guard<std::mutex> locker(active->lock_);
    active->messages_.append(text);
}

} // namespace kestro::test
