#pragma once

#include "engine/DataReadAbs.h"
#include "engine/DoubleBufferedVector.h"
#include "engine/fx/EffectParameter.h"
#include "mixer/MeterFlow.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEngineContext.h"
#include "mixer/MixerSignalModel.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <atomic>
#include <vector>

class Gear;
class MixerComboFilterEffect;
class MixerCrossfaderEffect;
class MixerEqEffect;
class MixerFrequencyMixEffect;
class MixerGearLink;
class MixerHeadphonesEffect;

class MixerVolumeGainEffect;
class QTimer;
class Signal;

namespace engine::fx
{
class AudioEffectIf;
} // namespace engine::fx

// The mixer: at once the node "Mixer" of the audio graph and the model the mixer panels bind to.
//
// Every source the routing connects to "Mixer" becomes a channel strip (gain, equaliser, filter, volume) feeding
// crossfader bus A or B and, with its cue on, the cue bus. A fixed master chain makes the three outputs: "Master"
// (this node: crossfader, master volume), "AUX" (the crossfaded mix) and "Headphones" (cue bus against the mix,
// then the headphone volume). While the Frequency Mix section is shown, the band crossfade takes the crossfader's
// place as the feed of master, AUX and headphone mix.
//
// The model owns the six effect descriptions: a value written on them from the UI reaches the engine, a controller's
// value is only shown, and every 33 ms the meters come back into them and out to the controllers' lights. It also
// keeps the strips' order and crossfader sides for the gear to store with the layout.
//
// Threads: construction, the routing hooks, the slots, the meter pass and shutdown() run on the GUI thread.
// setEngineEffectValue() may also run on a controller's thread: it finds strips in a list the GUI thread publishes
// (a leaving strip is deleted once no writer can hold it) and writes only atomics; a cue or side change from there is
// posted to the GUI thread. process() runs on the audio thread that pulls "Master": it stamps the inputs and pulls the
// master volume, without allocating or locking.
class MixerModel : public QObject, public engine::DataReadAbs
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<MixerEffect> effects READ getEffects NOTIFY effectsChanged)
    Q_PROPERTY(int signalCount READ getSignalCount WRITE setSignalCount NOTIFY signalCountChanged)
    Q_PROPERTY(MixerSignalModel* signalModel READ getSignalModel NOTIFY signalModelChanged)

  public:
    // Strips whose values the controllers reach (and whose meters have lights).
    static constexpr int kControllerSignals = 16;
    static constexpr int kMirrorParameters = 8;

    explicit MixerModel(QObject* parent = nullptr);
    MixerModel(const MixerEngineContext& engine, MixerGearLink* gear, QObject* parent = nullptr);
    ~MixerModel() override;
    MixerModel(const MixerModel&) = delete;
    MixerModel& operator=(const MixerModel&) = delete;

    // Node face.
    int process(float* buffer, int bytes) noexcept override;
    bool inputConnected(engine::DataReadAbs* node) override;
    void inputDisconnected(engine::DataReadAbs* node) override;

    // Takes the mixer out of the engine: no strip, no timer, no node left. Runs once; the destructor runs it when the
    // owner did not.
    void shutdown();
    [[nodiscard]] bool isShutDown() const { return shutDown_.load(); }

    void setGearLink(MixerGearLink* gear) { gear_ = gear; }
    [[nodiscard]] float crossfaderSlope();
    void setCrossfaderSlope(float slope);
    [[nodiscard]] bool isCrossMidiReverse() const { return crossMidiReverse_; }
    void setCrossMidiReverse(bool reverse) { crossMidiReverse_ = reverse; }
    [[nodiscard]] engine::DataReadAbs* headphonesOutput() const;
    [[nodiscard]] engine::DataReadAbs* auxOutput() const;
    [[nodiscard]] QStringList signalOrder() const;
    [[nodiscard]] QMap<QString, QVariant> crossAssignments() const;
    void moveSignal(int from, int to);
    void assignSignalToSide(int signal, int side);
    [[nodiscard]] int insertPosition(const QString& uuid, const QStringList& savedOrder) const;
    void applySignalOrder(const QStringList& list);

    // Switches the feed of master, AUX and headphone mix between the crossfader and the Frequency Mix band crossfade
    // (the gear shows one of the two sections). GUI thread.
    void setFrequencyMixShown(bool shown);
    [[nodiscard]] bool isFrequencyMixShown() const { return frequencyMixShown_; }

    // For the gear's controller handling, any thread: property 0 of a description's parameter for a strip (0 for a
    // global parameter), as last written, for the first kControllerSignals strips; 0 outside.
    [[nodiscard]] float controllerValue(int effectType, int parameter, int signal) const;

    // The strip at an index, or null (GUI thread).
    [[nodiscard]] Signal* signalAt(int index) const;
    // The engine nodes of the master chain (tests and the routing overview).
    [[nodiscard]] engine::DataReadAbs* busANode() const;
    [[nodiscard]] engine::DataReadAbs* busBNode() const;
    [[nodiscard]] engine::DataReadAbs* cueBusNode() const;
    [[nodiscard]] engine::DataReadAbs* masterVolumeNode() const;
    // A fresh copy of a master-chain record: 0 master "Volume", 1 crossfader "Pan", 2 headphone "Pan", 3 headphone
    // "Volume", 4..6 the Frequency Mix positions of the high, mid and low band.
    [[nodiscard]] double engineValue(int record);

  signals:
    void effectsChanged();
    void signalCountChanged();
    void signalModelChanged();
    void effectParameterValueChanged(int effectP, int parameterP, int propertyP, int signalP, QVariant valueP);
    void signalOrderChanged();
    void crossAssignChanged();

  public slots:
    void setEffects(QList<MixerEffect*> effects);
    QList<MixerEffect*> effects() const { return effectList_; }
    QQmlListProperty<MixerEffect> getEffects();
    void addEffect(MixerEffect* effect);
    void removeEffect(MixerEffect* effect);
    bool hasEffect(MixerEffect* effect) const { return effectList_.contains(effect); }
    bool hasEffectByName(const QString& name) const;
    MixerEffect* getEffect(MixerEffect::MixerEffectType type) const;
    void setEffectParameterValue(int effectIdP, int parameterIdP, int signalP, QVariant valueP);
    void setEngineEffectValue(MixerEffect* effect, MixerEffectParameter* parameter,
                              MixerEffectParameterProperty* property, QVariant value, int signal);
    void setMidiLearnState(int effectIdP, int parameterIdP, int signalP, QString stateP);
    void clearMidiLearnStates();
    void setSignalCount(int signalCount);
    int getSignalCount() const { return static_cast<int>(signalList_.size()); }
    void insertSignal(int position);
    void effectValueChangedSlot(MixerEffectParameter* parameter, MixerEffectParameterProperty* property, int signal,
                                QVariant value);
    void vuTimerFired();
    MixerSignalModel* getSignalModel() const { return signalModel_; }
    void setSignalOrder(QStringList uuidList);
    void setCrossAssign(QMap<QString, QVariant> crossAssign);
    void layoutAboutToChange() { layoutChanging_ = true; }

  private:
    // The master chain's records.
    enum Record
    {
        RecordMasterVolume = 0,
        RecordCrossfaderPan,
        RecordHeadphoneMix,
        RecordHeadphoneVolume,
        RecordBandHigh,
        RecordBandMid,
        RecordBandLow,
        RecordVuLeft,
        RecordVuRight,
        RecordVuMaxLeft,
        RecordVuMaxRight,
        RecordSlope,
        RecordAuxVolume,
        RecordCount,
    };
    enum Node
    {
        NodeBusA = 0,
        NodeBusB,
        NodeMasterVolume,
        NodeCrossfader,
        NodeFrequencyEq,
        NodeCueBus,
        NodeHeadphoneMix,
        NodeHeadphoneVolume,
        NodeAuxVolume,
        NodeCount,
    };

    void build();
    [[nodiscard]] engine::DataReadAbs* node(Node which) const;
    void fetch(Record record, Node from, const char* name);
    // Both work on a copy of the record of their own: the GUI thread and a controller's thread read and write the
    // engine at the same time, and a shared copy would let one's read undo the other's write.
    void writeRecord(Record record, double value);
    [[nodiscard]] EffectParameter readRecord(Record record) const;
    [[nodiscard]] bool isGuiThread() const;
    // Writes a value into the engine; `strips` is the published strip list as the caller sees it.
    void writeEngine(MixerEffect* effect, MixerEffectParameter* parameter, MixerEffectParameterProperty* property,
                     const QVariant& value, int signal, const std::vector<Signal*>& strips);
    void setCue(Signal* strip, bool on);
    void connectToBus(Signal* strip, engine::DataReadAbs* bus);
    void publishSignals();
    void removeStrip(size_t index);
    void gearDestroyed(QObject* gear);
    void sendLight(const QString& name, float value);
    void refreshMirror(MixerEffect* effect, int parameterIndex);
    void connectMirror(MixerEffect* effect);
    template <typename Operation> void forEachEffect(Operation operation);

    MixerEngineContext engine_;
    MixerGearLink* gear_ = nullptr;

    MixerEqEffect* eqEffect_ = nullptr;
    MixerVolumeGainEffect* volumeGainEffect_ = nullptr;
    MixerHeadphonesEffect* headphonesEffect_ = nullptr;
    MixerCrossfaderEffect* crossfaderEffect_ = nullptr;
    MixerFrequencyMixEffect* frequencyMixEffect_ = nullptr;
    MixerComboFilterEffect* comboFilterEffect_ = nullptr;

    std::vector<Signal*> signalList_; // owned, mixer order; GUI thread
    struct StripOwner
    {
        const QObject* gear = nullptr; // identity only: compared when a gear is destroyed
        QString uuid;
    };
    std::vector<StripOwner> signalGears_;            // the owner of each strip, in strip order
    DoubleBufferedVector<Signal*> publishedSignals_; // the same strips, for controller threads

    std::array<engine::fx::AudioEffectIf*, NodeCount> nodes_{}; // owned
    std::array<Node, RecordCount> recordNodes_{};
    std::array<EffectParameter, RecordCount> records_; // as fetched when the chain was built; read-only after that
    std::atomic<engine::DataReadAbs*> masterNode_{nullptr};

    QList<MixerEffect*> effectList_;
    QTimer* vuTimer_ = nullptr;
    MixerSignalModel* signalModel_ = nullptr;
    QMap<QString, QVariant> pendingCrossAssign_;
    std::array<float, 4> masterVuLevels_{};
    MeterFlow masterFlow_;
    bool crossMidiReverse_ = false;
    bool shuttingDown_ = false;
    std::atomic<bool> shutDown_{false};
    QStringList pendingOrder_;
    QStringList unorderedSignals_;
    bool layoutChanging_ = false;
    QStringList orderBeforeSwitch_;
    bool frequencyMixShown_ = false;
    bool registered_ = false;

    std::array<std::atomic<float>, 6 * kMirrorParameters * kControllerSignals> mirror_{};
};
