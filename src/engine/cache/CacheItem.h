#pragma once

#include "base/primitives/String.h"
#include "engine/SampleFormat.h"
#include "engine/cache/AnalysisDoneMap.h"
#include "engine/cache/CacheNotification.h"
#include "engine/cache/GeneratorNotification.h"
#include "engine/cache/HotspotNotificationIf.h"
#include "engine/decoder/DecoderNotification.h"
#include "os/thread/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine::decoder
{
class DecoderIf;
}

namespace engine::tools
{
class IxoFileBeat;
class IxoFileContainer;
class IxoFileParser;
class IxoFileWave;
} // namespace engine::tools

namespace engine::cache
{

class BlockSourceRegistry;
class CacheItemNotificationIf;
class GeneratorIf;
class Hotspot;

// The cache's record of one track: its facts (length, duration, rate, channels, artist, title), its cue point and ten
// hot cues, its track-data file, and its two analysis generators ("BEAT" and "WAVE"), which it feeds one block of
// 65,536 frames at a time through a low-priority hotspot of its own (the generator hotspot). It makes hotspots for
// its clients and tells them about analysis progress and about those hotspots.
//
// The cache system keeps one item per path, shared by every clip of the track and reference counted; an analysis run
// makes a private item with itself as the owner. Nothing is read at construction: the first call that needs a fact
// opens the item (reads the track-data file, or asks a decoder when there is none or a generator needs audio).
//
// Threads:
// - open() and the getters/setters run on the clips' threads (UI, clip loader, a deck's timeline thread). Opening is
//   serialised by the open lock and publishes the facts with a release store of the opened flag, so a thread that
//   sees the item opened sees its facts. Length and duration may change later (decoder reports) and are atomic.
// - blockReady of the generator hotspot (feeding, stopping the analysis) runs on a cache worker; lengthKnown and
//   durationKnown on the decoding thread (a worker, the urgent thread, never an audio thread: a read there never
//   decodes); clients are called on those threads, under the client lock.
// - Locks: the feed lock, then inside it the generator list lock (feeding moves the generator hotspot after leaving
//   both: a move takes the hotspot's notification lock, which a cache worker's step holds around the feeding); the
//   generator-state lock is taken alone and briefly: the running flag and the generator hotspot change under it, a
//   start or a resume claims the analysis there before it makes its hotspot and a stop ends the analysis and takes
//   its hotspot in one hold, so that one analysis runs at a time and a stop never gives back a later run's hotspot;
//   stopping then takes the hotspot lock, which is held around the owner's hotspotRemoved (that may wait for a
//   worker), and then the feed lock, where it clears the done map only while the map is still its own run's; the
//   client lock is taken alone. The open lock is outermost.
// - The owner deletes the item (destructor) when nobody else uses it: clients have unregistered and given their
//   hotspots back.
class CacheItem : public GeneratorNotification, public HotspotNotificationIf, public decoder::DecoderNotification
{
  public:
    // Frames of one analysis block, and the bytes of one stereo float block (the generator buffer).
    static constexpr int64_t kAnalysisBlockFrames = AnalysisDoneMap::kBlockFrames;
    static constexpr int64_t kGeneratorBufferBytes = 524288;
    // Flags of startGenerators() and of the generators being fed.
    static constexpr int32_t kBeatGenerator = 1;
    static constexpr int32_t kWaveGenerator = 2;
    static constexpr int kHotcueCount = 10;

    // Where the analysis changes hands (Options::analysisSeam).
    enum class AnalysisStep
    {
        Starting,
        Stopping
    };

    // The collaborators an item uses; every empty member takes the program's own.
    struct Options
    {
        // Makes the "BEAT" generator on the container's beat block (default: the beat generator over the program's
        // beat tracker).
        std::function<std::unique_ptr<GeneratorIf>(tools::IxoFileBeat* block, GeneratorNotification* owner)> beat;
        // Makes the "WAVE" generator on the container's wave block (default: the waveform generator, its drawing
        // reader scheduled by the item's owner).
        std::function<std::unique_ptr<GeneratorIf>(tools::IxoFileWave* block, const String& path)> wave;
        // Opens the item's own decoder, which is only asked for the stream's facts (default: the decoder factory).
        std::function<std::unique_ptr<decoder::DecoderIf>(const String& path, decoder::DecoderNotification* listener)>
            decoder;
        // The block sources the item's hotspots share (default: the process-wide registry).
        BlockSourceRegistry* registry = nullptr;
        // Tests: called where the analysis changes hands, with no lock of the item held: `Starting` by a start or a
        // resume that took the analysis and has not made its generator hotspot yet, `Stopping` by a stop that ended
        // the analysis and has not given its generator hotspot back or cleared its done map yet.
        std::function<void(AnalysisStep step)> analysisSeam;
    };

