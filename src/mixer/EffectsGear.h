#pragma once

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "mappingui/DeviceListModelIf.h"
#include "mixer/MixerEngineContext.h"
#include "workspace/Gear.h"

#include <QString>
#include <QVariant>

class EffectsModel;
class UiEffectModel;

// The backend of an effects unit (gear type 4): owns the unit's chain and engine node (EffectsModel) and a plain
// chain model that mirrors a controller's generic knobs, sliders and buttons with their learn states (the learn
// model). It turns the effects panel's controller actions into parameter values, effect selection and bypass
// toggles, runs MIDI learn for them, restores the unit's effects from the layout and gives the window its colour.
//
// Threads:
// - handleAction, onLearningStatus, setLearnState and onMidilearnStateRangeClear run on a controller's device thread.
//   They touch no model, description or window: parameter values and learn states leave through queued signals,
//   selection and bypass through queuedEffectActionChanged, the selection learn states through queued invocations.
// - Everything else runs on the GUI thread.
class EffectsGear : public Gear,
                    public os::mapping::LearningStatusCallbackIf,
                    public os::mapping::ActionCallbackIf,
                    public MidilearnStateCallbackIf
{
    Q_OBJECT

  public:
    // The controllers' effects-panel section.
    static constexpr int kSection = 4;
    // The learn model's generic controls: knobs, sliders and buttons 1..16.
    static constexpr int kLearnControls = 16;

    // Where the unit's engine pieces and controller list come from; empty members take the process's own.
    struct Services
    {
        MixerEngineContext engine;
        DeviceListModelMaker makeDeviceListModel;
    };

    EffectsGear(int typeIndex, GearFactory* factory, QObject* parent = nullptr);
    EffectsGear(int typeIndex, GearFactory* factory, QObject* parent, Services services);
    // Stops the controllers (deletes the options), takes the unit out of the audio graph and deletes the model.
    ~EffectsGear() override;

    // The action text a learn button's name stands for; a name that passes none of the rules comes back unchanged.
    [[nodiscard]] static QString learnActionName(const QString& name);

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_EFFECTS; }
    void initialize() override;
    // Learn states of the selected effect's generic controls go to the learn model; other names change nothing.
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override;
    // Clears every learn state of the learn model, whatever the range.
    void setMidiLearnClearRange(int firstAction, int lastAction) override;

    [[nodiscard]] EffectsModel* effectsModel() const { return effects_; }
    [[nodiscard]] UiEffectModel* learnModel() const { return learn_; }

    // The window's requests by effect name. toggleEffectByName takes "ACTION_TOGGLE_<name>": it removes the effect
    // when the unit holds it, else adds it first in the chain.
    void toggleEffectByName(const QString& action);
    // Adds the named effect unless the unit holds it: first in the chain (position 0) or last (-1).
    void addEffectByName(const QString& name, int position = 0);
    void removeEffectByName(const QString& name);

    // os::mapping::ActionCallbackIf (device thread).
    void handleAction(os::mapping::Control control) override;
    void midiActivity(os::mapping::MidiLayeredActionMessage) override {}
    // os::mapping::LearningStatusCallbackIf (device thread).
    void onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record) override;
    // MidilearnStateCallbackIf (device or GUI thread).
    void setLearnState(os::mapping::Control control, int state) override;
    void onMidilearnStateRangeClear(os::mapping::Actions first, os::mapping::Actions last) override;

  signals:
    // A controller value for an effect parameter (effect -1: the selected one); typeP is a parameter type.
    void effectParameterValueChanged(int effectIdP, int parameterIdP, int typeP, double valueP, bool incrementP);
    // A learn state for an effect parameter; type is a widget family (0 knob, 1 slider, 2 button).
    void midilearnButtonStateChanged(int effectIdP, int parameterIdP, int type, QString stateP);
    void queuedActionChanged(os::mapping::Actions actionP);
    // Selection and bypass actions, carried to the GUI thread: the wheel's absolute value (-1 for a relative move)
    // and its step count, and whether the delivery counts (a press, or every delivery of a toggle binding).
    void queuedEffectActionChanged(int action, double value, int steps, bool on);

  public slots:
    void onMidiLearnButton(QString action) override;
    void onMidiLearnButtonCancel(QString action) override;
    void onMidiLearnButtonClear(QString action) override;
    // The window takes the chain's colour (unless it has an override); the routing overview follows.
    void updateWindowColor();
    // ACTION_MAXIMIZE raises and maximises the window; other actions are ignored.
    void queuedAction(os::mapping::Actions actionP);
    // Selection and bypass on the GUI thread (see queuedEffectActionChanged).
    void queuedEffectAction(int action, double value, int steps, bool on);

  private:
    void buildLearnModel();
    // The action id of a learn button's name.
    [[nodiscard]] static int learnAction(const QString& name);

    Services services_;
    EffectsModel* effects_ = nullptr;
    UiEffectModel* learn_ = nullptr;
};
