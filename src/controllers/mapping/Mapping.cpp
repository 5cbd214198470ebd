/*
 * Holds a mapping's bindings and light rules in memory, matches incoming messages against them and
 * turns binding states and reported action values into light output. Lookups and edits enter the
 * recursive lock and pick their submaps by type and index through forSubmaps. An edit ends in
 * markChanged, and the outermost unlock then runs the changed callbacks with the lock already
 * released. On the light side, sendActionLight remembers the value and hands the action's bindings
 * to sendControlLight, and sendCurrentLights replays both for a target that attaches later. Output
 * goes through one shared player pointer; while it is null, no light is sent.
 */
#include "controllers/mapping/Mapping.h"

#include "controllers/mapping/WheelMode.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace os::mapping
{

namespace
{
// Shared by the mappings of the process and not owned here. The release store pairs with the
// acquire load, so a thread that sees the pointer also sees the player as it was set up before the
// store.
std::atomic<LightRequestIf*> installedLightRequests{nullptr};

// An absolute control's echo: its data clamped to the binding's input range and scaled from it onto 0..127, so a
// 7-bit fader over the whole range echoes exactly what it sent and a 14-bit one its coarse position.
int echoValue(const Control& control)
{
    const MidiControlChange& cc = control.controlChangePart();
    // The bounds are ordered first, so a binding from 127 to 0 echoes like one from 0 to 127; the
    // echo is not inverted.
    const int64_t from = std::min(cc.from, cc.to);
    const int64_t to = std::max(cc.from, cc.to);
    // A range of one value has no width to divide by.
    if (to == from)
        return 0;
    const int64_t v = std::clamp<int64_t>(cc.value(), from, to);
    // Adding half the width rounds to the nearest step. Over 0..16383 a value of 8192 gives (8192
    // * 127 + 8191) / 16383 = 64; over 20..60 a value of 30 gives (10 * 127 + 20) / 40 = 32.
    return static_cast<int>(((v - from) * 127 + (to - from) / 2) / (to - from));
}
} // namespace

void setLightRequests(LightRequestIf* requests)
{
    installedLightRequests.store(requests, std::memory_order_release);
}

LightRequestIf* lightRequests()
{
    return installedLightRequests.load(std::memory_order_acquire);
}

Mapping::Mapping(const String& filePathP, const String& deviceNameP, const String& mappingNameP)
    : filePath_(filePathP)
    , deviceName_(deviceNameP)
    , mappingName_(mappingNameP)
{
    // Goes in before read(), because toBytes() skips index 0 as the built-in one. animationFor
    // returns the first match, so a file animation of the same name does not replace it.
    animations_.push_back(ValueAnimation::blink());
    read();
}

Mapping::~Mapping()
{
    // save(false) tests changed_, which saving does not clear, so an edited mapping is written
    // here even when an earlier save already wrote it.
    save(false);
}

void Mapping::lock()
{
    lock_.enter();
    // Touched only while lock_ is held, so a plain int is enough.
    ++lockDepth_;
}

void Mapping::unlock()
{
    bool notify = false;
    // For an edit inside a caller's own lock the depth goes 2, 1, 0: the edit's unlock stops at 1
    // and the caller's reaches 0 and notifies, once for however many edits were made.
    if (--lockDepth_ == 0 && notifyPending_) {
        notifyPending_ = false;
        notify = true;
    }
    // Both fields are read before leaving because they belong to the lock. The callbacks come
    // after it, so a slow one does not keep device threads out of the mapping.
    lock_.leave();
    if (notify)
        runChangedCallbacks();
}

// The caller holds the lock. A return inside visit ends the step for that submap and the walk goes
// on. visit must not add to submaps_, since growing the vector would invalidate the loop.
template <typename Visit> void Mapping::forSubmaps(int type, int index, Visit visit)
{
    for (const auto& submap : submaps_) {
        if (submap->type() == type && submap->typeIndex() == index)
            visit(*submap);
    }
}

bool Mapping::hasAnimation(const String& name)
{
    std::lock_guard guard(*this);
    return std::any_of(animations_.begin(), animations_.end(),
                       [&](const ValueAnimation& animation) { return animation.name == name; });
}

void Mapping::findControls(int action, int type, int index, std::vector<Control>& out)
{
    std::lock_guard guard(*this);
    forSubmaps(type, index, [&](MapSubmap& submap) { submap.findControls(action, out); });
}

void Mapping::findControlsForMessage(const MidiLayeredMessage& incoming, int type, int index, std::vector<Control>& out)
{
    std::lock_guard guard(*this);
    forSubmaps(type, index, [&](MapSubmap& submap) { submap.process(incoming, type, index, out); });
}

// Returns a copy, which stays usable after the lock is released and the list changes.
std::optional<ValueAnimation> Mapping::animationFor(const MapLight& light, const MidiLayeredActionMessage& message)
{
    const String name = light.animationNameFor(message.value);
    if (name.isEmpty())
        return std::nullopt;
    std::lock_guard guard(*this);
    for (const ValueAnimation& animation : animations_) {
        if (animation.name == name)
            return animation;
    }
    return std::nullopt;
}

void Mapping::setControl(const Control& control, int type, int index)
{
    std::lock_guard guard(*this);
    MapSubmap* target = nullptr;
    forSubmaps(type, index, [&](MapSubmap& submap) {
        // The walk cannot stop early, so the null test is what keeps the first match.
        if (target == nullptr)
            target = &submap;
    });
    if (target == nullptr) {
        submaps_.push_back(std::make_unique<MapSubmap>(String("default"), type, index));
        target = submaps_.back().get();
        // A submap read from the file gets its owner in the constructor; one made here is told
        // separately.
        target->setOwner(this);
    }
    target->setControl(control);
    markChanged();
}

void Mapping::clearControl(const Control& control, int type, int index)
{
    std::lock_guard guard(*this);
    forSubmaps(type, index, [&](MapSubmap& submap) { submap.clearControl(control); });
    // Marked even when no binding matched, so the callbacks run either way.
    markChanged();
}

void Mapping::removeAction(int action, int type, int index)
{
    std::lock_guard guard(*this);
    forSubmaps(type, index, [&](MapSubmap& submap) { submap.removeAction(action); });
    markChanged();
}

bool Mapping::replaceControl(const Control& control, int type, int index)
{
    std::lock_guard guard(*this);
    bool replaced = false;
    forSubmaps(type, index, [&](MapSubmap& submap) {
        for (const auto& entry : submap.controls()) {
            // The flag holds across submaps too, so a second binding with the same id stays as it
            // is.
            if (!replaced && entry->control.sameId(control)) {
                entry->control = control;
                replaced = true;
            }
        }
    });
    if (replaced)
        markChanged();
    return replaced;
}

void Mapping::setToggleState(int action, int type, int index, bool on)
{
    std::lock_guard guard(*this);
    // Run-time state: without markChanged no callback runs and nothing becomes unsaved.
    forSubmaps(type, index, [&](MapSubmap& submap) { submap.setToggleState(action, on); });
}

void Mapping::messagesOf(int type, int index, std::vector<MidiLayeredActionMessage>& out)
{
    std::lock_guard guard(*this);
    forSubmaps(type, index, [&](MapSubmap& submap) {
        for (const auto& entry : submap.controls())
            out.push_back(entry->control.message());
    });
}

void Mapping::allLights(std::vector<MapLight*>& out)
{
    std::lock_guard guard(*this);
    for (const auto& submap : submaps_) {
        for (const auto& light : submap->lights())
            out.push_back(light.get());
    }
}

void Mapping::sendControlLight(LightMessageIf* target, int type, int index, const Control& control)
{
    std::lock_guard guard(*this);
    LightRequestIf* player = lightRequests();
    if (player == nullptr)
        return;
    const MidiLayeredActionMessage m = control.message();
    // Each submap decides on its own: one with a matching rule plays it, while another of the same
    // type and index may still echo the message.
    forSubmaps(type, index, [&](MapSubmap& submap) {
        std::vector<MapLight*> lights;
        submap.findLightsByInput(m, lights);
        for (MapLight* light : lights) {
            if (const auto animation = animationFor(*light, m))
                player->startAnimation(target, *light, *animation);
            else
                player->sendLight(target, control, *light);
        }
        if (!lights.empty())
            return;
        // No rule reacts to the binding: echo its own message, unless a rule lights that element already.
        std::vector<MapLight*> outputs;
        submap.findLightsByOutput(m, outputs);
        if (!outputs.empty())
            return;
        MapLight echo;
        echo.outMessage = m;
        // The kind is tested first because echoValue reads the control change part.
        if (control.kind() == Control::KIND_CONTROL_CHANGE && control.wheelMode() == WHEELMODE_ABSOLUTE) {
            // A fader or knob echoes where it stands (motor faders, LED rings), not just whether it is off.
            echo.valueMode = MapLight::VALUE_FIXED;
            echo.value = echoValue(control);
        }
        player->sendLight(target, control, echo);
    });
}

void Mapping::sendActionLight(LightMessageIf* target, int action, int value, int type, int index)
{
    std::lock_guard guard(*this);
    // Kept in the order of the last reports, so that sending them again ends in the same state.
    std::erase_if(reported_,
                  [&](const ReportedValue& r) { return r.action == action && r.type == type && r.index == index; });
    // Recorded before the player is looked up, so a value reported while there is none can still
    // be replayed. Reports 5=1, 7=1, 5=0 for one type and index leave 7=1, 5=0.
    reported_.push_back(ReportedValue{action, type, index, value});
    LightRequestIf* player = lightRequests();
    if (player == nullptr)
        return;
    std::vector<Control> bindings;
    findControls(action, type, index, bindings);
    if (!bindings.empty()) {
        // The bindings' own states decide (gears set a button's state with setToggleState first).
        for (const Control& binding : bindings)
            sendControlLight(target, type, index, binding);
        return;
    }
    // Without a binding there is no MIDI element to name, so the message carries just the value
    // and the action, with -1 elsewhere.
    const MidiLayeredActionMessage m(-1, -1, -1, value, -1, action);
    forSubmaps(type, index, [&](MapSubmap& submap) {
        std::vector<MapLight*> lights;
        submap.findLightsByInput(m, lights);
        for (MapLight* light : lights) {
            if (const auto animation = animationFor(*light, m)) {
                player->startAnimation(target, *light, *animation);
                continue;
            }
            // A stand-in binding whose message carries the reported value.
            MidiButton button;
            button.action = action;
            button.downDown = m;
            player->sendLight(target, Control(button, false), *light);
        }
    });
}

void Mapping::sendCurrentLights(LightMessageIf* target, int type, int index)
{
    std::lock_guard guard(*this);
    if (lightRequests() == nullptr)
        return;
    // A copy, because sendActionLight erases and appends entries of reported_ while this loop
    // runs.
    const std::vector<ReportedValue> values = reported_;
    for (const ReportedValue& r : values)
        if (r.type == type && r.index == index)
            sendActionLight(target, r.action, r.value, type, index);
    // A button can be on without a reported value for its action, so these lights come from the
    // bindings' own states.
    std::vector<Control> lit;
    forSubmaps(type, index, [&](MapSubmap& submap) {
        for (const auto& entry : submap.controls())
            if (entry->control.kind() == Control::KIND_BUTTON && entry->control.isOn())
                lit.push_back(entry->control);
    });
    for (const Control& binding : lit)
        sendControlLight(target, type, index, binding);
}

void Mapping::resendLights(const std::vector<MidiMessage>& messages, int layerCount)
{
    std::lock_guard guard(*this);
    if (LightRequestIf* player = lightRequests())
        player->resendOnLayers(messages, layerCount);
}

void Mapping::removeLightTarget(LightMessageIf* target)
{
    // Not under the mapping's lock: the removal waits for the player's pass in progress, and that pass may be sending
    // to another mapper of this mapping, whose device holds its client lock while it looks messages up here.
    if (LightRequestIf* player = lightRequests())
        player->removeTarget(target);
}

bool Mapping::isChanged()
{
    std::lock_guard guard(*this);
    return changed_;
}

bool Mapping::hasUnsavedChanges()
{
    std::lock_guard guard(*this);
    return unsaved_;
}

// The caller holds the lock, whose last unlock picks up notifyPending_. The count lets save()
// notice an edit made while the file was being written and keep unsaved_ set.
void Mapping::markChanged()
{
    changed_ = true;
    unsaved_ = true;
    ++changeCount_;
    notifyPending_ = true;
}

int Mapping::addChangedCallback(std::function<void()> callback)
{
    std::lock_guard guard(callbacksMutex_);
    const int id = nextCallbackId_++;
    // Shared ownership keeps the function alive through a call that removes it from the list.
    callbacks_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(callback)));
    return id;
}