    // Count 1, facts zero, not opened, generator sub-priority 2 (low). Nothing is read yet.
    CacheItem(const String& path, CacheItemNotificationIf* owner);
    CacheItem(const String& path, CacheItemNotificationIf* owner, Options options);
    // Stops the analysis, deletes the generators, hands every hotspot left back to the owner and writes the
    // track-data file when it changed (a failure is logged and reported: TrackDataWriteFailure.h). Clients are not
    // told.
    ~CacheItem() override;
    CacheItem(const CacheItem&) = delete;
    CacheItem& operator=(const CacheItem&) = delete;

    // The lazy open: reads the track-data file or the decoder's facts, checks them, creates the generators and
    // resumes the analysis when it is incomplete. Once opened only reports a generator's finish to the clients.
    // False (item left without facts) when neither file nor decoder gives the facts or a check fails.
    bool open();
    [[nodiscard]] bool isOpened() const noexcept { return openedM.load(std::memory_order_acquire); }

    // Facts; each opens the item first when it was never opened.
    [[nodiscard]] int64_t durationSamples();
    [[nodiscard]] int64_t sizeSamples();
    [[nodiscard]] int32_t samplerate();
    [[nodiscard]] int32_t channels();
    [[nodiscard]] String artist();
    [[nodiscard]] String title();

    // Cue point and hot cues (index 0 to 9; other indices read as unset and are ignored by the setters).
    [[nodiscard]] bool isCuePointSet();
    [[nodiscard]] int64_t cuePoint();
    [[nodiscard]] bool isHotcueSet(int index);
    [[nodiscard]] int64_t hotcuePoint(int index);
    void setCuePoint(int64_t* position);
    void setHotcuePoint(int* index, int64_t* position);
    void clearHotcue(int* index);

    [[nodiscard]] String path() const { return pathM; }
    [[nodiscard]] static engine::SampleFormat format() noexcept { return engine::PCM_FLOAT; }
    [[nodiscard]] bool hasDecoder() const noexcept { return decoderPresentM.load(std::memory_order_acquire); }
    [[nodiscard]] CacheItemNotificationIf* owner() const noexcept { return ownerM; }

    // The generator named "WAVE" or "BEAT": generator() opens first (null when that fails); the other two do not.
    [[nodiscard]] GeneratorIf* generator(const String& name);
    [[nodiscard]] GeneratorIf* findGenerator(const String& name);
    [[nodiscard]] GeneratorIf* generatorByName(const String& name);
    // Opens the item; true when no analysis is running.
    [[nodiscard]] bool generatorsFinished();
    // Analyse again from the start: bit 0 the beats, bit 1 the waveform. Nothing happens while an analysis runs.
    void startGenerators(uint8_t flags);

    // A clip passes 0 (high) and its source position while it is heard, 2 and 0 otherwise, so that the analysis of a
    // heard track is urgent among low-priority work and starts where it is heard. The beat generator takes the track
    // in order only: it lets those blocks pass and, once the other generators are done, is fed the rest of the track
    // alone, in order, from where it stopped.
    void setPriority(int subPriority, int64_t positionHintFrames);

    // A hotspot for a client at `positionBytes` with a window of `windowBytes`; null when its decoder cannot be made.
    Hotspot* createHotspot(int64_t positionBytes, int64_t windowBytes, int priority, bool schedule, int subPriority);
    // Gives the hotspot back to the owner (which deletes it and clears the pointer).
    void destroyHotspot(Hotspot** hotspot);

    void addNotification(CacheNotification* client);
    void removeNotification(CacheNotification* client);

