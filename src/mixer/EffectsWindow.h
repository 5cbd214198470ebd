#pragma once

#include "controllers/mapping/Actions.h"
#include "workspace/GearWindow.h"

#include <QColor>

class EffectsGear;

// The window of an effects unit: shows effects/EffectsWindow.qml, whose "model" and "midiLearnModel" the gear sets,
// passes the panel's actions to the gear (effects toggled by name or moved, the add-effects window, colours), keeps an
// override colour that wins over the colour the unit takes from its sources, forwards the learn display to QML and
// keeps the layout item's list of effect names in step with the chain.
//
// GUI thread only.
class EffectsWindow : public GearWindow
{
    Q_OBJECT

  public:
    EffectsWindow(WindowManager* windowManager, const QColor& colour);

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_EFFECTS; }
    [[nodiscard]] EffectsGear* effectsGear() const;
    // Ignored while an override colour is set; otherwise the base colour, then the routing overview's nodes of the
    // unit take it.
    void setColor(const QColor& colour) override;
    // The content's "setMidiLearnButtonState" with the button name and the state.
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override;
    // The content's "setMidiLearnClearRange" with the two action ids.
    void setMidiLearnClearRange(int first, int last) override;
    // The content's "changeComponentValue" with the name and the value.
    void changeComponentValue(const QString& name, const QVariant& value) override;
    // The names of the chain's effects, in chain order.
    [[nodiscard]] QStringList subcomponents() const override;
    // Makes the chain exactly the named effects in list order and stores the list in the layout item. Nothing
    // without an effects gear.
    void setSubcomponents(const QStringList& names) override;
    // The panel (and an open add-effects window) lets go of the models before the gear goes; the override colour is
    // dropped.
    void releaseBackend() override;
    // "MIDI_LEARN_EFFECT_ENABLED_0" stands for "ACTION_EFFECT_ENABLED_0" (EffectsGear's rules).
    [[nodiscard]] QString learnIdAction(const QString& learnId) const override;
    // The unit keeps no window settings.
    void saveSettings() override {}
    void loadSettings() override {}
    // The effects panel shows no skin button states.
    void setButtonState(const QString& /*id*/, const QVariant& /*value*/) override {}

  signals:
    // For QML; the window never emits them.
    void setMidiLearnState(QVariant target, QVariant state);
    void colorOverridedChanged();

  public slots:
    void handleAction(const QString& id, const QVariant& value) override;
    void setMidiLearnOn(bool midiLearnEnabled) { setMidiLearnEnabled(midiLearnEnabled); }
    void setMidiLearnClearRange(os::mapping::Actions actionStartP, os::mapping::Actions actionEndP)
    {
        setMidiLearnClearRange(static_cast<int>(actionStartP), static_cast<int>(actionEndP));
    }
    // Calls the content's QML method `function` with the value.
    void callGearFunction(const QString& function, const QVariant& value) { invokeContentMethod(function, value); }
    // A valid colour takes effect and locks the window's colour; an invalid one clears the override and brings back
    // the sources' colour.
    void setOverrideColor(const QColor& color);
    [[nodiscard]] QColor getOverrideColor() const { return override_; }
    // Clears the override; the unit shows its sources' colour again ("#272727" with none or several).
    void resetColor();

  private:
    // The layout item's list becomes the chain's names, and the layout is saved.
    void storeChain();
    void openAddEffects();
    void moveEffect(const QVariant& value);
    // The chain's colour, or nothing without an effects gear.
    [[nodiscard]] QColor sourceColor() const;

    QColor override_;
};
