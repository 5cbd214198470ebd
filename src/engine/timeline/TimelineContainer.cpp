/*
 * Runs the control side of one deck's timeline: it builds and tears down the audio chain, keeps
 * the clip lists, starts and stops the engine, and passes tempo, sync, scratch and jog values to
 * the stages that use them. Adding a clip changes only the clip list, while removing takes it off
 * the clip list and then the active list; both then wake the worker and notify the view. Transport
 * calls decide under one lock whether the engine starts at once or the worker starts it later.
 * Teardown depends on order: the worker ends first, then the chain is disconnected, then the clips
 * go, and the notifier shuts down last.
 */
#include "engine/timeline/TimelineContainer.h"

#include "engine/ConnectionManager.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/BeatSyncServer.h"
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineItem.h"
#include "os/file/LogFile.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "os/thread/Thread.h"

#include <algorithm>

namespace engine::timeline
{

using os::thread::ScopedCriticalSection;

// jog_ is built from wrapper_'s scratch plugin, so wrapper_ must stay declared before jog_ in the
// class.
TimelineContainer::TimelineContainer(ConnectionManager* connections, cache::CacheSystem* cache)
    : connections_(connections != nullptr ? connections : ConnectionManager::instance())
    , cache_(cache != nullptr ? cache : cache::CacheSystem::instance())
    , wrapper_(PCM_FLOAT, 2, connections_)
    , stretcher_(fx::TimeStretch::kDefaultEngine, connections_)
    , jog_(wrapper_.scratch())
{
    (void)scratch_.ensure(int64_t{kScratchFrames} * 8 * 4);
    grid_ = std::make_unique<BpmGrid>(this);
    worker_ = std::make_unique<os::thread::Thread>(String("TimelineContainer thread"));
    worker_->bind(this, &TimelineContainer::workerLoop);
    // The worker runs from here on while the constructor continues, so what it may touch, the grid
    // included, is created above. The result is kept because the destructor may only wait for a
    // worker that really started.
    workerStarted_ = worker_->start();
    if (!workerStarted_)
        log_message("", "TimelineContainer: could not start the TimelineContainer thread");
    connectChain();
    joinBeatSync();
}

// In each connect call the first argument is the source and the second the stage that reads it:
// seekable face, wrapper, stretcher, plain face. The timeline is therefore both the start and the
// end of its own chain, which is why two faces are registered.
void TimelineContainer::connectChain()
{
    connections_->registerItem(this, &plainFace(), true, true, "Player", 33, 2, 2);
    connections_->registerSeekableItem(this, &seekableFace(), true, true, "Player", 33, 2, 2);
    // A failed link leaves the deck silent: it is logged, not only traced.
    if (!connections_->connectSeekable(&seekableFace(), &wrapper_.seekableFace()))
        log_message("", "Could not connect TimelineContainer to positionwrapper");
    wrapper_.engine().setTimeStretcher(&stretcher_);
    if (!connections_->connect(&wrapper_.plainFace(), &stretcher_.plainFace()))
        log_message("", "Could not connect TimeStretch to positionwrapper");
    if (!connections_->connect(&stretcher_.plainFace(), &plainFace()))
        log_message("", "Could not connect Positionwrapper to TimelineContainer");
}

TimelineContainer::~TimelineContainer()
{
    leaveBeatSync();
    // Cleared before the wake below, so that the worker finds the flag down when the semaphore
    // releases it.
    running_.store(false);
    // Without a started worker nobody would post workerEnd_, and the wait would not return.
    if (workerStarted_) {
        wake_.post();
        workerEnd_.wait(0);
    }
    worker_.reset();
    // The links are cut before the clips are destroyed, so that the chain no longer leads to them.
    connections_->disconnect(&stretcher_.plainFace(), &plainFace());
    connections_->disconnect(&wrapper_.plainFace(), &stretcher_.plainFace());
    connections_->disconnectSeekable(&seekableFace(), &wrapper_.seekableFace());
    removeAllItems();
    {
        // Preview clips belong to whoever showed them; they only lose their link to this timeline.
        std::vector<TimelineItem*> previews;
        {
            // The pointers are copied first because the list is cleared before the clips are
            // detached; detach() expects clips that are already off the lists.
            DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
            previews.assign(reader.list().begin(), reader.list().end());
        }
        clips_.beginEdit().clear();
        clips_.commit();
        for (TimelineItem* item : previews)
            detach(item);
    }
    connections_->unregisterItem(&plainFace());
    connections_->unregisterSeekableItem(&seekableFace());
    // stretcher_ is declared after wrapper_ and so is destroyed before it; the engine inside the
    // wrapper must not keep a pointer to it.
    wrapper_.engine().setTimeStretcher(nullptr);
    grid_.reset();
    // Comes after removeAllItems(), which still posts through the notifier.
    notifier_.shutdown();
}

void TimelineContainer::unload()
{
    // Stopping and removing come before the callbacks are cleared; in the other order their
    // notifications would have no receiver.
    stop(true);
    removeAllItems();
    mute_.store(true);
    notifier_.setPositionCallback(nullptr);
    notifier_.setVisualCallback(nullptr);
    notifier_.setStateCallback(nullptr);
}

void TimelineContainer::wakeWorker()
{
    wake_.post();
}

// ---- clips --------------------------------------------------------------------------------------------------------

void TimelineContainer::addItem(TimelineItem* item, bool suppress)
{
    if (item == nullptr)
        return;
    // Owner, delegates and connection are set up before the commit below, because from the commit
    // on the worker can find the clip and act on it.
    item->setOwner(this, suppress);
    if (PositionWrapper* wrapper = item->positionWrapper())
        wrapper->engine().start();
    // The clip enters idle; the worker woken below decides from the play position whether it
    // becomes near or playing.
    item->setPlayMode(TimelineItem::kIdle, -1);
    item->bindDelegates([this](TimelineItem* clip, bool all) { seekReaderReady(clip, all); },
                        [this](TimelineItem* clip, int64_t position, int64_t frames) {
                            // A redraw hint: dropped rather than waited for when the queue is full, so that a
                            // generator thread never waits for the notification thread. A view redraws only the
                            // frames a hint names, so after a dropped one the next hint names none: all of them.
                            const bool lost = waveformHintLost_.exchange(false);
                            // The flag was cleared before this post and is raised again if the
                            // post fails, so a request for a whole redraw survives several full
                            // queues in a row.
                            if (!notifier_.tryPost(TimelineNotification::onItemWaveformChanged(
                                    clip, lost ? 0 : position, lost ? 0 : frames)))
                                waveformHintLost_.store(true);
                        });
    connections_->connectSeekable(item, &seekableFace());
    bool wasEmpty = false;
    {
        std::list<TimelineItem*>& edit = clips_.beginEdit();
        // Read before the insertion, so the not-empty notice goes out only when the list goes from
        // no clips to one. Preview clips count as well.
        wasEmpty = edit.empty();
        edit.push_back(item);
        clips_.commit();
    }
    wakeWorker();
    notifier_.postContentsChanged(false);
    if (wasEmpty)
        notifier_.post(TimelineNotification::onContainerNotEmpty());
}

void TimelineContainer::detach(TimelineItem* item)
{
    item->setPlayMode(TimelineItem::kIdle, -1);
    connections_->disconnectSeekable(item, &seekableFace());
    item->setOwner(nullptr, true);
    item->unbindDelegates();
    // A seek in preparation would otherwise go on waiting for a clip whose ready delegate has just
    // been unbound.
    forgetSeekWait(item);
}

void TimelineContainer::removeItem(TimelineItem* item)
{
    if (item == nullptr)
        return;
    bool empty = false;
    {
        // The clip list comes first: a clip taken only off the active list could be put back there
        // by a worker pass that still finds it here.
        std::list<TimelineItem*>& edit = clips_.beginEdit();
        edit.remove(item);
        empty = edit.empty();
        clips_.commit();
    }
    {
        std::vector<TimelineItem*>& edit = active_.beginEdit();
        edit.erase(std::remove(edit.begin(), edit.end(), item), edit.end());
        active_.commit();
    }
    detach(item);
    wakeWorker();
    // Returns once the view has handled the removal, so the caller can then destroy the clip
    // without the view still using it.
    notifier_.postContentsChanged(true);
    if (empty)
        notifier_.post(TimelineNotification::onContainerEmpty());
}

void TimelineContainer::removeAllItems()
{
    std::vector<TimelineItem*> removed;
    bool empty = false;
    {
        std::list<TimelineItem*>& edit = clips_.beginEdit();
        for (auto it = edit.begin(); it != edit.end();) {
            if (!(*it)->isPreview()) {
                removed.push_back(*it);
                it = edit.erase(it);
            } else {
                ++it;
            }
        }
        // False when preview clips stay behind, in which case no empty notice is posted.
        empty = edit.empty();
        clips_.commit();
    }
    {
        std::vector<TimelineItem*>& edit = active_.beginEdit();
        // Filters by the clips collected above, so preview clips on the active list stay there.
        edit.erase(std::remove_if(edit.begin(), edit.end(),
                                  [&](TimelineItem* item) {
                                      return std::find(removed.begin(), removed.end(), item) != removed.end();
                                  }),
                   edit.end());
        active_.commit();
    }
    wakeWorker();
    // Sent before anything is deleted, so that the view lets go of the clips while they still
    // exist.
    notifier_.postContentsChanged(true);
    if (empty)
        notifier_.post(TimelineNotification::onContainerEmpty());
    // Every removed clip loses its owner before any is destroyed, so that a repeat's source does not destroy the
    // repeat a second time.
    for (TimelineItem* item : removed)
        detach(item);
    for (TimelineItem* item : removed)
        delete item;
}

// Clips with the same start are all first, since only a strictly earlier one counts: with starts
// 0, 0 and 44100, both clips at 0 give true. Preview clips are ignored as rivals. The item must
// not be null.
bool TimelineContainer::isFirstItem(TimelineItem* item) const
{
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    const int64_t start = item->timelineStart();
    for (TimelineItem* other : reader.list()) {
        if (other != item && !other->isPreview() && other->timelineStart() < start)
            return false;
    }
    return true;
}

// Looks at the clip list, not at the active list: true when the timeline is empty or holds nothing
// but preview clips.
bool TimelineContainer::hasNoActiveItems() const
{
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    return std::none_of(reader.list().begin(), reader.list().end(),
                        [](TimelineItem* item) { return !item->isPreview(); });
}

void TimelineContainer::clipRecords(std::vector<TimelineClipRecord>& records)
{
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* item : reader.list()) {
        TimelineClipRecord record;
        // A clip without a cache item still gets a record, with source length 0 and an empty
        // title.
        if (item->getCacheItem() != nullptr) {
            if (item->waveformGenerator() == nullptr)
                item->fetchWaveformGenerator();
            if (item->beatGenerator() == nullptr)
                item->fetchBeatGenerator();
            record.sourceLength = item->sourceLength();
            record.displayTitle = item->displayTitle();
            record.titleTagged = item->hasTitleTag();
        }
        record.position = item->position();
        record.row = item->row();
        record.timelineStart = item->timelineStart();
        record.timelineLength = item->timelineLength();
        record.stretchRatio = item->stretchRatio();
        record.waveformGenerator = item->waveformGenerator();
        record.beatGenerator = item->beatGenerator();
        record.item = item;
        records.push_back(record);
    }
}

