#pragma once

#include "engine/DataReadAbs.h"
#include "mixer/MixerEngineContext.h"
#include "mixer/UiEffectModel.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

class Signal;
class QTimer;
class VstPluginCatalogue;

namespace engine::fx
{
class AudioEffectIf;
} // namespace engine::fx

// An effects unit: at once the chain model its panel binds to and the node "Effects" of the audio graph.
//
// Every source the routing connects to "Effects" is wired into a summing node; the summing node feeds the first
// insert effect of the chain, each effect the next, and the last (or the summing node, while the chain is empty)
// feeds "Effects", whose own pull reads only that end: the sources' direct connections to "Effects" stay registered
// but disabled. For every effect added by name the unit makes the engine effect, a description with one parameter
// per engine record (an option group becomes one toggle button whose options are the group's members), links the
// effect into the chain in list order and carries every value written on the description, from the screen or from a
// controller, into the engine effect. A new effect starts bypassed, in the description and in the engine.
//
// VST plug-ins join through loadVstPlugin(): one "VstWrapper" insert per unit, whose description gets a knob per
// plug-in parameter (VstKnobs.h); values the plug-in reports itself reach the knobs within a 33 ms timer tick.
//
// A text record (a plug-in's path) gets a parameter of type ParameterTypeCount: no widget family, so no controller's
// n-th knob reaches it, its property 0 shows the text and a write to it from QML is ignored.
//
// The unit owns its descriptions, its engine effects and the summing node. releaseEngine() takes it out of the graph;
// the destructor runs it when the owner did not.
//
// Threads: everything but process() runs on the GUI thread (the routing hooks run inside the connection manager's
// operations, which the GUI thread calls). process() runs on the audio thread that pulls "Effects": it stamps its
// inputs and mixes the enabled one, without allocating or locking beyond the graph's own channel locks. Parameter
// values reach the engine effects through their records' atomics (AudioEffectIf::setParameter), which the audio
// thread reads without a lock.
class EffectsModel : public UiEffectModel, public engine::DataReadAbs
{
    Q_OBJECT
    Q_PROPERTY(int signalCount READ getSignalCount WRITE setSignalCount NOTIFY signalCountChanged)
    // The VST plug-ins loadVstPlugin() offers (a VstPluginModel over the unit's catalogue), for the add-effects window.
    Q_PROPERTY(QObject* vstPlugins READ vstPlugins CONSTANT)

  public:
    explicit EffectsModel(QObject* parent = nullptr);
    EffectsModel(const MixerEngineContext& engine, QObject* parent);
    ~EffectsModel() override;
    EffectsModel(const EffectsModel&) = delete;
    EffectsModel& operator=(const EffectsModel&) = delete;

    // Node face.
    int process(float* buffer, int bytes) noexcept override;
    bool inputConnected(engine::DataReadAbs* source) override;
    void inputDisconnected(engine::DataReadAbs* source) override;

    // Disconnects the summing node, "Effects" and every engine effect, unregisters "Effects" and deletes the
    // effects, their descriptions and the summing node. The chain is emptied (and announced) before any description
    // is deleted. Runs once.
    void releaseEngine();
    [[nodiscard]] bool isReleased() const { return released_; }

    // Writes a value into the engine effect's record of that name: a bool or an int as an integer, a double as a
    // real number, a string as the record's text.
    void setEngineParameter(engine::fx::AudioEffectIf* effect, const QString& name, const QVariant& value);
    // The summing node or an engine effect of the chain.
    [[nodiscard]] bool isOwnNode(const engine::DataReadAbs* node) const;

    // The engine side, for the routing overview and tests.
    [[nodiscard]] engine::DataReadAbs* summingNode() const;
    [[nodiscard]] QList<engine::fx::AudioEffectIf*> engineChain() const { return engineChain_; }
    [[nodiscard]] engine::fx::AudioEffectIf* engineEffect(const QString& name) const;
    [[nodiscard]] static engine::DataReadAbs* nodeOf(engine::fx::AudioEffectIf* effect);

    // Puts the plug-in file `path` into the unit: only a path the catalogue lists as available. Adds "VstWrapper"
    // first when the unit has none, sets its "Plugin URL" (the editor opens where there is a display) and rebuilds
    // its knobs. True when the plug-in runs.
    Q_INVOKABLE bool loadVstPlugin(const QString& path);
    // The "Editor" button: opens the unit's plug-in editor again (also after the user closed it). True when it is on
    // screen.
    Q_INVOKABLE bool openVstEditor();
    // The catalogue loadVstPlugin() asks (the program's by default).
    void setVstCatalogue(VstPluginCatalogue* catalogue);
    [[nodiscard]] QObject* vstPlugins();

    using UiEffectModel::addEffect;
    using UiEffectModel::removeEffect;
    using UiEffectModel::setMidiLearnState;

  signals:
    void signalCountChanged();

  public slots:
    // Makes the named effect and puts it at the position (-1 or the chain length: last). A name no factory knows, or
    // one the unit holds already, changes nothing.
    virtual void addEffect(const QString& id, int targetIndexP);
    // The new effect goes first.
    void addEffect(const QString& id) { addEffect(id, 0); }
    virtual void removeEffect(const QString& effectName);
    void moveEffect(int fromIndexP, int toIndexP) override;
    void setEffectParameterValue(int effectIdP, int parameterIdP, int typeP, double valueP, bool incrementP) override;
    int getSignalCount() const { return static_cast<int>(signalList_.size()); }
    // Gives every description of the chain that many signals.
    void setSignalCount(int signalCount);
    void effectValueChangedSlot(MixerEffectParameter* parameter, MixerEffectParameterProperty* property, int signal,
                                const QVariant& value) override;
    void effectBypassChangedSlot() override;

  private:
    using Entry = QPair<MixerEffect*, engine::fx::AudioEffectIf*>;

    // A description of the engine effect's records, owned by this model.
    MixerEffect* describe(const QString& name, engine::fx::AudioEffectIf* effect);
    // Places a chain member in the graph at its list index: in front of its follower, or behind its predecessor (or
    // the summing node) when it is last.
    bool link(int index);
    [[nodiscard]] engine::fx::AudioEffectIf* engineOf(QObject* description) const;
    [[nodiscard]] bool isGuiThread() const;

    MixerEngineContext engine_;
    engine::fx::AudioEffectIf* summing_ = nullptr;  // owned
    QList<engine::fx::AudioEffectIf*> engineChain_; // owned, chain order, parallel to the description list
    std::vector<Signal*> signalList_;              // stays empty: the unit has no strips
    QHash<QString, Entry> effectTable_;            // one entry per name
    bool registered_ = false;
    bool released_ = false;
    QPointer<VstPluginCatalogue> vstCatalogue_;
    QTimer* vstTimer_ = nullptr; // copies the plug-in's reported values into its knobs
    QObject* vstPlugins_ = nullptr; // made on first use
};
