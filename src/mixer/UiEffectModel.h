#pragma once

#include "controllers/mapping/MidiLearnState.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerSignalModel.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

// An ordered chain of effect descriptions for QML: the chain, the names that may be added to it, the selected
// effect, the learn states of a controller's generic knobs, sliders and buttons, and the signals that feed the chain
// (whose single gear gives the chain its colour).
//
// The model lists descriptions it does not own: only deleteAllEffects() deletes them. The effects unit's engine model
// derives from it and gives the virtual operations their engine side; the effects gear keeps a plain one as its
// learn model and a clip's effect panel makes one per clip.
//
// Effect numbers: -1 is the selected effect; any other number is an index into the chain, and an index outside it
// leaves an operation without effect.
//
// GUI thread only.
class UiEffectModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<MixerEffect> effects READ getEffects NOTIFY effectsChanged)
    Q_PROPERTY(MixerSignalModel* signalModel READ getSignalModel NOTIFY signalModelChanged)
    Q_PROPERTY(QStringList availableEffectNames READ getAvailableEffectNames NOTIFY availableEffectsNamesChanged)
    Q_PROPERTY(int selectedEffectIndex READ getSelectedEffectIndex WRITE setSelectedEffectIndex NOTIFY
                   selectedEffectIndexChanged)
    Q_PROPERTY(MidiLearnState* effectSelectionIncMidiLearnState READ getEffectSelectionIncMidiLearnState NOTIFY
                   effectSelectionIncMidiLearnStateChanged)
    Q_PROPERTY(MidiLearnState* effectSelectionDecMidiLearnState READ getEffectSelectionDecMidiLearnState NOTIFY
                   effectSelectionDecMidiLearnStateChanged)
    Q_PROPERTY(MidiLearnState* effectSelectionWheelMidiLearnState READ getEffectSelectionWheelMidiLearnState NOTIFY
                   effectSelectionWheelMidiLearnStateChanged)
    Q_PROPERTY(MidiLearnState* effectEnabledSelectedMidiLearnState READ getEffectEnabledSelectedMidiLearnState NOTIFY
                   effectEnabledSelectedMidiLearnStateChanged)
    Q_PROPERTY(QColor color READ getColor NOTIFY colorChanged)

  public:
    // The learn-state table: rows 0, 2 and 4 are knobs, sliders and buttons; 1, 3 and 5 exist but stay "clear".
    static constexpr int kLearnRows = 6;
    static constexpr int kLearnColumns = 16;

    explicit UiEffectModel(QObject* parent = nullptr);
    ~UiEffectModel() override;
    UiEffectModel(const UiEffectModel&) = delete;
    UiEffectModel& operator=(const UiEffectModel&) = delete;

    // -1 stands for the selected effect; every other value is returned as it is.
    [[nodiscard]] virtual int resolveEffectIndex(int index) const;
    // Deletes every description of the chain and empties it, without a signal (a clip panel, before it deletes the
    // model).
    void deleteAllEffects();
    // Every entry of the learn-state table that is not "clear" becomes "clear"; the selection states stay.
    void clearMidiLearnStates();
    // The n-th (from 0) non-null parameter of the effect whose widget family is that of `parameterType`; null when
    // there is none or the type has no widget family.
    [[nodiscard]] static MixerEffectParameter* findParameterByWidgetType(MixerEffect* effect, int parameterType, int n);

  signals:
    void effectsChanged();
    void signalModelChanged();
    void availableEffectsNamesChanged();
    void selectedEffectIndexChanged();
    void midiLearnStatesChanged();
    void effectSelectionIncMidiLearnStateChanged();
    void effectSelectionDecMidiLearnStateChanged();
    void effectSelectionWheelMidiLearnStateChanged();
    void effectEnabledSelectedMidiLearnStateChanged();
    void colorChanged();

  public slots:
    // The QML list works on the chain directly: append only lists, clear only empties.
    QQmlListProperty<MixerEffect> getEffects();
    QList<MixerEffect*> effects() const { return effectList_; }
    // Inserts before the entry at the position (-1 or the chain length append), connects the description's values
    // and bypass to the model and announces the chain.
    virtual void addEffect(MixerEffect* effect, int targetIndexP);
    void addEffect(MixerEffect* effect) { addEffect(effect, -1); }
    // Takes every occurrence out of the chain; the description is neither deleted nor disconnected.
    virtual void removeEffect(MixerEffect* effect);
    // Moves the entry so that it ends at the target index and announces the chain; both indexes inside the chain.
    virtual void moveEffect(int fromIndexP, int toIndexP);
    bool hasEffect(MixerEffect* effect) const { return effectList_.contains(effect); }
    bool hasEffectByName(const QString& id) const { return getEffect(id) != nullptr; }
    // The controller's road into the descriptions: the parameterIdP-th control of the widget family of typeP (a
    // parameter type) takes the value, or the increment (clamped to 0..1); a button steps through its options on a
    // press. Written with setFromUi false, so nothing echoes back.
    virtual void setEffectParameterValue(int effectNumberP, int parameterIdP, int typeP, double valueP,
                                         bool incrementP);
    // The learn road; typeP is a widget family (0 knob, 1 slider, 2 button).
    void setMidiLearnState(int effectNumberP, int parameterIdP, int typeP, const QString& stateP);
    // The first description with exactly that name, or null.
    MixerEffect* getEffect(const QString& id) const;
    virtual void effectValueChangedSlot(MixerEffectParameter* parameter, MixerEffectParameterProperty* property,
                                        int signal, const QVariant& value);
    virtual QStringList getAvailableEffectNames() const { return availableEffectNames_; }
    virtual void setAvailableEffectNames(const QStringList& availableEffectNames);
    // Wraps the index into the chain (-1 selects the last effect); nothing on an empty chain.
    void setSelectedEffectIndex(int effect);
    int getSelectedEffectIndex() const { return selectedEffectIndex_; }
    virtual void effectBypassChangedSlot();
    // The table entry, or null (with a debug line) outside the table.
    MidiLearnState* getMidiLearnState(int parameter, int type);
    // Types 0, 1 and 2 (knob, slider, button) write rows 0, 2 and 4.
    virtual void setMidiLearnState(int parameter, int type, const QString& value);
    MixerSignalModel* getSignalModel() const { return signalModel_; }
    MidiLearnState* getEffectSelectionIncMidiLearnState() const { return selectionIncState_; }
    MidiLearnState* getEffectSelectionDecMidiLearnState() const { return selectionDecState_; }
    MidiLearnState* getEffectSelectionWheelMidiLearnState() const { return selectionWheelState_; }
    MidiLearnState* getEffectEnabledSelectedMidiLearnState() const { return enabledSelectedState_; }
    void setEffectSelectionIncMidiLearnState(const QString& state);
    void setEffectSelectionDecMidiLearnState(const QString& state);
    void setEffectSelectionWheelMidiLearnState(const QString& state);
    void setEffectEnabledSelectedMidiLearnState(const QString& state);
    // The description at the selected index, or null while it points outside the chain.
    MixerEffect* getSelectedEffect() const;
    // The colour of the one signal feeding the chain; "#272727" with none or several.
    QColor getColor() const;

  protected:
    // The description at an effect number resolved and checked, or null.
    [[nodiscard]] MixerEffect* effectAtNumber(int effectNumber) const;
    // The index an effect number resolves to inside the chain, or -1.
    [[nodiscard]] int checkedIndex(int effectNumber) const;
    // Empties the chain without deleting anything; announces it when it held descriptions.
    void clearEffectList();

  private:
    QList<MixerEffect*> effectList_;
    MixerSignalModel* signalModel_ = nullptr;
    QStringList availableEffectNames_;
    std::array<std::array<MidiLearnState*, kLearnColumns>, kLearnRows> learnStates_{};
    int selectedEffectIndex_ = 0;
    MidiLearnState* selectionIncState_ = nullptr;
    MidiLearnState* selectionDecState_ = nullptr;
    MidiLearnState* selectionWheelState_ = nullptr;
    MidiLearnState* enabledSelectedState_ = nullptr;
};
