// TimelineItem: copies, clip effects with their automation, and repeats.
#include "engine/ConnectionManager.h"
#include "engine/cache/CacheItem.h"
#include "engine/fx/AudioEffectAbs.h"
#include "engine/fx/AutomationCurve.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/timeline/PositionWrapper.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "engine/timeline/TimelineItemRequest.h"

#include <algorithm>
#include <cmath>

namespace engine::timeline
{
namespace
{

// Builds the key under which automated_ stores a parameter's flag: effect "A" and parameter "B"
// give "A_B". removeEffect finds an effect's flags by the "A_" prefix, so both must keep the same
// separator.
String automationKey(const String& effect, const String& parameter)
{
    return effect + "_" + parameter;
}

} // namespace

// ---- copies -------------------------------------------------------------------------------------------------------

TimelineItem* TimelineItem::copyFrom(TimelineItem& source)
{
    // The copy is returned as a raw pointer, even when attach() failed inside the constructor.
    // notifyCreated() waits until construction has finished, so it works on a complete object.
    auto* copy = new TimelineItem(CopyTag{}, source);
    copy->notifyCreated();
    return copy;
}

// Copies in two stages: plain state first, then, once attach() has succeeded, whatever needs the
// engine or the cache item. Repeat lengths are copied but the repeat clips are not; the copy gets
// its own when updateRepeats runs on it.
TimelineItem::TimelineItem(CopyTag, TimelineItem& source)
    : position_(source.position())
    , row_(source.row())
    , path_(source.path_)
    , cache_(source.cache_)
    , connections_(source.connections_)
{
    ready_.store(source.isReady());
    clipCuePoint_ = source.clipCuePoint_;
    timelineCuePoint_ = source.timelineCuePoint_;
    cutIn_.store(source.cutIn());
    cutOut_.store(source.cutOut());
    effectiveRatio_.store(source.effectiveRatio());
    // Must be set before the cues and effects below: setCuePosition, placeHotcue and addEffect all
    // read this clip's own stretch ratio.
    ratio_.store(source.stretchRatio());
    leftRepeatLength_ = source.leftRepeatLength_;
    rightRepeatLength_ = source.rightRepeatLength_;
    for (int i = 0; i < kViewFlagCount; ++i)
        viewFlags_[i].store(source.viewFlag(i), std::memory_order_relaxed);
    owner_.store(source.owner());
    preview_.store(source.isPreview());
    readyPending_.store(source.readyPending_.load());
    changed_.store(source.isChanged());
    // When attaching fails, the copy keeps the state set so far but has no anchors, effects, cue
    // readers or hot cues.
    if (!attach())
        return;
    // A source without a wrapper has no engine rate to take over, so the stretch ratio stands in
    // for it.
    wrapper_->engine().setRate(source.wrapper_ != nullptr ? source.wrapper_->engine().rate() : stretchRatio());
    {
        DoubleBufferedVector<BeatGridAnchor>::Reader anchors(source.anchors_);
        std::vector<BeatGridAnchor>& edit = anchors_.beginEdit();
        edit = anchors.list();
        // Each anchor points to its clip. The copied ones still name the source and must be
        // redirected before commit() publishes the list.
        for (BeatGridAnchor& anchor : edit)
            anchor.item = this;
        anchors_.commit();
    }
    copyEffects(source);
    // The clip cue goes through setCuePosition, which takes a timeline-scaled position, multiplies
    // it by the ratio and also stores the point in the cache item.
    if (source.hasCue(false))
        setCuePosition(source.cuePosition(false), false);
    // placeCue takes source frames, the unit timelineCuePoint_ is held in, so this point is passed
    // on without conversion by the ratio.
    if (source.hasCue(true))
        placeCue(true, source.timelineCuePoint_);
    for (int i = 0; i < kHotcueCount; ++i) {
        if (source.hasHotcue(i, false))
            setHotcuePosition(i, source.hotcuePosition(i, false), false);
        if (source.hasHotcue(i, true))
            setHotcuePosition(i, source.hotcuePosition(i, true), true);
    }
    cacheItem_->addNotification(this);
}

// Recreates the source's effects in list order through addEffect, which keeps the chain order,
// then copies the points of the automated parameters. An effect that cannot be created is skipped
// and the rest still follow.
void TimelineItem::copyEffects(TimelineItem& source)
{
    for (fx::AudioEffectIf* from : source.effects_) {
        fx::AudioEffectIf* to = addEffect(from->name());
        if (to == nullptr)
            continue;
        std::vector<EffectParameter> parameters;
        from->getParameters(parameters);
        for (const EffectParameter& parameter : parameters) {
            if (!from->hasAutomation(parameter))
                continue;
            AutomationCurve* curve = from->automation(parameter);
            AutomationCurve* target = to->automation(parameter);
            if (curve == nullptr || target == nullptr)
                continue;
            {
                AutomationCurve::Reader points(*curve);
                target->beginEdit() = points.list();
                target->commit();
            }
            to->markAutomationChanged(parameter);
            to->setAutomationMode(parameter, 2);
        }
    }
}

// ---- effects ------------------------------------------------------------------------------------------------------

fx::AudioEffectIf* TimelineItem::addEffect(const String& name)
{
    if (wrapper_ == nullptr)
        return nullptr;
    fx::AudioEffectIf* effect = FxFactoryRegistry::instance()->createEffect(name);
    if (effect == nullptr)
        return nullptr;
    auto* node = dynamic_cast<fx::AudioEffectAbs*>(effect);
    // The first effect is linked behind the wrapper, each later one behind the last effect, so
    // effects_ mirrors the order of the chain.
    DataReadSeekableAbs* behind =
        effects_.empty() ? &wrapper_->seekableFace() : dynamic_cast<DataReadSeekableAbs*>(effects_.back());
    // The insertion is tried only when both ends exist, so on failure the effect was not linked
    // and can be deleted directly.
    if (node == nullptr || behind == nullptr || !connections_->insertSeekableAfter(behind, &node->seekableFace())) {
        delete effect; // an effect without a seekable face cannot run on a clip
        return nullptr;
    }
    std::vector<EffectParameter> parameters;
    effect->getParameters(parameters);
    const double ratio = stretchRatio();
    // Every parameter of a new effect starts flagged as automated, whether or not it has a curve
    // yet, and its automation time is scaled by the clip's ratio.
    for (const EffectParameter& parameter : parameters) {
        effect->setAutomationTimeScale(parameter, ratio);
        automated_[automationKey(name, parameter.nameM)] = true;
    }
    effects_.push_back(effect);
    return effect;
}

void TimelineItem::removeEffect(const String& name)
{
    const auto it = std::find_if(effects_.begin(), effects_.end(),
                                 [&](fx::AudioEffectIf* effect) { return effect->name() == name; });
    if (it == effects_.end())
        return;
    const String prefix = name + "_";
    for (auto entry = automated_.begin(); entry != automated_.end();) {
        if (entry->first.startsWith(prefix.c_str()))
            entry = automated_.erase(entry);
        else
            ++entry;
    }
    fx::AudioEffectIf* effect = *it;
    effects_.erase(it);
    // The node must leave the chain before the delete below, or the connections would keep
    // pointing at a destroyed effect.
    if (auto* node = dynamic_cast<fx::AudioEffectAbs*>(effect))
        connections_->unlinkSeekableFromChain(&node->seekableFace());
    delete effect;
}

bool TimelineItem::isParameterAutomated(const String& effect, const String& parameter)
{
    // Looking up an unknown pair with operator[] adds it as false, which is why this query cannot
    // be const.
    return automated_[automationKey(effect, parameter)];
}

void TimelineItem::setParameterAutomated(const String& effect, const String& parameter, bool automated)
{
    automated_[automationKey(effect, parameter)] = automated;
}

// ---- repeats ------------------------------------------------------------------------------------------------------

void TimelineItem::updateRepeats(TimelineContainer* container)
{
    if (container == nullptr)
        return;
    // Remembered because dropRepeats has no container argument and needs one to remove the
    // repeats.
    repeatContainer_ = container;
    updateRepeatSide(container, leftRepeats_, leftRepeatLength_, -1);
    updateRepeatSide(container, rightRepeats_, rightRepeatLength_, 1);
}

// Brings one side to the number of repeats that covers length, adding or removing at the outer
// end. A sign of -1 places them before the clip, 1 after it.
void TimelineItem::updateRepeatSide(TimelineContainer* container, std::vector<TimelineItem*>& side, int64_t length,
                                    int sign)
{
    const int64_t x = timelineLength();
    // A clip of length 0 would need endless repeats: it gets none.
    size_t wanted = 0;
    // Rounds up so that a partly covered stretch still gets a repeat: length 2500 with a clip of
    // 1000 gives 3.
    if (x > 0 && length > 0)
        wanted = static_cast<size_t>(std::ceil(static_cast<double>(length) / static_cast<double>(x)));
    while (side.size() < wanted) {
        const auto k = static_cast<int64_t>(side.size());
        // Repeat k lies k + 1 clip lengths away: for a clip at 5000 of length 1000, the right side
        // gets 6000, 7000, 8000 and the left side 4000, 3000, 2000.
        auto* repeat = new TimelineItem(path_, position() + sign * (k + 1) * x, row(), cache_, connections_);
        repeat->setCutIn(cutIn());
        repeat->setCutOut(cutOut());
        repeat->setStretchRatio(stretchRatio());
        repeat->repeatSource_ = this;
        container->addItem(repeat, true);
        side.push_back(repeat);
    }
    while (side.size() > wanted) {
        TimelineItem* repeat = side.back();
        side.pop_back();
        container->removeItem(repeat);
        // The repeat is already off the list, so its link is cut before deletion and dropRepeats
        // has no source to go back to.
        repeat->repeatSource_ = nullptr;
        delete repeat;
    }
}

void TimelineItem::dropRepeats()
{
    // A repeat that is destroyed first leaves its source's lists.
    if (repeatSource_ != nullptr) {
        // A repeat does not record its side, so both lists are searched; the one without it stays
        // unchanged.
        for (std::vector<TimelineItem*>* side : {&repeatSource_->leftRepeats_, &repeatSource_->rightRepeats_})
            side->erase(std::remove(side->begin(), side->end(), this), side->end());
        repeatSource_ = nullptr;
    }
    // The repeats of this clip go with it: those still in a container are removed from it and destroyed; those
    // already removed (their owner cleared, destroyed by whoever removed them) only forget their source.
    std::vector<TimelineItem*> repeats;
    // Moving the repeats to a local list empties the members first, so nothing that happens during
    // the deletes can alter the list being walked.
    repeats.swap(leftRepeats_);
    repeats.insert(repeats.end(), rightRepeats_.begin(), rightRepeats_.end());
    rightRepeats_.clear();
    for (TimelineItem* repeat : repeats) {
        repeat->repeatSource_ = nullptr;
        if (repeat->owner() != nullptr && repeatContainer_ != nullptr) {
            repeatContainer_->removeItem(repeat);
            delete repeat;
        }
    }
}

} // namespace engine::timeline
