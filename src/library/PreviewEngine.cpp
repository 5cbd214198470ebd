/*
 * Plays one track at a time through a chain of timeline, volume stage and switchable output, and
 * draws its waveform. load() builds the clip, attaches it to the timeline and places its reader;
 * follow() has to be called now and then to move that reader with the play position. routeTo()
 * picks where the volume stage's audio goes, independently of the clip. A loaded clip goes away
 * through removeClip(), which load(), unload() and the destructor share.
 */
#include "library/PreviewEngine.h"

#include "engine/ConnectionManager.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/timeline/TimelineItem.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

// connections_ is declared before timeline_ and volume_, so it is already resolved when they are
// built with it.
PreviewEngine::PreviewEngine(ConnectionManager* connections, engine::cache::CacheSystem* cache)
    : connections_(connections != nullptr ? connections : ConnectionManager::instance())
    , cache_(cache)
    , timeline_(engine::PCM_FLOAT, 2, connections_)
    , volume_(connections_)
{
    connections_->connect(&timeline_.plainFace(), &volume_.plainFace());
}

PreviewEngine::~PreviewEngine()
{
    timeline_.engine().stop();
    routeTo(nullptr);
    removeClip();
    connections_->disconnect(&timeline_.plainFace(), &volume_.plainFace());
}

int64_t PreviewEngine::length() const
{
    return clip_ != nullptr ? std::max<int64_t>(clip_->sourceLength(), 0) : 0;
}

QString PreviewEngine::load(const QString& path)
{
    removeClip();
    timeline_.engine().publishValue(0);
    if (path.isEmpty())
        return QStringLiteral("No track is chosen.");
    if (!QFileInfo(path).isFile())
        return QStringLiteral("The file is missing: %1").arg(path);
    // Opening reads the track's header (and may scan it): here, never on the audio thread.
    auto* clip = new engine::timeline::TimelineItem(String(path.toUtf8().constData()), 0, 0, cache_, connections_);
    if (clip->getCacheItem() == nullptr || clip->positionWrapper() == nullptr) {
        delete clip;
        return QStringLiteral("The file cannot be played: %1").arg(path);
    }
    clip->positionWrapper()->engine().start();
    // The waveform callback only sets an atomic flag, as it may run on a generator's thread. It is
    // bound before the generator is fetched, so that an early report is not missed.
    clip->bindDelegates([](engine::timeline::TimelineItem*, bool) {},
                        [this](engine::timeline::TimelineItem*, int64_t, int64_t) { waveformChanged_.store(true); });
    (void)clip->fetchWaveformGenerator();
    if (!connections_->connectSeekable(clip, &timeline_.seekableFace())) {
        clip->unbindDelegates();
        delete clip;
        return QStringLiteral("The preview could not take the track.");
    }
    // Stored once the connection is made, so the failures above leave clip_ null. placeReader()
    // below needs it set, as it returns at once without a clip.
    clip_ = clip;
    path_ = path;
    waveformChanged_.store(true);
    placeReader(0);
    return {};
}

void PreviewEngine::unload()
{
    removeClip();
}

void PreviewEngine::removeClip()
{
    engine::timeline::TimelineItem* clip = clip_;
    if (clip == nullptr)
        return;
    clip_ = nullptr;
    path_.clear();
    // The disconnection returns once no read of the timeline can still reach the clip.
    connections_->disconnectSeekable(clip, &timeline_.seekableFace());
    // The waveform callback holds `this` and the clip may still be set to play: both are undone
    // before the clip is deleted.
    clip->unbindDelegates();
    clip->setPlayMode(engine::timeline::TimelineItem::kIdle, -1);
    delete clip;
    waveformChanged_.store(true);
}

void PreviewEngine::placeReader(int64_t frame)
{
    if (clip_ == nullptr)
        return;
    readerAt_ = std::max<int64_t>(frame, 0);
    clip_->setPlayMode(engine::timeline::TimelineItem::kPlaying, readerAt_);
}

int64_t PreviewEngine::follow()
{
    const auto position = static_cast<int64_t>(timeline_.engine().position(false));
    // The distance counts both ways, so a jump back moves the reader too. With the reader at 0,
    // position 4410 leaves it there and 4411 moves it.
    if (clip_ != nullptr && std::llabs(position - readerAt_) > kReaderStepFrames)
        placeReader(position);
    return position;
}

bool PreviewEngine::routeTo(engine::DataReadAbs* target, int left, int right)
{
    int64_t lastRead = 0;
    if (target != nullptr && target == target_ && left == left_ && right == right_ &&
        connections_->findConnection(&volume_.plainFace(), target, lastRead))
        return true; // already there
    // A target that went away took the connection with it (and may be gone): only a registered one is disconnected.
    ConnectionItem item;
    if (target_ != nullptr && connections_->copyItem(target_, item))
        connections_->disconnect(&volume_.plainFace(), target_);
    // Cleared until the new connection is made, so a refusal leaves routedTo() null.
    target_ = nullptr;
    left_ = left;
    right_ = right;
    if (target == nullptr)
        return true;
    // One negative channel is enough for the plain connection. Left 2 and right 3 send the volume
    // stage's channel 0 to 2 and its channel 1 to 3.
    const bool connected = left < 0 || right < 0
                               ? connections_->connect(&volume_.plainFace(), target)
                               : connections_->connectChannels(&volume_.plainFace(), target, {0, 1}, {left, right});
    if (connected)
        target_ = target;
    return connected;
}

QImage PreviewEngine::waveformImage(int width, int height, const QColor& colour)
{
    if (clip_ == nullptr || width <= 0 || height <= 0)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    auto* generator = dynamic_cast<engine::cache::WaveformGeneratorA*>(clip_->waveformGenerator());
    const int64_t frames = length();
    if (generator == nullptr || frames <= 0)
        return image;
    const int32_t count = std::min<int32_t>(width, engine::cache::WaveformGeneratorA::kMaxValues);
    const uint32_t* values = nullptr;
    // Each value covers an equal share of the track: 8,820,000 frames on 800 columns give 11,025
    // frames per value.
    const int32_t got =
        generator->waveformForRange(0.0, count, static_cast<double>(frames) / static_cast<double>(count), &values);
    if (values == nullptr)
        return image;
    QPainter painter(&image);
    painter.setPen(colour);
    // Spreads the bytes 0 to 255 over the rows height - 1 to 0. At a height of 256 the scale is 1,
    // and the bytes 200 and 60 give a line from row 55 to row 195.
    const double scale = static_cast<double>(height - 1) / 255.0;
    for (int32_t x = 0; x < got; ++x) {
        const int maximum = static_cast<int>((values[x] >> 24) & 0xFF);
        const int minimum = static_cast<int>((values[x] >> 16) & 0xFF);
        // 0 is the top of the scale: the larger byte is drawn higher.
        const int top = static_cast<int>((255 - std::max(maximum, minimum)) * scale);
        const int bottom = static_cast<int>((255 - std::min(maximum, minimum)) * scale);
        painter.drawLine(x, top, x, std::max(top, bottom));
    }
    return image;
}
