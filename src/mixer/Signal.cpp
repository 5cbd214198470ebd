/*
 * Builds a mixer channel as a chain of four effect stages behind a source and drives it through
 * local parameter records. The constructor creates the stages, wires them and then looks up the
 * records; the destructor undoes that wiring before it deletes the stages. A setter changes its
 * record and hands it to the stage, and the band setters also go through bands_, which keeps the
 * knob value while a kill holds the band at zero. Metering runs the other way: after
 * beginMeterPass(), a read refreshes a record from the volume stage and reports whether its
 * quantised level changed.
 */
#include "mixer/Signal.h"

#include "engine/ConnectionManager.h"
#include "engine/fx/AudioEffectIf.h"

#include <cmath>

namespace
{
// These numbers are positions in stages_ and in kStageFactories, and neighbouring numbers are
// neighbours in the chain, so the three must change together.
enum Stage
{
    kAutoGain = 0,
    kEq = 1,
    kFilter = 2,
    kVolume = 3,
};
constexpr const char* kStageFactories[] = {"AutoGain", "Eq", "ComboFilter", "Volume"};
// Same order as the Band enum, which indexes bandRecords_ and bands_.
constexpr const char* kBandNames[] = {"GainHigh", "GainMid", "GainLow"};
// Flags of the source's connection: enabled, and kept out of the join when a node leaves a chain.
constexpr int kSourceConnectionFlags = 2;
constexpr int64_t kAutoGainOn = 0;
constexpr int64_t kAutoGainOff = 2;
} // namespace

float vuLevel(float value) noexcept
{
    // 0.51 gives 20.4 and so level 20; 0.53 gives 21.2 and so level 21.
    return std::trunc(value * 160.0f * 0.25f);
}

Signal::Signal(engine::DataReadAbs* source, const MixerEngineContext& engine)
    : connections_(engine.connectionManager())
    , source_(source)
{
    // A null effect is stored too, so that the later stages keep their index.
    for (const char* name : kStageFactories)
        stages_.push_back(engine.createEffect(String(name)));

    // Wired from the back: filter to volume, equaliser to filter, gain to equaliser. The source
    // follows last, so it meets a finished chain.
    for (int to = kVolume; to > kAutoGain; --to) {
        engine::DataReadAbs* target = outputNodeOf(to);
        engine::DataReadAbs* from = outputNodeOf(to - 1);
        if (from != nullptr && target != nullptr)
            connections_.connect(from, target);
    }
    if (engine::DataReadAbs* head = outputNodeOf(kAutoGain); head != nullptr && source_ != nullptr) {
        connections_.connect(source_, head);
        connections_.setConnectionEnabled(source_, head, kSourceConnectionFlags);
    }

    gain_ = findParameter("Gain", stage(kAutoGain));
    mode_ = findParameter("Mode", stage(kAutoGain));
    writeInteger(stage(kAutoGain), mode_, kAutoGainOff);
    for (int band = 0; band < 3; ++band)
        bandRecords_[band] = findParameter(kBandNames[band], stage(kEq));
    knob_ = findParameter("Knob", stage(kFilter));
    if (engine::fx::AudioEffectIf* eq = stage(kEq)) {
        // Takes over the equaliser's own band values. Without this, a kill switched on and off
        // before the first knob move would leave the band at the initial 0.0.
        for (int band = 0; band < 3; ++band) {
            eq->getParameter(bandRecords_[band]);
            bands_[band].value.store(static_cast<float>(bandRecords_[band].storedValue()), std::memory_order_release);
        }
    }
    volume_ = findParameter("Volume", stage(kVolume));
    vuPreLeft_ = findParameter("VU PreLeft", stage(kVolume));
    vuPreRight_ = findParameter("VU PreRight", stage(kVolume));
    vuPreMaxLeft_ = findParameter("VU PreMax Left", stage(kVolume));
    vuPreMaxRight_ = findParameter("VU PreMax Right", stage(kVolume));
}

Signal::~Signal()
{
    // Undoes the constructor's connections while the nodes still exist. Connections that the mixer
    // made from outputNode() or cueNode() are not touched here.
    if (engine::DataReadAbs* head = outputNodeOf(kAutoGain); head != nullptr && source_ != nullptr)
        connections_.disconnect(source_, head);
    for (int from = kAutoGain; from < kVolume; ++from) {
        engine::DataReadAbs* source = outputNodeOf(from);
        engine::DataReadAbs* target = outputNodeOf(from + 1);
        if (source != nullptr && target != nullptr)
            connections_.disconnect(source, target);
    }
    for (engine::fx::AudioEffectIf* effect : stages_)
        delete effect;
    stages_.clear();
}

engine::DataReadAbs* Signal::outputNodeOf(int index) const
{
    return MixerEngineContext::nodeOf(stage(index));
}

