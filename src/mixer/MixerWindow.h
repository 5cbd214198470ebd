#pragma once

#include "workspace/GearWindow.h"
#include "workspace/Layout.h"

class MixerGear;

// The window of the mixer gear: shows mixer/Mixer.qml, whose "model" the gear sets to its MixerModel, passes the
// panel's actions to the gear (section toggles, crossfader curve and controller reverse, the options window), keeps
// the layout's list of shown sections and tells the gear about layout switches.
//
// GUI thread only.
class MixerWindow : public GearWindow
{
    Q_OBJECT

  public:
    MixerWindow(WindowManager* windowManager, const QColor& colour);

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_MIXER; }
    // The base colour, then the routing overview's nodes of the mixer take it.
    void setColor(const QColor& colour) override;
    // The names of the shown sections, in order; empty without a mixer gear.
    [[nodiscard]] QStringList subcomponents() const override;
    // Shows exactly the named sections and stores the list in the layout item; nothing without a mixer gear.
    void setSubcomponents(const QStringList& subcomponents) override;
    // The mixer's content has no component values of its own: its panels bind to the model.
    void changeComponentValue(const QString& /*name*/, const QVariant& /*value*/) override {}
    // The panel lets go of the model before the gear goes.
    void releaseBackend() override;
    // "MIDI_LEARN_KNOB_HIGH_0" stands for "ACTION_EQ_HIGH1" (MixerGear's table).
    [[nodiscard]] QString learnIdAction(const QString& learnId) const override;
    [[nodiscard]] MixerGear* mixerGear() const;

  public slots:
    void handleAction(const QString& id, const QVariant& value) override;
    void layoutSwitchedSlot();
    void layoutAboutToChangeSlot(Layout* newLayout);
};