// The list mutex is released before callingMutex_ is taken. runChangedCallbacks takes them in the
// order calling, then list, so holding both here the other way round could deadlock.
void Mapping::removeChangedCallback(int id)
{
    {
        std::lock_guard guard(callbacksMutex_);
        std::erase_if(callbacks_, [id](const auto& entry) { return entry.first == id; });
    }
    // A call already running on another thread finishes before the owner may go away.
    std::lock_guard wait(callingMutex_);
}

void Mapping::runChangedCallbacks()
{
    // Recursive, so a callback can remove itself or another one on this thread without blocking.
    std::lock_guard calling(callingMutex_);
    // Working from ids leaves the list free to change during the calls; a callback added meanwhile
    // is first called in a later pass.
    std::vector<int> ids;
    {
        std::lock_guard guard(callbacksMutex_);
        for (const auto& entry : callbacks_)
            ids.push_back(entry.first);
    }
    for (const int id : ids) {
        std::shared_ptr<std::function<void()>> callback;
        {
            // Skips a callback that an earlier one removed.
            std::lock_guard guard(callbacksMutex_);
            const auto found =
                std::find_if(callbacks_.begin(), callbacks_.end(), [id](const auto& e) { return e.first == id; });
            if (found != callbacks_.end())
                callback = found->second;
        }
        // Calling an empty std::function would throw, so it is skipped.
        if (callback && *callback)
            (*callback)();
    }
}

} // namespace os::mapping
