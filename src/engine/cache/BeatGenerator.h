#pragma once

#include "base/primitives/String.h"
#include "engine/DoubleBufferedVector.h"
#include "engine/cache/BeatGeneratorNotification.h"
#include "engine/cache/GeneratorAbs.h"
#include "engine/cache/GeneratorNotification.h"
#include "os/thread/CriticalSection.h"
#include "platform/beats/BeatTrackerIf.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine::tools
{
class IxoFileBeat;
}

namespace engine::cache
{

// The "BEAT" generator: feeds a track's decoded audio to a beat tracker and fills the "BEAT" block of the track's
// container with the beat grid (int64 frames, ascending) and the tempo.
//
// The tracker comes from the factory given at construction and is created in init() for the stream's channel count
// (1 to 8) at 44,100 Hz, or at the source's own rate when the track's file has a rate that divides 44,100 (22,050,
// 11,025 ...; see setSourceSamplerate): the cache reads such a file resampled to 44,100 Hz, whose frame k x n is
// the file's frame n itself (k = 44,100 / source rate), so the tracker is fed every k-th frame, which is the file's
// own stream, and its beat positions are multiplied by k (should the tracker refuse that rate, it is made at
// 44,100 Hz). A stream the tracker refuses (no factory, a channel count it does not take, a library failure) is not
// analysable: process() ignores it, finish() leaves the list empty with tempo 0, and needsData() turns false after
// finish() so that the owner does not decode it again for this generator.
//
// Threads: init/process/finish on the feeding thread (a cache or analysis worker), reset while no analysis runs
// (GeneratorIf). The beat list is read lock-free (DoubleBufferedVector readers) by the audio path and drawing while
// init, finish and alignToTaps edit it. lockM serialises finish against beatsInRange; listener registration and calls
// use the listener lock.
class BeatGenerator : public GeneratorAbs
{
  public:
    // Most frames handed to the tracker at once.
    static constexpr int32_t kChunkFrames = 16384;

    // `block` and `owner` outlive the generator. `factory` may be empty (no tracker: the track is not analysable).
    BeatGenerator(tools::IxoFileBeat* block, GeneratorNotification* owner, platform::beats::BeatTrackerFactory factory);
    ~BeatGenerator() override;
    BeatGenerator(const BeatGenerator&) = delete;
    BeatGenerator& operator=(const BeatGenerator&) = delete;

    // The sample rate of the track's file when the stream fed to process() is that file resampled to 44,100 Hz (0,
    // the default: the stream's frames are the file's). Takes effect at the next init().
    void setSourceSamplerate(int32_t rate) noexcept { sourceRateM = rate; }
    // Stream frames per frame the tracker is fed (1, or 44,100 / the source rate); set by init().
    [[nodiscard]] int32_t analysisStride() const noexcept { return strideM; }
    // The track's name for the log (its path). Set before init().
    void setTrackName(const String& name) { trackNameM = name; }
    // After a finish() that found no beat: why, as the tracker put it (empty when it found beats, or before).
    [[nodiscard]] const std::string& noBeatsReason() const noexcept { return noBeatsReasonM; }

    // Stores the facts, creates the tracker for `channels` (while data is needed), and cuts the beat list after
    // `lengthFrames`.
    void init(int64_t lengthFrames, int32_t channels, engine::SampleFormat format, int32_t samplerate) override;
    // Analyse the track again (the owner then feeds it from its first frame): a new tracker for the stream init()
    // announced, as init() makes it, also after finish() or when the beats came from the file. The beat list is left
    // as it is until the next finish().
    void reset() override;
    [[nodiscard]] bool needsData() const override { return needsDataM; }
    // While data is needed, the stream frame the tracker needs next (it takes the track in order, from its start:
    // 0 until it is fed); else the length.
    [[nodiscard]] int64_t nextNeededPosition() const override { return needsDataM ? fedToM : lengthM; }
    // Replaces the beat list with the tracker's beats, continued at the last interval up to the length (a track
    // without any gets tempo 0, and the log a line that says why); then tells the listeners and the owner.
    void finish() override;
    // De-interleaves the chunk (every stride-th frame of the stream, counted from its frame 0 by `positionBytes`)
    // into the channel buffers and feeds the tracker; allocates nothing. A chunk that does not start where the last
    // one fed ended (nextNeededPosition) is let pass: the owner feeds it again in order.
    void process(const float* buffer, int32_t bytes, int64_t positionBytes) override;

    [[nodiscard]] DoubleBufferedVector<int64_t>& beats();
    [[nodiscard]] float bpm() const;
    void setBpm(float bpm);

    // Index of the beat at or before `position`; 0 before the first beat and for an empty list.
    [[nodiscard]] int32_t indexAtOrBefore(int64_t position);
    // The beats in [start, start + width) units of `framesPerUnit` frames, as offsets in units from `start`, written
    // over `out` from its first element (appended once it is full). `first` gets the index of the first such beat
    // (0 when none). Returns the number written.
    int32_t beatsInRange(double start, double width, double framesPerUnit, std::vector<double>& out, int32_t& first);
    // Moves the whole grid so that the beat nearest the tapped phase lands on it.
    void alignToTaps(const std::vector<int64_t>& taps);

    void addNotification(BeatGeneratorNotification* listener);
    void removeNotification(BeatGeneratorNotification* listener);

    [[nodiscard]] bool hasTracker() const noexcept { return trackerM != nullptr; }

  private:
    // A new tracker (and its channel buffers) for channelsM when data is needed and the factory makes one; none else.
    void makeTracker();
    void notifyListeners();

    platform::beats::BeatTrackerFactory factoryM;
    std::unique_ptr<platform::beats::BeatTrackerIf> trackerM;
    std::vector<std::vector<float>> channelBuffersM;
    std::vector<const float*> channelPointersM;
    int32_t chunkFramesM = kChunkFrames;
    int32_t sourceRateM = 0;
    int32_t strideM = 1;
    int64_t fedToM = 0; // stream frames fed to the tracker, in order from frame 0
    bool needsDataM = true;
    os::thread::CriticalSection listenersLockM;
    std::vector<BeatGeneratorNotification*> listenersM;
    tools::IxoFileBeat* blockM;
    os::thread::CriticalSection lockM;
    float bpmM = 0.0f;
    bool receivedM = false;
    bool finishedM = false;
    GeneratorNotification* ownerM;
    String trackNameM;
    std::string noBeatsReasonM;
};

} // namespace engine::cache