// ---- transport and tempo ------------------------------------------------------------------------------------------

void TimelineContainer::play(bool notify)
{
    fx::PositionEngine& engine = wrapper_.engine();
    {
        // Held over both the check and the start, so that a stop() or the worker cannot change the
        // state in between.
        std::lock_guard<std::mutex> guard(startLock_);
        if (engine.isPlaying() || startPending_)
            return;
        // Called for a waiting start too; stop() makes the matching call whether the engine ran or
        // the start was still waiting.
        cache_->playerStarted();
        if (startDecodedAt(playPosition())) {
            engine.start();
        } else {
            // The worker takes over from here: it starts the engine once the audio is decoded, or
            // when the time since startAsked_ exceeds the limit.
            startPending_.store(true);
            startAsked_ = std::chrono::steady_clock::now();
        }
    }
    wakeWorker();
    // State 0 reports playing and 1, in stop(), stopped. It is posted for a waiting start as well.
    if (notify)
        notifier_.post(TimelineNotification::onPlayStateChange(0));
    if (syncState() == kSynced)
        BeatSyncServer::instance()->masterIfNone(this);
}

void TimelineContainer::stop(bool notify)
{
    fx::PositionEngine& engine = wrapper_.engine();
    {
        std::lock_guard<std::mutex> guard(startLock_);
        // Withdraws a waiting start and remembers that there was one, so that stopping before the
        // audio is decoded still counts as a stop. With neither a running engine nor a waiting
        // start, nothing is posted.
        const bool waiting = startPending_.exchange(false);
        if (!engine.isPlaying() && !waiting)
            return;
        engine.stop();
    }
    cache_->playerStopped();
    if (notify)
        notifier_.post(TimelineNotification::onPlayStateChange(1));
    // A stopped deck gives up the master role but stays in sync mode, so a later play() can claim
    // the role again if no other deck has it.
    if (syncState() == kMaster)
        setSyncState(kSynced);
}