engine::fx::AudioEffectIf* Signal::stage(int index) const
{
    if (index < 0 || index >= static_cast<int>(stages_.size()))
        return nullptr;
    return stages_[static_cast<size_t>(index)];
}

engine::DataReadAbs* Signal::outputNode() const
{
    return outputNodeOf(kVolume);
}

engine::DataReadAbs* Signal::cueNode() const
{
    return outputNodeOf(kFilter);
}

void Signal::writeReal(engine::fx::AudioEffectIf* stage, EffectParameter& record, double value)
{
    // The value is stored before its type flag is raised, and the other flags are cleared so that
    // the record ends up with one type. The record changes even without a stage.
    record.doubleValueM.store(value);
    record.hasDoubleM.store(true);
    record.hasIntM.store(false);
    record.hasTextM.store(false);
    if (stage != nullptr)
        stage->setParameter(record);
}

void Signal::writeInteger(engine::fx::AudioEffectIf* stage, EffectParameter& record, int64_t value)
{
    record.intValueM.store(value);
    record.hasIntM.store(true);
    record.hasDoubleM.store(false);
    record.hasTextM.store(false);
    if (stage != nullptr)
        stage->setParameter(record);
}

void Signal::setBand(Band band, float value)
{
    BandState& state = bands_[band];
    // Stored before the kill flag is checked, so a move to 0.7 during a kill is kept and written
    // on release.
    state.value.store(value, std::memory_order_release);
    if (state.killed.load(std::memory_order_acquire))
        return;
    writeReal(stage(kEq), bandRecords_[band], value);
    // A kill that arrived from another thread during the write wins.
    if (state.killed.load(std::memory_order_acquire))
        writeReal(stage(kEq), bandRecords_[band], 0.0);
}

void Signal::setKill(Band band, bool on)
{
    BandState& state = bands_[band];
    // The flag is set before the write, so that the second check in setBand() can notice it. The
    // knob value in state stays untouched.
    state.killed.store(on, std::memory_order_release);
    writeReal(stage(kEq), bandRecords_[band], on ? 0.0 : state.value.load(std::memory_order_acquire));
}

void Signal::setEqHigh(float value)
{
    setBand(kHigh, value);
}

void Signal::setEqMid(float value)
{
    setBand(kMid, value);
}

void Signal::setEqLow(float value)
{
    setBand(kLow, value);
}

void Signal::setHighKill(bool on)
{
    setKill(kHigh, on);
}

void Signal::setMidKill(bool on)
{
    setKill(kMid, on);
}

void Signal::setLowKill(bool on)
{
    setKill(kLow, on);
}

void Signal::setFilter(float value)
{
    writeReal(stage(kFilter), knob_, value);
}

void Signal::setGain(float value)
{
    writeReal(stage(kAutoGain), gain_, value);
}

void Signal::setVolume(float value)
{
    writeReal(stage(kVolume), volume_, value);
}

void Signal::setAutoGain(bool on)
{
    writeInteger(stage(kAutoGain), mode_, on ? kAutoGainOn : kAutoGainOff);
}

void Signal::beginMeterPass()
{
    // Held for the whole pass, so the four reads share one answer.
    flowing_ = flow_.pass(stage(kVolume));
}

bool Signal::readMeter(EffectParameter& record, int meter, float& value)
{
    if (engine::fx::AudioEffectIf* volume = stage(kVolume))
        volume->getParameter(record);
    value = flowing_ ? static_cast<float>(record.storedValue()) : 0.0f;
    const float level = vuLevel(value);
    // Each meter has its own slot. Going from 0.51 to 0.52 stays at level 20 and returns false,
    // though value is still updated; when the flow stops, the drop to level 0 is reported once.
    float& stored = levels_[static_cast<size_t>(meter)];
    if (level == stored)
        return false;
    stored = level;
    return true;
}

bool Signal::readVuLeft(float& value)
{
    return readMeter(vuPreLeft_, 0, value);
}

bool Signal::readVuRight(float& value)
{
    return readMeter(vuPreRight_, 1, value);
}

bool Signal::readVuPeakLeft(float& value)
{
    return readMeter(vuPreMaxLeft_, 2, value);
}

bool Signal::readVuPeakRight(float& value)
{
    return readMeter(vuPreMaxRight_, 3, value);
}

EffectParameter Signal::findParameter(const String& name, engine::fx::AudioEffectIf* stage) const
{
    if (stage != nullptr) {
        EffectParameter found = stage->getParameter(name);
        // The name decides whether the lookup succeeded. A given stage without the parameter ends
        // the search; the other stages are not tried.
        if (found.nameM == name)
            return found;
        return EffectParameter();
    }
    for (engine::fx::AudioEffectIf* each : stages_) {
        if (each == nullptr)
            continue;
        EffectParameter found = each->getParameter(name);
        if (found.nameM == name)
            return found;
    }
    return EffectParameter();
}
