#pragma once

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "mappingui/DeviceListModelIf.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEngineContext.h"
#include "mixer/MixerGearLink.h"
#include "workspace/Gear.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <atomic>

class MixerModel;
class MixerEffectParameter;
class QQmlContext;

namespace engine
{
class DataReadAbs;
} // namespace engine

// The backend of the mixer (gear type 2): owns the mixer's engine node and panel model (MixerModel), turns the
// mixer's controller actions into values of its sections and of the engine, lights the controllers' toggle buttons,
// runs MIDI learn for the mixer's controls, decides which of the six sections are shown, keeps the crossfader
// settings across restarts and the strip order and crossfader sides in the layout's routing text, and offers the
// three outputs "Master", "AUX" and "Headphones" for routing.
//
// Threads:
// - handleAction runs on a controller's device thread. It reads the current value from the model's atomic mirror
//   (never from a description's value list, which the GUI thread changes), writes the engine at once with
//   MixerModel::setEngineEffectValue (a crossfader cut never waits for a busy GUI) and hands the panel update to the
//   GUI thread through the queued effectParameterValueChanged. A cue press reaches the engine on the GUI thread
//   (the model queues routing changes there).
// - The learn callbacks run on device threads; they only emit queued signals or post to the GUI thread.
// - Everything else (slots, initialize, settings, sections) runs on the GUI thread.
class MixerGear : public Gear,
                  public os::mapping::LearningStatusCallbackIf,
                  public os::mapping::ActionCallbackIf,
                  public MidilearnStateCallbackIf,
                  public MixerGearLink
{
    Q_OBJECT

  public:
    // The controllers' mixer section.
    static constexpr int kSection = 3;

    // Where the mixer's engine pieces and controller list come from; empty members take the process's own.
    struct Services
    {
        MixerEngineContext engine;
        DeviceListModelMaker makeDeviceListModel;
    };

    // A mixer action decoded: the section type, the parameter index within it, the control kind
    // (MixerEffectParameter::ParameterType) and the channel (from 0; 0 for the global controls).
    struct ControlAddress
    {
        int type = -1;
        int parameter = -1;
        int kind = -1;
        int channel = 0;
        [[nodiscard]] bool valid() const { return type >= 0; }
    };

    MixerGear(int typeIndex, GearFactory* factory, QObject* parent = nullptr);
    MixerGear(int typeIndex, GearFactory* factory, QObject* parent, Services services);
    // Stops the controllers first (deletes the options), unregisters the three sources, shuts the model down and
    // deletes it.
    ~MixerGear() override;

    // The controller table and its inverse (0 for a combination without a row).
    [[nodiscard]] static ControlAddress parameterForAction(int action);
    [[nodiscard]] static int actionForParameter(int type, int parameter, int channel);
    // The action text a panel's learn id stands for; an unknown id is returned unchanged.
    [[nodiscard]] static QString midiLearnActionTable(const QString& learnId);

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_MIXER; }
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override;
    void setMidiLearnClearRange(int firstAction, int lastAction) override;
    [[nodiscard]] QStringList subcomponents() const override;
    void setSubcomponents(const QStringList& names) override;
    void initialize() override;
    // The cue bus: a preview played into it is heard in the headphones with the cued strips, never on the master.
    [[nodiscard]] engine::DataReadAbs* headphoneCueInput() const override;

    [[nodiscard]] MixerModel* model() const { return mixer_; }
    void toggleEffectByName(const QString& action);
    void addEffectByName(const QString& name);
    [[nodiscard]] QList<MixerEffect*> effects() const;
    [[nodiscard]] float crossoverCurve() const;
    void setCrossoverCurve(float curve);
    [[nodiscard]] bool isCrossMidiReverse() const;
    void setCrossMidiReverse(bool reverse);
    void layoutAboutToChange();

    // os::mapping::ActionCallbackIf (device thread).
    void handleAction(os::mapping::Control control) override;
    void midiActivity(os::mapping::MidiLayeredActionMessage) override {}
    // os::mapping::LearningStatusCallbackIf (device thread).
    void onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record) override;
    // MidilearnStateCallbackIf (device or GUI thread).
    void setLearnState(os::mapping::Control control, int state) override;
    void onMidilearnStateRangeClear(os::mapping::Actions first, os::mapping::Actions last) override;

    // MixerGearLink (GUI thread).
    [[nodiscard]] QStringList savedSignalOrder() const override { return getSignalOrder(); }
    void sendActionLevel(int action, double level) override;

  signals:
    void effectParameterValueChanged(int effectIdP, int parameterIdP, int signalP, QVariant valueP);
    void midilearnButtonStateChanged(int effectIdP, int parameterIdP, int signalP, QString stateP);
    void queuedActionChanged(os::mapping::Actions actionP);

  public slots:
    void onMidiLearnButton(QString action) override;
    void onMidiLearnButtonCancel(QString action) override;
    void onMidiLearnButtonClear(QString action) override;
    void toggleEffect(MixerEffect* effect);
    void enableEffect(MixerEffect* effect);
    void disableEffect(MixerEffect* effect);
    void effectParameterValueChangedSlot(int effectP, int parameterP, int propertyP, int signalP, QVariant valueP);
    void saveSettings() override;
    void loadSettings() override;
    QStringList getSignalOrder() const;
    QVariantMap getCrossAssign() const;
    void setSignalOrder(QStringList signalOrder);
    void setCrossAssign(QVariantMap crossAssign);
    void layoutSwitched();
    void signalOrderChangedSlot();
    void crossAssignChangedSlot();
    void queuedAction(os::mapping::Actions actionP);

  private:
    // The action id of a learn id, through the table and the action vocabulary.
    [[nodiscard]] static int learnAction(const QString& learnId);
    // The controllers' light of a toggle (kills, auto gain, cue); knobs and sliders have none. GUI thread.
    void light(int type, int parameter, int channel, bool on);
    void storeSidesLater();
    void putExtraInfo(const QString& key, const QVariant& value);
    // The Frequency Mix band crossfade feeds the outputs while its section is shown.
    void followFrequencyMix();

    MixerModel* mixer_ = nullptr;
    Services services_;
    // The three sources as registered (the model's nodes are gone after its shutdown).
    std::array<engine::DataReadAbs*, 3> sources_{};
    bool sidesPending_ = false;
    // The model's controller-reverse flag as the device threads read it.
    std::atomic<bool> crossMidiReverse_{false};
};
