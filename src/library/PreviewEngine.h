#pragma once

#include "engine/fx/Volume.h"
#include "engine/timeline/PositionWrapper.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

class ConnectionManager;

namespace engine
{
class DataReadAbs;
}

namespace engine::cache
{
class CacheSystem;
}

namespace engine::timeline
{
class TimelineItem;
}

// The browser's preview player in the engine: a timeline of its own (a position wrapper with its position engine)
// that plays one clip, the previewed track, through a volume stage into one output: the mixer's cue bus or the
// headphone channels of a sound device. It never feeds a deck, and it never feeds the master.
//
//   clip (seekable face, at the engine's positions) -> timeline (plain face) -> "Volume" -> output
//
// The clip reads its track through the track cache as a deck's clips do: a play reader keeps the audio from a little
// before the play position to a second after it decoded by the cache's workers, and follow() moves that window along
// as the position moves. The audio thread only copies decoded blocks; a block not decoded yet plays as silence.
//
// Threads: construction, load, unload, follow, the reader placement, the routing and the waveform run on the GUI
// thread. The engine's transport (start, stop, publishValue) may be used from any thread. The pull runs on the
// thread of the output (a device's audio thread): it allocates nothing in steady state and opens no file.
class PreviewEngine
{
  public:
    // After this many frames played the play reader's window is moved to the position (0.1 s, as a deck's worker).
    static constexpr int64_t kReaderStepFrames = 4410;

    // `connections` and `cache` (the process's when null) outlive the engine.
    explicit PreviewEngine(ConnectionManager* connections = nullptr, engine::cache::CacheSystem* cache = nullptr);
    // Stops, takes the output off its target, removes the clip, unregisters the nodes.
    ~PreviewEngine();
    PreviewEngine(const PreviewEngine&) = delete;
    PreviewEngine& operator=(const PreviewEngine&) = delete;

    // Puts the track on the timeline as its clip, replacing the last one; the position goes to 0 and the transport
    // keeps its state. Empty on success; otherwise why the track cannot be previewed, and no clip is left.
    QString load(const QString& path);
    // Removes the clip (the preview is then silent).
    void unload();
    [[nodiscard]] engine::timeline::TimelineItem* clip() const { return clip_; }
    [[nodiscard]] const QString& path() const { return path_; }
    // The clip's track length in frames; 0 without a clip.
    [[nodiscard]] int64_t length() const;

    [[nodiscard]] engine::timeline::PositionWrapper& timeline() { return timeline_; }
    [[nodiscard]] engine::fx::AudioEffectIf& volumeEffect() { return volume_; }
    // The node the preview's audio leaves from.
    [[nodiscard]] engine::DataReadAbs& output() { return volume_.plainFace(); }

    // Moves the play reader to `frame`, so that a start or a jump there finds its audio decoding.
    void placeReader(int64_t frame);
    // Once in a while (GUI thread): moves the play reader along when the position moved more than
    // kReaderStepFrames since it was placed, and returns the play position.
    int64_t follow();

    // Feeds the output into `target` (null: nowhere), on the target's channels left and right (-1, -1: the plain
    // connection's channels 0 and 1). Replaces the previous route; false when the connection was refused.
    bool routeTo(engine::DataReadAbs* target, int left = -1, int right = -1);
    [[nodiscard]] engine::DataReadAbs* routedTo() const { return target_; }

    // Whether the waveform changed since the last call (generator threads report it).
    [[nodiscard]] bool takeWaveformChange() { return waveformChanged_.exchange(false); }
    // The clip's waveform, `width` x `height`, peaks in `colour` on a transparent ground; a null image without clip.
    [[nodiscard]] QImage waveformImage(int width, int height, const QColor& colour);

  private:
    void removeClip();

    ConnectionManager* connections_;
    engine::cache::CacheSystem* cache_;
    engine::timeline::PositionWrapper timeline_;
    engine::fx::Volume volume_;
    engine::timeline::TimelineItem* clip_ = nullptr;
    QString path_;
    int64_t readerAt_ = 0;
    engine::DataReadAbs* target_ = nullptr;
    int left_ = -1;
    int right_ = -1;
    std::atomic<bool> waveformChanged_{false};
};
