#pragma once

#include "base/primitives/String.h"
#include "engine/cache/GeneratorAbs.h"
#include "engine/cache/HotspotNotificationIf.h"
#include "engine/cache/OverlapBlockSplitterCallbackIf.h"
#include "engine/cache/WaveformCacheCallbackIf.h"
#include "engine/cache/WaveformGeneratorNotification.h"
#include "engine/cache/WaveformLevels.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace engine::tools
{
class IxoFileWave;
class RealFft;
} // namespace engine::tools

namespace engine::cache
{

class BlockSourceRegistry;
class CacheItemNotificationIf;
class Hotspot;
class OverlapBlockSplitter;

// The "WAVE" generator: cuts a track's decoded audio into windows of 2,048 frames every 512 frames and keeps per
// 512-frame section a summary entry (peak pair and a colour from the window's low, middle and high energy; see
// WaveformMath.h). It answers drawing requests at any zoom (waveformForRange) through WaveformLevels, and stores its
// tables in the track's "WAVE" block when the analysis ends, or when it is destroyed before that (state [1], so
// that the next opening resumes), so that the next opening needs no analysis.
//
// Fine drawing (fewer than 512 frames per unit) needs audio beyond the tables. It comes from a reader of the
// generator's own (a Hotspot on the track, medium priority), asked for the first time such audio is needed: a
// generator on a complete block opens no decoder until then. The reader is made on a short-lived thread of the
// generator (opening a track may scan the whole file) and taken into use by the next drawing request; its blocks are
// decoded by the cache's workers. The drawing thread never opens or decodes anything: until the audio is decoded a
// request draws silence there, and the listeners hear waveformChanged when the reader is made and when more is ready.
//
// Threads and locks:
// - init, process, reset and finish run on the thread that feeds the cache item, under processLockM; windowReady
//   runs inside process.
// - waveformForRange runs on the drawing thread (the GUI thread), one call at a time, under drawLockM.
// - Every access to the tables takes tableLockM (lockTables/unlockTables); it is never held while audio is read.
// - Listener registration and waveformChanged use the listener lock.
// - The reader's callbacks run on cache workers and take no generator lock but the listener lock.
// - Lock order: processLockM, drawLockM, then tableLockM; the listener lock alone.
class WaveformGeneratorA : public GeneratorAbs,
                           public WaveformCacheCallbackIf,
                           public OverlapBlockSplitterCallbackIf,
                           public HotspotNotificationIf
{
  public:
    // Largest number of values one drawing request may ask for.
    static constexpr int32_t kMaxValues = 10000;

    // `block` outlives the generator. Reads the block's state array (array 8) and loads its tables: [1] incomplete
    // (needs data), [2] complete (needs none); any other single byte loads nothing; a longer state empties the
    // arrays and, like an empty one, becomes [1]. Opens no decoder.
    // The fine-drawing reader, when it is made, uses `registry` (null: the process-wide one) and has its decode steps
    // queued with `scheduler` (null: the process-wide cache system), which also deletes it.
    WaveformGeneratorA(tools::IxoFileWave* block, const String& path, CacheItemNotificationIf* scheduler = nullptr,
                       BlockSourceRegistry* registry = nullptr);
    // Before finish, a generator that received audio stores its partial tables with state [1]. Then the reader is
    // handed back to its scheduler.
    ~WaveformGeneratorA() override;
    WaveformGeneratorA(const WaveformGeneratorA&) = delete;
    WaveformGeneratorA& operator=(const WaveformGeneratorA&) = delete;

    // GeneratorIf
    void init(int64_t lengthFrames, int32_t channels, engine::SampleFormat format, int32_t samplerate) override;
    [[nodiscard]] bool needsData() const override { return needsDataM.load(std::memory_order_acquire); }
    // 512 x the first section without an entry (the sections after the table count as absent).
    [[nodiscard]] int64_t nextNeededPosition() const override;
    // Emits the windows of the track's last frames, stores the tables in the block with state [2] and marks them
    // complete. Without any chunk received it only ends the generator's need for data; the block is untouched.
    void finish() override;
    // A chunk whose sections all have entries is ignored; the others go to the splitter.
    void process(const float* buffer, int32_t bytes, int64_t positionBytes) override;

    // Forgets every table and restarts the analysis (needsData true again); the block keeps its arrays until the
    // next finish.
    void reset() override;

    // The drawing request: `count` values (1 to 10,000, else 0 is returned) for the units from `start` (a negative
    // start counts as 0), `framesPerUnit` frames each (above 0 and at most 10^15, else 0 is returned). `values` points
    // to a buffer owned by the generator, valid until the next call. Each value is maximum byte << 24 | minimum byte <<
    // 16 | colour; units without analysed audio are silence (0x7F7F0000). Below 16 frames per unit the values come from
    // decoded audio, and the count returned stops at the first unit whose audio is not decoded yet.
    int32_t waveformForRange(double start, int32_t count, double framesPerUnit, const uint32_t** values);

    // How far past its own frames [q, q + framesPerUnit) a unit's value reads: `behind` frames before q (the level
    // blocks that straddle it) and `ahead` frames after its end (the colour smoothing looks about ten units and two
    // sections ahead). A change over frames [p, p + n) can alter the units starting in [p - ahead - framesPerUnit,
    // p + n + behind).
    static void drawingReach(double framesPerUnit, double& behind, double& ahead);

    void addNotification(WaveformGeneratorNotification* listener);
    void removeNotification(WaveformGeneratorNotification* listener);

    // Inspection.
    [[nodiscard]] bool isFinished() const noexcept { return finishedM.load(std::memory_order_acquire); }
    [[nodiscard]] bool hasReader() const;
    // The section entry `index` (absent: nullopt) and the number of sections in the table.
    [[nodiscard]] WaveformLevels::Entry sectionEntry(int64_t index);
    [[nodiscard]] int64_t sectionCount();

    // WaveformCacheCallbackIf (drawing thread)
    bool computePeak(double position, double framesPerUnit, uint16_t& peak) override;
    void lockTables() override { tableLockM.enter(); }
    void unlockTables() override { tableLockM.leave(); }

    // OverlapBlockSplitterCallbackIf (feeding thread)
    void windowReady(const float* samples, int32_t frames, int64_t position) override;

    // HotspotNotificationIf: the fine-drawing reader (cache workers; requestDecoding also the drawing thread)
    void requestDecoding(Hotspot* hotspot) override;
    // Tells the listeners of the frames the reader's decode steps published since the last time (nothing when none).
    void blockReady(Hotspot* hotspot) override;
    void lengthKnown(Hotspot*, int64_t*) override {}
    void durationKnown(Hotspot*, int64_t*) override {}
    void hotspotRemoved(Hotspot*) override {}

  private:
    void loadTables();
    // Writes arrays 1 to 6 from the tables (under the table lock).
    void storeTables();
    // The smoothed colour of a unit of `framesPerUnit` frames at frame `position` from the section entries; sets
    // `settled` when every entry it averaged was present (or lies past the end of complete tables).
    uint16_t smoothedColour(double framesPerUnit, double position, bool& settled);
    // Fills displayM for framesPerUnit >= 16 from the level tables; returns the count.
    int32_t fillFromLevels(double a, int32_t count, double framesPerUnit);
    // Brings audioM up to date with the reader for the wanted range (once per drawing request); true when it holds
    // audio.
    bool refreshFineAudio();
    [[nodiscard]] CacheItemNotificationIf* scheduler() const;
    void notifyListeners(int64_t position, int64_t frames);
    // The reader maker's thread: opens the reader, hands it over through madeM and tells the listeners.
    void makeReader();

    os::thread::CriticalSection listenersLockM;
    std::vector<WaveformGeneratorNotification*> listenersM;
    tools::IxoFileWave* blockM;
    String pathM;
    HighResolutionTimestamp resizeTimeM;
    std::atomic<bool> needsDataM{true};
    std::atomic<bool> finishedM{false};
    std::atomic<bool> receivedM{false};
    WaveformLevels levelsM;
    std::unique_ptr<OverlapBlockSplitter> splitterM;
    // Transform: 2,048 points; its time buffer is the mono window, its spectrum 1,025 complex values.
    std::unique_ptr<tools::RealFft> fftM;
    std::vector<float> windowM;
    std::vector<float> magnitudesM;
    // Fine drawing (drawing thread, under drawLockM).
    CacheItemNotificationIf* schedulerM;
    BlockSourceRegistry* registryM;
    Hotspot* hotspotM = nullptr;
    bool readerFailedM = false;
    bool makerStartedM = false;
    std::thread makerM;
    std::atomic<Hotspot*> madeM{nullptr};
    std::atomic<bool> makerDoneM{false};
    std::vector<float> audioM;
    int64_t audioStartM = 0;
    int64_t audioFramesM = 0;
    int32_t audioChannelsM = 0;
    int64_t wantStartM = 0;  // frames
    int64_t wantLengthM = 0; // frames
    bool fineRefreshedM = false;
    bool fineAudioM = false;
    std::vector<uint32_t> displayM;
    bool reloadM = false;
    std::atomic<bool> fineStaleM{false}; // the reader decoded more since audioM was read
    mutable os::thread::CriticalSection drawLockM;
    mutable os::thread::CriticalSection tableLockM;
    os::thread::CriticalSection processLockM;
};

} // namespace engine::cache