    // Reference count, changed by the cache system under its registry lock; each returns the new count.
    int32_t addReference() noexcept { return referencesM.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t releaseReference() noexcept { return referencesM.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    [[nodiscard]] int32_t referenceCount() const noexcept { return referencesM.load(std::memory_order_acquire); }

    // Inspection for tests and diagnostics: the generator hotspot (null when no analysis runs), the byte position of
    // the block being analysed, the done map's size and whether a block is done, the track-data container.
    [[nodiscard]] Hotspot* generatorHotspot() const noexcept
    {
        return generatorHotspotM.load(std::memory_order_acquire);
    }
    [[nodiscard]] int64_t currentGeneratorPositionBytes() const noexcept
    {
        return currentGeneratorPositionBytesM.load(std::memory_order_acquire);
    }
    [[nodiscard]] int64_t doneMapSize();
    [[nodiscard]] bool isBlockDone(int64_t block);
    [[nodiscard]] tools::IxoFileContainer* container() const noexcept { return containerM; }
    [[nodiscard]] bool isModified() const;
    // Marks the track-data file for rewriting when the item goes (the timeline view's beat-grid edits).
    void markModified();

    // GeneratorNotification
    void progress(int64_t start, int64_t frames) override;
    void finished() override;

    // HotspotNotificationIf
    void requestDecoding(Hotspot* hotspot) override;
    void blockReady(Hotspot* hotspot) override;
    void lengthKnown(Hotspot* hotspot, int64_t* frames) override;
    void durationKnown(Hotspot* hotspot, int64_t* frames) override;
    void hotspotRemoved(Hotspot* hotspot) override;

    // DecoderNotification: the item's own decoder is only asked for facts; its reports are not used.
    void lengthChanged(int64_t /*frames*/) override {}
    void durationChanged(int64_t /*frames*/) override {}

  private:
    // Counts the callbacks (from hotspots, decoders and generators) under way, so that the destructor frees nothing
    // a worker still uses.
    class CallbackScope
    {
      public:
        explicit CallbackScope(std::atomic<int32_t>& count) noexcept
            : countM(count)
        {
            countM.fetch_add(1, std::memory_order_acq_rel);
        }
        ~CallbackScope() { countM.fetch_sub(1, std::memory_order_acq_rel); }
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

      private:
        std::atomic<int32_t>& countM;
    };

    bool openLocked();
    bool openDecoder();
    bool createGenerators(bool& mustRun);
    void releaseParser();
    void reportFinished();
    void resumeAnalysis();
    // Takes the analysis for a new run (running from now on): the run's number, 0 when an analysis runs.
    uint64_t claimAnalysis();
    void createGeneratorHotspot(int64_t positionBytes);
    Hotspot* createHotspot(int64_t positionBytes, int64_t windowBytes, int priority, bool schedule, int subPriority,
                           Hotspot* existing);
    void feedGenerators();
    // Ends the analysis when `generatorHotspot` is still its generator hotspot (any analysis when null).
    void stopAnalysis(const Hotspot* generatorHotspot);
    void ensureOpened();
    int64_t blockBytes(int64_t block) const noexcept;

    String pathM;
    CacheItemNotificationIf* ownerM;
    Options optionsM;

    os::thread::CriticalSection openLockM;
    std::unique_ptr<decoder::DecoderIf> decoderM;
    std::atomic<bool> decoderPresentM{false};
    std::unique_ptr<tools::IxoFileParser> parserM;
    tools::IxoFileContainer* containerM = nullptr; // the parser's first block
    std::atomic<int32_t> generatorFlagsM{0};
    std::atomic<int64_t> sizeSamplesM{0};
    std::atomic<int64_t> durationSamplesM{0};
    int32_t samplerateM = 0;
    int32_t channelsM = 0;
    String artistM;
    String titleM;
    std::atomic<bool> openedM{false};
    bool factsLoadedM = false; // open lock

    // Cue point and hot cues: written under the cue lock; read lock-free by the timeline.
    mutable os::thread::CriticalSection cueLockM;
    std::atomic<bool> cuePointSetM{false};
    std::atomic<int64_t> cuePointM{0};
    std::array<std::atomic<bool>, kHotcueCount> hotcueSetM{};
    std::array<std::atomic<int64_t>, kHotcueCount> hotcuePointM{};

    os::thread::CriticalSection generatorListLockM;
    std::vector<std::unique_ptr<GeneratorIf>> generatorsM; // generator list lock
    GeneratorIf* beatGeneratorM = nullptr;
    GeneratorIf* waveGeneratorM = nullptr;

    std::atomic<int> subPriorityM{2};
    std::atomic<int64_t> positionHintM{0};
    std::atomic<int32_t> referencesM{1};

    os::thread::CriticalSection hotspotLockM;
    std::vector<Hotspot*> hotspotsM; // hotspot lock
    std::atomic<Hotspot*> generatorHotspotM{nullptr};

    std::vector<float> generatorBufferM; // feed lock
    int64_t generatorBufferFillM = 0;    // feed lock
    std::atomic<int64_t> currentGeneratorPositionBytesM{0};

    // Guards the changes of the running flag and of the generator hotspot (both read lock-free; the destructor takes
    // the hotspot last without it, when nothing starts an analysis any more).
    os::thread::CriticalSection generatorStateLockM;
    std::atomic<bool> generatorsRunningM{false};
    uint64_t analysisRunM = 0; // generator-state lock: the number of the latest run

    os::thread::CriticalSection feedLockM;
    AnalysisDoneMap doneMapM;  // feed lock
    uint64_t doneMapRunM = 0;  // feed lock: the run the done map belongs to
    int64_t beatPassFromM = 0; // feed lock: where the beat generator's own in-order pass of this run started

    os::thread::CriticalSection clientLockM;
    std::vector<CacheNotification*> clientsM; // client lock
    bool analysisFinishedToldM = false;       // client lock
    std::atomic<bool> generatorFinishedPendingM{false};
    std::atomic<bool> endingAnalysisM{false}; // the feeding thread is finishing the generators
    std::atomic<int32_t> callbacksM{0};
};

} // namespace engine::cache