bool TimelineContainer::isPlaying()
{
    // The wait first: the worker starts the engine before it clears the wait, so one of the two is seen in between.
    return startPending_.load() || wrapper_.engine().isPlaying();
}

int64_t TimelineContainer::playPosition() noexcept
{
    return static_cast<int64_t>(wrapper_.engine().position(false));
}

void TimelineContainer::requestSeek(int64_t position, float fadeMilliseconds)
{
    // Stored before the wake, so that the woken worker finds the target.
    pendingSeek_.set(position, fadeMilliseconds);
    wakeWorker();
}

void TimelineContainer::setPlaybackRate(float rate)
{
    playbackRate_.store(rate);
    // The engine runs at the product of both: a grid ratio of 1.05 and a rate of 1.02 give 1.071.
    // Only the caller's part is stored, so playbackRate() returns 1.02.
    wrapper_.engine().setRate(gridRatio() * rate);
}

float TimelineContainer::playbackRate() const noexcept
{
    return static_cast<float>(playbackRate_.load());
}

void TimelineContainer::setStretchFactor(float factor)
{
    // Stretcher and engine each hold the factor and must be given the same one; the pitch factor
    // is reset to 1 so that only the tempo changes.
    stretcher_.setTempoFactor(factor);
    stretcher_.setPitchFactor(1.0f);
    wrapper_.engine().setStretchFactor(factor);
}

