#include "engine/cache/CacheItem.h"

#include "engine/cache/BeatGenerator.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/CacheItemNotificationIf.h"
#include "engine/cache/CacheItemSanityCheck.h"
#include "engine/cache/GeneratorIf.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/IxoFileBeat.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/cache/TrackDataWriteFailure.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderFactory.h"
#include "engine/decoder/DecoderIf.h"
#include "engine/decoder/DecoderSamplerateWrapper.h"
#include "os/file/LogFile.h"
#include "os/tools/Uuid.h"
#include "platform/beats/BeatTrackerIf.h"

#include <algorithm>
#include <thread>

namespace engine::cache
{

using os::thread::ScopedCriticalSection;

namespace
{

constexpr int64_t kBytesPerSample = 4; // PCM_FLOAT

CacheItem::Options withDefaults(CacheItem::Options options, CacheItemNotificationIf* owner)
{
    if (!options.wave) {
        // The fine-drawing reader of the waveform is scheduled by the item's owner, on the item's block sources.
        BlockSourceRegistry* registry = options.registry;
        options.wave = [owner, registry](tools::IxoFileWave* block,
                                         const String& path) -> std::unique_ptr<GeneratorIf> {
            return std::make_unique<WaveformGeneratorA>(block, path, owner, registry);
        };
    }
    if (!options.beat) {
        options.beat = [](tools::IxoFileBeat* block, GeneratorNotification* owner) -> std::unique_ptr<GeneratorIf> {
            return std::make_unique<BeatGenerator>(block, owner, &platform::beats::createBeatTracker);
        };
    }
    if (!options.decoder)
        options.decoder = &decoder::createDecoder;
    return options;
}

} // namespace

CacheItem::CacheItem(const String& path, CacheItemNotificationIf* owner)
    : CacheItem(path, owner, Options{})
{}

CacheItem::CacheItem(const String& path, CacheItemNotificationIf* owner, Options options)
    : pathM(path)
    , ownerM(owner)
    , optionsM(withDefaults(std::move(options), owner))
{}

CacheItem::~CacheItem()
{
    stopAnalysis(nullptr);
    {
        ScopedCriticalSection guard(generatorListLockM);
        beatGeneratorM = nullptr;
        waveGeneratorM = nullptr;
        generatorsM.clear();
    }
    // The hotspots are handed back without the hotspot lock held: the owner waits for a worker that still runs one,
    // and that worker may be ending the analysis, which takes the hotspot lock. The generator hotspot is claimed
    // here, so that such a worker does not hand it back a second time.
    std::vector<Hotspot*> left;
    {
        ScopedCriticalSection guard(hotspotLockM);
        left.swap(hotspotsM);
        Hotspot* generatorHotspot = generatorHotspotM.exchange(nullptr);
        if (generatorHotspot != nullptr && std::find(left.begin(), left.end(), generatorHotspot) == left.end())
            left.push_back(generatorHotspot);
    }
    for (Hotspot* hotspot : left) {
        if (ownerM != nullptr)
            ownerM->hotspotRemoved(&hotspot);
    }
    // A worker may still be inside a callback of this item (it gave the generator hotspot back from inside one):
    // wait until it left before anything is freed.
    while (callbacksM.load(std::memory_order_acquire) != 0)
        std::this_thread::yield();

    // The parser logs a failed write itself; the old file stays as it was, and the program tells the user.
    if (parserM && parserM->isModified() && !parserM->write(tools::trackDataPath(pathM), false))
        reportTrackDataWriteFailure(pathM);
    containerM = nullptr;
    parserM.reset();
    decoderM.reset();
}

// ---- opening ---------------------------------------------------------------------------------------------------

bool CacheItem::open()
{
    bool result = true;
    {
        ScopedCriticalSection guard(openLockM);
        if (!parserM)
            result = openLocked();
        if (factsLoadedM)
            openedM.store(true, std::memory_order_release);
    }
    if (result)
        reportFinished();
    return result;
}

void CacheItem::ensureOpened()
{
    if (!openedM.load(std::memory_order_acquire))
        open();
}

bool CacheItem::openDecoder()
{
    decoderM = optionsM.decoder(pathM, this);
    engine::AudioStream* stream = decoderM ? decoderM->audioStream() : nullptr;
    if (stream == nullptr) {
        decoderM.reset();
        decoderPresentM.store(false, std::memory_order_release);
        return false;
    }
    decoderPresentM.store(true, std::memory_order_release);
    sizeSamplesM.store(stream->length(), std::memory_order_release);
    durationSamplesM.store(stream->duration(), std::memory_order_release);
    samplerateM = stream->sampleRate();
    channelsM = stream->channels();
    String text;
    artistM = decoderM->artist(text);
    titleM = decoderM->title(text);
    factsLoadedM = true;
    return true;
}

void CacheItem::releaseParser()
{
    ScopedCriticalSection guard(generatorListLockM);
    beatGeneratorM = nullptr;
    waveGeneratorM = nullptr;
    generatorsM.clear();
    containerM = nullptr;
    parserM.reset();
}

bool CacheItem::openLocked()
{
    auto parser = std::make_unique<tools::IxoFileParser>();
    const String filePath = tools::trackDataPath(pathM);
    parser->parse(filePath);

    tools::IxoFileContainer* container = nullptr;
    if (!parser->blocks().empty())
        container = dynamic_cast<tools::IxoFileContainer*>(parser->blocks().front().get());

    bool incomplete = false;
    if (container != nullptr) {
        durationSamplesM.store(container->durationSamples(), std::memory_order_release);
        sizeSamplesM.store(container->durationSamples(), std::memory_order_release);
        samplerateM = container->samplerate();
        channelsM = container->channels();
        currentGeneratorPositionBytesM.store(container->lengthSamples() * container->channels() * kBytesPerSample);
        {
            ScopedCriticalSection guard(cueLockM);
            cuePointSetM.store(container->isCuePointSet());
            cuePointM.store(container->cuePoint());
            for (int i = 0; i < kHotcueCount; ++i) {
                hotcueSetM[static_cast<size_t>(i)].store(container->isHotcueSet(i));
                if (container->isHotcueSet(i))
                    hotcuePointM[static_cast<size_t>(i)].store(container->hotcue(i));
            }
        }
        artistM = container->text(0);
        titleM = container->text(1);
        factsLoadedM = true;
        incomplete = container->lengthSamples() < container->durationSamples();
    } else {
        if (!openDecoder())
            return false;
        auto created = std::make_unique<tools::IxoFileContainer>();
        created->setLengthSamples(0);
        created->setDurationSamples(durationSamplesM.load());
        created->setChannels(channelsM);
        created->setSamplerate(samplerateM);
        String text;
        created->setText(0, decoderM->artist(text));
        created->setText(1, decoderM->title(text));
        created->setText(2, decoderM->extraText2(text));
        created->setText(3, decoderM->year(text));
        created->setText(4, decoderM->extraText1(text));
        created->setGuid(os::tools::Uuid().text());
        container = created.get();
        parser->blocks().push_back(std::move(created));
        parser->setModified(true);
        sizeSamplesM.store(durationSamplesM.load());
        currentGeneratorPositionBytesM.store(0);
        incomplete = true;
    }

    CacheItemSanityCheck check;
    check.durationSamples = durationSamplesM.load();
    check.sizeSamples = sizeSamplesM.load();
    check.samplerate = samplerateM;
    check.channels = channelsM;
    check.currentGeneratorPositionBytes = currentGeneratorPositionBytesM.load();
    check.containerDuration = container->durationSamples();
    check.containerChannels = container->channels();
    check.containerLength = container->lengthSamples();
    check.containerSamplerate = container->samplerate();
    if (const char* failure = check.firstFailure()) {
        log_message("", failure, pathM.c_str());
        // Facts that failed the checks are not served: the item reads as empty.
        durationSamplesM.store(0);
        sizeSamplesM.store(0);
        samplerateM = 0;
        channelsM = 0;
        currentGeneratorPositionBytesM.store(0);
        return false;
    }

    parserM = std::move(parser);
    containerM = container;
    bool mustRun = incomplete;
    if (!createGenerators(mustRun))
        return false;
    if (mustRun)
        resumeAnalysis();
    return true;
}

bool CacheItem::createGenerators(bool& mustRun)
{
    tools::IxoFileContainer* container = containerM;
    const bool containerComplete =
        container->durationSamples() > 0 && container->lengthSamples() >= container->durationSamples();
    generatorFlagsM.store(0);

    bool beatIsNew = container->beatBlocks().empty();
    if (beatIsNew) {
        container->beatBlocks().push_back(std::make_unique<tools::IxoFileBeat>());
        markModified();
    }
    std::unique_ptr<GeneratorIf> beat = optionsM.beat(container->beatBlocks().front().get(), this);

    bool waveIsNew = false;
    std::unique_ptr<GeneratorIf> wave;
    if (optionsM.wave) {
        waveIsNew = container->waveBlocks().empty();
        if (waveIsNew) {
            auto block = std::make_unique<tools::IxoFileWave>();
            block->setReservedA(0);
            container->waveBlocks().push_back(std::move(block));
            markModified();
        }
        wave = optionsM.wave(container->waveBlocks().front().get(), pathM);
    }

    // A complete container whose beat block is empty was analysed and has no beats (silence, a stream the tracker
    // does not take): it is not decoded again for them at every open.
    const bool beatNeeds = beat && beat->needsData() && !(containerComplete && !beatIsNew);
    const bool waveNeeds = wave && wave->needsData();

    if (beatNeeds || waveNeeds) {
        if (!decoderM && !openDecoder()) {
            ScopedCriticalSection guard(generatorListLockM);
            generatorsM.clear();
            containerM = nullptr;
            parserM.reset();
            return false;
        }
        engine::AudioStream* stream = decoderM->audioStream();
        container->setDurationSamples(stream->duration());
        durationSamplesM.store(stream->duration());
        sizeSamplesM.store(stream->duration());
    }

    int32_t flags = 0;
    if (beat) {
        if (!beatIsNew)
            beat->setFlags(1);
        // A file the decoder presents resampled to 44,100 Hz is analysed at its own rate when the generator can.
        if (auto* beatGenerator = dynamic_cast<BeatGenerator*>(beat.get())) {
            beatGenerator->setTrackName(pathM);
            if (decoderM)
                beatGenerator->setSourceSamplerate(decoder::DecoderSamplerateWrapper::sourceSampleRate(*decoderM));
        }
        beat->init(durationSamplesM.load(), container->channels(), engine::PCM_FLOAT, container->samplerate());
        if (beatIsNew || beatNeeds) {
            mustRun = true;
            flags |= kBeatGenerator;
            if (!beatIsNew)
                markModified();
        }
    }
    if (wave) {
        if (!waveIsNew)
            wave->setFlags(1);
        wave->init(durationSamplesM.load(), container->channels(), engine::PCM_FLOAT, container->samplerate());
        if (waveIsNew || waveNeeds || mustRun) {
            mustRun = true;
            flags |= kWaveGenerator;
            if (!waveIsNew && waveNeeds)
                markModified();
        }
    }
    // Generators whose data came whole from the file complete now; the others when the analysis ends.
    if (beat && !beatIsNew && !beatNeeds && !mustRun)
        beat->finish();
    if (wave && !(flags & kWaveGenerator) && !wave->needsData())
        wave->finish();
    generatorFlagsM.store(flags);

    ScopedCriticalSection guard(generatorListLockM);
    if (wave) {
        waveGeneratorM = wave.get();
        generatorsM.push_back(std::move(wave));
    }
    if (beat) {
        beatGeneratorM = beat.get();
        generatorsM.push_back(std::move(beat));
    }
    return true;
}

void CacheItem::reportFinished()
{
    if (!generatorFinishedPendingM.exchange(false))
        return;
    ScopedCriticalSection guard(clientLockM);
    analysisFinishedToldM = true;
    for (CacheNotification* client : clientsM)
        client->analysisFinished();
}

// ---- facts ------------------------------------------------------------------------------------------------------

int64_t CacheItem::durationSamples()
{
    ensureOpened();
    return durationSamplesM.load(std::memory_order_acquire);
}

int64_t CacheItem::sizeSamples()
{
    ensureOpened();
    return sizeSamplesM.load(std::memory_order_acquire);
}

int32_t CacheItem::samplerate()
{
    ensureOpened();
    return isOpened() ? samplerateM : 0;
}

int32_t CacheItem::channels()
{
    ensureOpened();
    return isOpened() ? channelsM : 0;
}

String CacheItem::artist()
{
    ensureOpened();
    return isOpened() ? artistM : String("");
}

String CacheItem::title()
{
    ensureOpened();
    return isOpened() ? titleM : String("");
}

// ---- cue points -------------------------------------------------------------------------------------------------

bool CacheItem::isCuePointSet()
{
    ensureOpened();
    return cuePointSetM.load(std::memory_order_acquire);
}

int64_t CacheItem::cuePoint()
{
    ensureOpened();
    return cuePointM.load(std::memory_order_acquire);
}

bool CacheItem::isHotcueSet(int index)
{
    ensureOpened();
    if (index < 0 || index >= kHotcueCount)
        return false;
    return hotcueSetM[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

int64_t CacheItem::hotcuePoint(int index)
{
    ensureOpened();
    if (index < 0 || index >= kHotcueCount)
        return 0;
    return hotcuePointM[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

void CacheItem::setCuePoint(int64_t* position)
{
    if (position == nullptr)
        return;
    open();
    ScopedCriticalSection guard(cueLockM);
    const bool changed = !cuePointSetM.load() || cuePointM.load() != *position;
    cuePointM.store(*position, std::memory_order_release);
    cuePointSetM.store(true, std::memory_order_release);
    if (containerM != nullptr)
        containerM->setCuePoint(*position);
    if (changed)
        markModified();
}

void CacheItem::setHotcuePoint(int* index, int64_t* position)
{
    if (index == nullptr || position == nullptr || *index < 0 || *index >= kHotcueCount)
        return;
    open();
    const auto i = static_cast<size_t>(*index);
    ScopedCriticalSection guard(cueLockM);
    const bool changed = !hotcueSetM[i].load() || hotcuePointM[i].load() != *position;
    hotcuePointM[i].store(*position, std::memory_order_release);
    hotcueSetM[i].store(true, std::memory_order_release);
    if (containerM != nullptr)
        containerM->setHotcue(*index, *position);
    if (changed)
        markModified();
}

void CacheItem::clearHotcue(int* index)
{
    if (index == nullptr || *index < 0 || *index >= kHotcueCount)
        return;
    open();
    const auto i = static_cast<size_t>(*index);
    ScopedCriticalSection guard(cueLockM);
    const bool wasSet = hotcueSetM[i].exchange(false);
    if (containerM != nullptr)
        containerM->clearHotcue(*index);
    if (wasSet)
        markModified();
}

void CacheItem::markModified()
{
    // The parser's flag is written by the clip threads (cues) and the feeding worker (lengths).
    ScopedCriticalSection guard(cueLockM);
    if (parserM)
        parserM->setModified(true);
}

bool CacheItem::isModified() const
{
    ScopedCriticalSection guard(cueLockM);
    return parserM && parserM->isModified();
}

// ---- generators -------------------------------------------------------------------------------------------------

GeneratorIf* CacheItem::generator(const String& name)
{
    if (!open())
        return nullptr;
    return findGenerator(name);
}

GeneratorIf* CacheItem::findGenerator(const String& name)
{
    ScopedCriticalSection guard(generatorListLockM);
    for (const auto& generator : generatorsM) {
        if (generator->name() == name)
            return generator.get();
    }
    return nullptr;
}

GeneratorIf* CacheItem::generatorByName(const String& name)
{
    return findGenerator(name);
}

bool CacheItem::generatorsFinished()
{
    open();
    return !generatorsRunningM.load(std::memory_order_acquire);
}

void CacheItem::setPriority(int subPriority, int64_t positionHintFrames)
{
    subPriorityM.store(subPriority, std::memory_order_relaxed);
    positionHintM.store(positionHintFrames, std::memory_order_relaxed);
    ScopedCriticalSection guard(hotspotLockM);
    if (Hotspot* hotspot = generatorHotspotM.load(std::memory_order_acquire))
        hotspot->setSubPriority(subPriority);
}

int64_t CacheItem::blockBytes(int64_t block) const noexcept
{
    return kBytesPerSample * channelsM * block * kAnalysisBlockFrames;
}

void CacheItem::resumeAnalysis()
{
    if (!parserM || containerM == nullptr || channelsM <= 0)
        return;
    const int64_t length = containerM->lengthSamples();
    const int64_t duration = durationSamplesM.load();
    if (length < 0 || length > CacheItemSanityCheck::kMaxAnalysedFrames || duration < 0 ||
        duration > CacheItemSanityCheck::kMaxAnalysedFrames)
        return;
    const uint64_t run = claimAnalysis();
    if (run == 0)
        return;
    int64_t start = length;
    {
        ScopedCriticalSection guard(generatorListLockM);
        for (const auto& generator : generatorsM)
            start = std::min(start, generator->nextNeededPosition());
    }
    start = std::max<int64_t>(0, start);
    int64_t block = 0;
    {
        ScopedCriticalSection guard(feedLockM);
        block = doneMapM.resume(duration, start);
        doneMapRunM = run;
        beatPassFromM = 0;
        currentGeneratorPositionBytesM.store(blockBytes(block));
        generatorBufferM.assign(static_cast<size_t>(kAnalysisBlockFrames * channelsM), 0.0f);
        generatorBufferFillM = 0;
    }
    // The hotspot's window covers the whole block that feeding reads, also when a generator resumes inside it.
    createGeneratorHotspot(blockBytes(block));
}

void CacheItem::startGenerators(uint8_t flags)
{
    if (!parserM || channelsM <= 0)
        return;
    const uint64_t run = claimAnalysis();
    if (run == 0)
        return;
    generatorFlagsM.store(flags);
    {
        ScopedCriticalSection guard(generatorListLockM);
        if ((flags & kBeatGenerator) != 0 && beatGeneratorM != nullptr) {
            if (auto* beat = dynamic_cast<BeatGenerator*>(beatGeneratorM))
                beat->beats().clear(); // readers see the fixed empty list until new beats are published
            // A finished generator, or one whose beats came from the file, has no tracker left to feed.
            beatGeneratorM->reset();
        }
        if ((flags & kWaveGenerator) != 0 && waveGeneratorM != nullptr)
            waveGeneratorM->reset();
    }
    {
        ScopedCriticalSection guard(feedLockM);
        doneMapM.resume(durationSamplesM.load(), 0);
        doneMapRunM = run;
        beatPassFromM = 0;
        currentGeneratorPositionBytesM.store(0);
        generatorBufferM.assign(static_cast<size_t>(kAnalysisBlockFrames * channelsM), 0.0f);
        generatorBufferFillM = 0;
    }
    markModified();
    createGeneratorHotspot(0);
}

void CacheItem::createGeneratorHotspot(int64_t positionBytes)
{
    const int sub = subPriorityM.load(std::memory_order_relaxed);
    Hotspot* hotspot = optionsM.registry != nullptr ? new Hotspot(pathM, this, kPriorityLow, sub, *optionsM.registry)
                                                    : new Hotspot(pathM, this, kPriorityLow, sub);
    {
        ScopedCriticalSection state(generatorStateLockM);
        generatorHotspotM.store(hotspot, std::memory_order_release);
    }
    const bool failed = !hotspot->errorText().isEmpty();
    createHotspot(positionBytes, blockBytes(1), kPriorityLow, !failed, sub, hotspot);
    // A hotspot without decoder never reports a decoded block: give it back now rather than wait for ever.
    if (failed)
        stopAnalysis(hotspot);
}

uint64_t CacheItem::claimAnalysis()
{
    uint64_t run = 0;
    {
        ScopedCriticalSection state(generatorStateLockM);
        if (generatorsRunningM.load())
            return 0;
        generatorsRunningM.store(true, std::memory_order_release);
        run = ++analysisRunM;
    }
    if (optionsM.analysisSeam)
        optionsM.analysisSeam(AnalysisStep::Starting);
    return run;
}

// ---- hotspots ---------------------------------------------------------------------------------------------------

Hotspot* CacheItem::createHotspot(int64_t positionBytes, int64_t windowBytes, int priority, bool schedule,
                                  int subPriority)
{
    return createHotspot(positionBytes, windowBytes, priority, schedule, subPriority, nullptr);
}

Hotspot* CacheItem::createHotspot(int64_t positionBytes, int64_t windowBytes, int priority, bool schedule,
                                  int subPriority, Hotspot* existing)
{
    Hotspot* hotspot = existing;
    {
        ScopedCriticalSection guard(hotspotLockM);
        if (hotspot == nullptr) {
            hotspot = optionsM.registry != nullptr ? new Hotspot(pathM, this, priority, subPriority, *optionsM.registry)
                                                   : new Hotspot(pathM, this, priority, subPriority);
            if (!hotspot->errorText().isEmpty()) {
                delete hotspot;
                return nullptr;
            }
        }
        if (ownerM != nullptr)
            ownerM->hotspotCreated(hotspot);
        hotspotsM.push_back(hotspot);
        hotspot->setPosition(positionBytes, false);
    }
    // Scheduling takes the hotspot's notification lock, under which a worker may call back into this item and take
    // the hotspot lock (stopping the analysis): schedule outside it. Nobody else has the new hotspot yet.
    hotspot->setWindow(windowBytes, schedule);
    return hotspot;
}

void CacheItem::destroyHotspot(Hotspot** hotspot)
{
    if (hotspot == nullptr || *hotspot == nullptr)
        return;
    ScopedCriticalSection guard(hotspotLockM);
    Hotspot* removed = *hotspot;
    const auto it = std::find(hotspotsM.begin(), hotspotsM.end(), removed);
    if (it != hotspotsM.end())
        hotspotsM.erase(it);
    if (ownerM != nullptr)
        ownerM->hotspotRemoved(hotspot);
}

void CacheItem::addNotification(CacheNotification* client)
{
    if (client == nullptr)
        return;
    ScopedCriticalSection guard(clientLockM);
    clientsM.push_back(client);
    if (analysisFinishedToldM)
        client->analysisFinished();
}

void CacheItem::removeNotification(CacheNotification* client)
{
    ScopedCriticalSection guard(clientLockM);
    clientsM.erase(std::remove(clientsM.begin(), clientsM.end(), client), clientsM.end());
}

// ---- the item as the hotspots' owner ----------------------------------------------------------------------------

void CacheItem::requestDecoding(Hotspot* hotspot)
{
    if (ownerM != nullptr)
        ownerM->scheduleTask(hotspot);
}

void CacheItem::blockReady(Hotspot* hotspot)
{
    const CallbackScope scope(callbacksM);
    if (hotspot != nullptr && hotspot == generatorHotspotM.load(std::memory_order_acquire)) {
        feedGenerators();
    } else {
        ScopedCriticalSection guard(clientLockM);
        for (CacheNotification* client : clientsM)
            client->blockReady(hotspot);
    }
    reportFinished();
}

void CacheItem::lengthKnown(Hotspot* hotspot, int64_t* frames)
{
    const CallbackScope scope(callbacksM);
    if (frames == nullptr)
        return;
    const int64_t length = *frames;
    if (length == sizeSamplesM.load() || !CacheItemSanityCheck::inRange(length) || containerM == nullptr ||
        !CacheItemSanityCheck::inRange(AnalysisDoneMap::blocksFor(length) * kAnalysisBlockFrames))
        return;
    {
        ScopedCriticalSection guard(feedLockM);
        const int64_t newBlocks = AnalysisDoneMap::blocksFor(length);
        log_message("", "size change (generator blocks oldSize: %i, newSize: %i) for file: %s",
                    static_cast<int>(doneMapM.size()), static_cast<int>(newBlocks), pathM.c_str());
        sizeSamplesM.store(length, std::memory_order_release);
        if (containerM->lengthSamples() != length) {
            containerM->setLengthSamples(length);
            markModified();
        }
        doneMapM.resize(newBlocks);
    }
    ScopedCriticalSection guard(clientLockM);
    for (CacheNotification* client : clientsM)
        client->lengthKnown(hotspot, frames);
}

void CacheItem::durationKnown(Hotspot* /*hotspot*/, int64_t* frames)
{
    const CallbackScope scope(callbacksM);
    if (frames == nullptr)
        return;
    const int64_t duration = *frames;
    if (duration == durationSamplesM.load() || !CacheItemSanityCheck::inRange(duration) || containerM == nullptr ||
        !CacheItemSanityCheck::inRange(AnalysisDoneMap::blocksFor(duration) * kAnalysisBlockFrames))
        return;
    ScopedCriticalSection guard(feedLockM);
    durationSamplesM.store(duration, std::memory_order_release);
    if (containerM->durationSamples() != duration) {
        containerM->setDurationSamples(duration);
        markModified();
    }
    doneMapM.resize(AnalysisDoneMap::blocksFor(duration));
}

void CacheItem::hotspotRemoved(Hotspot* hotspot)
{
    ScopedCriticalSection guard(clientLockM);
    for (CacheNotification* client : clientsM)
        client->hotspotRemoved(hotspot);
}

// ---- the item as the generators' owner --------------------------------------------------------------------------

void CacheItem::progress(int64_t start, int64_t frames)
{
    const CallbackScope scope(callbacksM);
    ScopedCriticalSection guard(clientLockM);
    for (CacheNotification* client : clientsM)
        client->analysisProgress(start, frames);
}

void CacheItem::finished()
{
    if (!endingAnalysisM.load())
        generatorFinishedPendingM.store(true);
}

// ---- feeding ----------------------------------------------------------------------------------------------------

void CacheItem::feedGenerators()
{
    Hotspot* hotspot = generatorHotspotM.load(std::memory_order_acquire);
    if (hotspot == nullptr || channelsM <= 0)
        return;
    // A generator hotspot without decoder reads nothing: stop here (the analysed prefix is kept) instead of marking
    // every block as analysed.
    if (!hotspot->errorText().isEmpty()) {
        stopAnalysis(hotspot);
        return;
    }
    // The next position is worked out under the feed lock and the hotspot moved after it is left: a move takes the
    // hotspot's notification lock, which a worker's step holds around the whole feeding (an analysis run's step
    // feeds without it), so taking it under the feed lock would reverse that order.
    bool done = false;
    const int64_t moveTo = [&]() -> int64_t {
        ScopedCriticalSection feed(feedLockM);
        const int64_t frameBytes = kBytesPerSample * channelsM;
        const int64_t frame = currentGeneratorPositionBytesM.load() / frameBytes;
        const int64_t block = frame / kAnalysisBlockFrames;
        const int32_t flags = generatorFlagsM.load();
        if (block < doneMapM.size()) {
            doneMapM.markDone(block);
            // Blocks are served whole, zeros past the stream's end: read no further than the known length.
            const int64_t known = sizeSamplesM.load() > 0 ? sizeSamplesM.load() : durationSamplesM.load();
            const int64_t frames = std::clamp<int64_t>(known - frame, 0, kAnalysisBlockFrames);
            const int bytes = static_cast<int>(frames * frameBytes);
            generatorBufferM.resize(static_cast<size_t>(kAnalysisBlockFrames * channelsM));
            generatorBufferFillM = hotspot->read(generatorBufferM.data(), bytes, frame);
            const int64_t end = frame + generatorBufferFillM / frameBytes;
            // The stored length says how far every generator of the track was fed.
            const int32_t present =
                (beatGeneratorM != nullptr ? kBeatGenerator : 0) | (waveGeneratorM != nullptr ? kWaveGenerator : 0);
            if (end > containerM->lengthSamples() && present != 0 && (flags & present) == present) {
                containerM->setLengthSamples(end);
                markModified();
            }
            {
                ScopedCriticalSection generators(generatorListLockM);
                const int64_t position = currentGeneratorPositionBytesM.load();
                const auto fill = static_cast<int32_t>(generatorBufferFillM);
                if ((flags & kBeatGenerator) && beatGeneratorM != nullptr)
                    beatGeneratorM->process(generatorBufferM.data(), fill, position);
                if ((flags & kWaveGenerator) && waveGeneratorM != nullptr)
                    waveGeneratorM->process(generatorBufferM.data(), fill, position);
            }
            // A heard track is analysed from the play position on, unless the beat generator, which takes the track
            // in order, is fed alone.
            const bool urgent = subPriorityM.load() == kPriorityHigh && flags != kBeatGenerator;
            const int64_t next = doneMapM.nextBlock(block, urgent, positionHintM.load());
            if (next != AnalysisDoneMap::kNone) {
                currentGeneratorPositionBytesM.store(blockBytes(next));
                return blockBytes(next);
            }
        } else {
            const int64_t next = doneMapM.firstClear();
            if (next != AnalysisDoneMap::kNone) {
                currentGeneratorPositionBytesM.store(blockBytes(next));
                return blockBytes(next);
            }
        }
        ScopedCriticalSection generators(generatorListLockM);
        // The beat generator let the blocks after a jump to the play position pass: the other generators are done,
        // and it is fed the rest of the track alone, in order, from where it stopped.
        if ((flags & kBeatGenerator) && beatGeneratorM != nullptr && beatGeneratorM->needsData()) {
            const int64_t from = beatGeneratorM->nextNeededPosition();
            const int64_t known = sizeSamplesM.load() > 0 ? sizeSamplesM.load() : durationSamplesM.load();
            if (from > beatPassFromM && from < known) {
                beatPassFromM = from;
                endingAnalysisM.store(true);
                if ((flags & kWaveGenerator) && waveGeneratorM != nullptr)
                    waveGeneratorM->finish();
                endingAnalysisM.store(false);
                generatorFlagsM.store(kBeatGenerator);
                const int64_t next = doneMapM.resume(durationSamplesM.load(), from);
                currentGeneratorPositionBytesM.store(blockBytes(next));
                return blockBytes(next);
            }
        }
        // The generators' own finish reports are folded into one: another thread's open() may tell the clients
        // between two separate reports, and they would hear of this one end twice.
        endingAnalysisM.store(true);
        if ((flags & kBeatGenerator) && beatGeneratorM != nullptr)
            beatGeneratorM->finish();
        if ((flags & kWaveGenerator) && waveGeneratorM != nullptr)
            waveGeneratorM->finish();
        endingAnalysisM.store(false);
        // Clients hear that the analysis ended also when no fed generator reports its own finish.
        generatorFinishedPendingM.store(true);
        done = true;
        return -1;
    }();
    if (moveTo >= 0)
        hotspot->setPosition(moveTo, true);
    if (done)
        stopAnalysis(hotspot);
}

void CacheItem::stopAnalysis(const Hotspot* generatorHotspot)
{
    // The end of the analysis and its generator hotspot are taken together: a start that follows at once makes a
    // hotspot of its own, which this stop neither takes nor gives back.
    Hotspot* hotspot = nullptr;
    uint64_t run = 0;
    {
        ScopedCriticalSection state(generatorStateLockM);
        if (!generatorsRunningM.load() ||
            (generatorHotspot != nullptr && generatorHotspotM.load(std::memory_order_acquire) != generatorHotspot))
            return;
        generatorsRunningM.store(false, std::memory_order_release);
        hotspot = generatorHotspotM.exchange(nullptr, std::memory_order_acq_rel);
        run = analysisRunM;
    }
    if (optionsM.analysisSeam)
        optionsM.analysisSeam(AnalysisStep::Stopping);
    if (hotspot != nullptr) {
        // The destructor may have taken the item's hotspots meanwhile (a worker ending the analysis as the last
        // client lets go): whoever takes the hotspot out of the list gives it back.
        ScopedCriticalSection guard(hotspotLockM);
        const auto it = std::find(hotspotsM.begin(), hotspotsM.end(), hotspot);
        if (it != hotspotsM.end()) {
            hotspotsM.erase(it);
            if (ownerM != nullptr)
                ownerM->hotspotRemoved(&hotspot);
        }
    }
    ScopedCriticalSection feed(feedLockM);
    // A new analysis started meanwhile owns the done map, the buffer and the stored length now.
    if (doneMapRunM != run)
        return;
    generatorBufferM.clear();
    generatorBufferM.shrink_to_fit();
    generatorBufferFillM = 0;
    const int64_t prefix = doneMapM.donePrefix() * kAnalysisBlockFrames;
    if (containerM != nullptr && prefix < containerM->lengthSamples()) {
        containerM->setLengthSamples(prefix);
        markModified();
    }
    doneMapM.reset();
}

int64_t CacheItem::doneMapSize()
{
    ScopedCriticalSection feed(feedLockM);
    return doneMapM.size();
}

bool CacheItem::isBlockDone(int64_t block)
{
    ScopedCriticalSection feed(feedLockM);
    return doneMapM.isDone(block);
}

} // namespace engine::cache