void TimelineContainer::setKeylockOn(bool on)
{
    stretcher_.setKeylockOn(on);
    wrapper_.engine().setKeylock(on);
}

void TimelineContainer::setPitchRange(double range) noexcept
{
    wrapper_.engine().beatSyncPlugin().setPitchRange(range);
}

double TimelineContainer::pitchRange() noexcept
{
    return wrapper_.engine().beatSyncPlugin().pitchRange();
}

double TimelineContainer::syncTempoRatio() const noexcept
{
    BeatSyncRecord record;
    // The length check also keeps the division below from dividing by zero.
    if (!BeatSyncServer::instance()->latest(&record) || !record.beatInfo.playing || record.beatLength <= 0)
        return 0.0;
    const StreamInfo own = currentStreamInfo();
    if (own.beatLength() <= 0 || !own.secondFlag())
        return 0.0;
    // With keylock on, the master's tempo is in its stretch factor, otherwise in its speed.
    // Example: own beat length 22050, master's 21000 at rate 1.0 gives 1.05, so this deck must run
    // 5 % faster.
    const double masterRate = record.beatInfo.keylock ? record.beatInfo.factor : record.speed;
    return static_cast<double>(own.beatLength()) / record.beatLength * masterRate;
}

bool TimelineContainer::syncOutOfRange() noexcept
{
    return wrapper_.engine().beatSyncPlugin().syncOutOfRange();
}

void TimelineContainer::setScratchSettings(double smoothing, double sensitivity, double startTime, double plateMass,
                                           double bendSensitivity)
{
    // The same plugin that jog_ was built on, so these values shape how jogMove() and
    // setJogTouch() are heard.
    fx::ScratchPlugin& scratch = wrapper_.scratch();
    scratch.setSmoothing(smoothing);
    scratch.setSensitivity(sensitivity);
    scratch.setStartTime(startTime);
    scratch.setPlateMass(plateMass);
    scratch.setBendSensitivity(bendSensitivity);
}

void TimelineContainer::jogMove(int value, uint64_t timestamp, int mode)
{
    HighResolutionTimestamp stamp = HighResolutionTimestamp::now();
    // Only the counter is replaced, so the jog input sees the time of the controller's event and
    // not the time at which this call ran.
    stamp.counter = static_cast<int64_t>(timestamp);
    jog_.jogMove(value, stamp, mode);
}

void TimelineContainer::setJogTouch(bool touched)
{
    jog_.setJogTouch(touched);
}

// ---- beat sync ------------------------------------------------------------------------------------------------------

void TimelineContainer::onBeatSyncStateChange(int state)
{
    // Called under the election lock: must not wait for the notification thread.
    (void)notifier_.tryPost(TimelineNotification::onBeatSyncStateChange(state));
}

// The clip-owner face and the grid: TimelineContainerGrid.cpp.

} // namespace engine::timeline
