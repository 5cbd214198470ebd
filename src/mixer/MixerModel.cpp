/*
 * Builds the mixer's engine graph and keeps it in step with the section descriptions the panel
 * shows. Sound runs from the strips into bus A or B, through the crossfader (or the band
 * crossfade) and the master volume, and process hands it on; the headphone and AUX volumes branch
 * off before the master volume. A changed description value goes through effectValueChangedSlot
 * and setEngineEffectValue to writeEngine. Strips, their gears, the model's rows and the sections'
 * values share one index and must be moved together. Other threads use a published copy of the
 * strip list and an atomic mirror of the values. After shutdown the graph cannot be used again.
 */
#include "mixer/MixerModel.h"

#include "common/PostToThread.h"
#include "controllers/mapping/Actions.h"
#include "engine/ConnectionManager.h"
#include "engine/fx/AudioEffectIf.h"
#include "mixer/MixerComboFilterEffect.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerCrossfaderSignalSelectionModel.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerFrequencyMixEffect.h"
#include "mixer/MixerGearLink.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerSignalModel.h"
#include "mixer/MixerVolumeGainEffect.h"
#include "mixer/PlainQmlList.h"
#include "mixer/Signal.h"
#include "os/file/LogFile.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "workspace/Gear.h"
#include "workspace/SourceGearRegistry.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace
{
constexpr int kMixerTypeFlags = 40; // internal output + main node of a gear
// About 30 meter updates a second.
constexpr int kVuIntervalMs = 33;
constexpr int kConnectionDisabled = 1;
constexpr int kSideLeft = 0;
constexpr int kSideRight = 1;

// Anything but the exact text "left" counts as right, an empty value included.
int sideOfText(const QVariant& value)
{
    return value.toString() == QLatin1String("left") ? kSideLeft : kSideRight;
}

// Walks the properties by index until getProperty returns null, which marks the end. A null or
// foreign property therefore gives -1.
int indexOfProperty(MixerEffectParameter* parameter, MixerEffectParameterProperty* property)
{
    if (parameter == nullptr)
        return -1;
    for (int index = 0;; ++index) {
        MixerEffectParameterProperty* each = parameter->getProperty(index);
        if (each == nullptr)
            return -1;
        if (each == property)
            return index;
    }
}
} // namespace

MixerModel::MixerModel(QObject* parent)
    : MixerModel(MixerEngineContext(), nullptr, parent)
{}

// The sections must exist before build, which copies the engine's start values into them, and the
// meter timer starts last because its slot uses both sections and nodes.
MixerModel::MixerModel(const MixerEngineContext& engine, MixerGearLink* gear, QObject* parent)
    : QObject(parent)
    , engine_(engine)
    , gear_(gear)
{
    // Cleared before the first section is added, since connectMirror already writes current values
    // into the mirror.
    for (auto& value : mirror_)
        value.store(0.0f, std::memory_order_relaxed);
    signalModel_ = new MixerSignalModel(this);

    eqEffect_ = new MixerEqEffect(this);
    addEffect(eqEffect_);
    comboFilterEffect_ = new MixerComboFilterEffect(this);
    addEffect(comboFilterEffect_);
    volumeGainEffect_ = new MixerVolumeGainEffect(this);
    addEffect(volumeGainEffect_);
    headphonesEffect_ = new MixerHeadphonesEffect(this);
    addEffect(headphonesEffect_);
    crossfaderEffect_ = new MixerCrossfaderEffect(this);
    addEffect(crossfaderEffect_);
    crossfaderEffect_->setSelectionModel(new MixerCrossfaderSignalSelectionModel(crossfaderEffect_));
    // Frequency Mix is created but not put into effectList_, so forEachEffect passes it by until
    // addEffect lists it. Its mirror is connected at once, so controllerValue can answer for it
    // while it is not listed.
    frequencyMixEffect_ = new MixerFrequencyMixEffect(this);
    connectMirror(frequencyMixEffect_);

    build();

    vuTimer_ = new QTimer(this);
    connect(vuTimer_, &QTimer::timeout, this, &MixerModel::vuTimerFired);
    vuTimer_->start(kVuIntervalMs);
}

MixerModel::~MixerModel()
{
    if (!shutDown_)
        shutdown();
}

// Creates the nodes, keeps a record of the engine parameters used later, copies their start values
// into the sections and then wires the graph. The records must be fetched before the start values
// can be read from them.
void MixerModel::build()
{
    // Indexed by Node, so the names must stay in the order of that enumeration.
    static constexpr const char* kFactories[NodeCount] = {"MixerEffect", "MixerEffect", "Volume",
                                                          "CrossFader",  "CrossEq",     "MixerEffect",
                                                          "CrossFader",  "Volume",      "Volume"};
    for (int which = 0; which < NodeCount; ++which) {
        nodes_[which] = engine_.createEffect(String(kFactories[which]));
        switch (which) {
        case NodeMasterVolume:
            fetch(RecordMasterVolume, NodeMasterVolume, "Volume");
            fetch(RecordVuLeft, NodeMasterVolume, "VU Left");
            fetch(RecordVuRight, NodeMasterVolume, "VU Right");
            fetch(RecordVuMaxLeft, NodeMasterVolume, "VU Max Left");
            fetch(RecordVuMaxRight, NodeMasterVolume, "VU Max Right");
            break;
        case NodeCrossfader:
            fetch(RecordCrossfaderPan, NodeCrossfader, "Pan");
            fetch(RecordSlope, NodeCrossfader, "Slope");
            break;
        case NodeFrequencyEq:
            // The band crossfade counts its bands from the low one up.
            fetch(RecordBandHigh, NodeFrequencyEq, "Band 3");
            fetch(RecordBandMid, NodeFrequencyEq, "Band 2");
            fetch(RecordBandLow, NodeFrequencyEq, "Band 1");
            break;
        case NodeHeadphoneMix:
            fetch(RecordHeadphoneMix, NodeHeadphoneMix, "Pan");
            break;
        case NodeHeadphoneVolume:
            fetch(RecordHeadphoneVolume, NodeHeadphoneVolume, "Volume");
            break;
        case NodeAuxVolume:
            fetch(RecordAuxVolume, NodeAuxVolume, "Volume");
            break;
        default:
            break;
        }
    }

    auto global = [](MixerEffect* effect, int parameter, int property, double value) {
        if (MixerEffectParameter* each = effect->getParameter(parameter))
            each->setGlobalPropertyValue(property, value, false);
    };
    // Start values flow from the engine to the panel here, so that the controls show what the
    // engine does before anything is moved.
    global(crossfaderEffect_, MixerCrossfaderEffect::ParameterPosition, 0, records_[RecordCrossfaderPan].storedValue());
    // The master knob covers half the engine's scale: an engine volume of 1.0 shows as 0.5.
    // writeEngine doubles it on the way back, and the two factors must stay inverse.
    global(volumeGainEffect_, MixerVolumeGainEffect::ParameterMasterGain, 0,
           records_[RecordMasterVolume].storedValue() * 0.5);
    // Properties 1 and 2 are the left and right master meters; vuTimerFired uses the same
    // numbering, with the two maxima at 3 and 4.
    global(volumeGainEffect_, MixerVolumeGainEffect::ParameterMasterVolume, 1, records_[RecordVuLeft].storedValue());
    global(volumeGainEffect_, MixerVolumeGainEffect::ParameterMasterVolume, 2, records_[RecordVuRight].storedValue());
    global(headphonesEffect_, MixerHeadphonesEffect::ParameterMix, 0, records_[RecordHeadphoneMix].storedValue());
    global(headphonesEffect_, MixerHeadphonesEffect::ParameterVolume, 0, records_[RecordHeadphoneVolume].storedValue());
    global(frequencyMixEffect_, MixerFrequencyMixEffect::ParameterHighPosition, 0,
           records_[RecordBandHigh].storedValue());
    global(frequencyMixEffect_, MixerFrequencyMixEffect::ParameterMidPosition, 0,
           records_[RecordBandMid].storedValue());
    global(frequencyMixEffect_, MixerFrequencyMixEffect::ParameterLowPosition, 0,
           records_[RecordBandLow].storedValue());

    // Published before the model registers as a node, because process takes the master node from
    // here. The release store pairs with the acquire load there.
    masterNode_.store(node(NodeMasterVolume), std::memory_order_release);
    ConnectionManager& connections = engine_.connectionManager();
    registered_ = connections.registerItem(this, this, true, true, String("Mixer"), kMixerTypeFlags, 2, 2);
    // Skips a connection when one of its ends has no node, so a failed effect leaves a gap in the
    // graph instead of passing null to the connection manager.
    auto wire = [&connections](engine::DataReadAbs* from, engine::DataReadAbs* to) {
        if (from != nullptr && to != nullptr)
            connections.connect(from, to);
    };
    wire(node(NodeBusA), node(NodeCrossfader));
    wire(node(NodeBusB), node(NodeCrossfader));
    wire(node(NodeCrossfader), node(NodeMasterVolume));
    // The model can take the master's sound as an input only once it is registered itself.
    if (registered_)
        wire(node(NodeMasterVolume), this);
    // The cue bus is connected to the headphone mix before the crossfader and so becomes its first
    // input. The order matters because the mix control fades between the two inputs.
    wire(node(NodeCueBus), node(NodeHeadphoneMix));
    wire(node(NodeHeadphoneMix), node(NodeHeadphoneVolume));
    wire(node(NodeCrossfader), node(NodeHeadphoneMix));
    // AUX branches off ahead of the master volume, so the master knob does not change its level.
    wire(node(NodeCrossfader), node(NodeAuxVolume));
}

engine::DataReadAbs* MixerModel::node(Node which) const
{
    return MixerEngineContext::nodeOf(nodes_[which]);
}

// Notes which node a record belongs to and keeps a copy of the parameter, which readRecord and
// writeRecord later hand back to that node. Without the effect the record keeps its default.
void MixerModel::fetch(Record record, Node from, const char* name)
{
    recordNodes_[record] = from;
    if (engine::fx::AudioEffectIf* effect = nodes_[from])
        records_[record] = effect->getParameter(String(name));
}

// Sends a changed copy and leaves the stored record alone, so device threads and the GUI thread
// can call this without writing to shared records.
void MixerModel::writeRecord(Record record, double value)
{
    EffectParameter copy(records_[record]);
    copy.doubleValueM.store(value);
    // The double must be the one value marked as present; an int or text left over from the
    // fetched parameter would otherwise still be flagged beside it.
    copy.hasDoubleM.store(true);
    copy.hasIntM.store(false);
    copy.hasTextM.store(false);
    if (engine::fx::AudioEffectIf* effect = nodes_[recordNodes_[record]])
        effect->setParameter(copy);
}

// Asks the node for the current value. When the node is gone, the copy still holds the value
// fetched in build.
EffectParameter MixerModel::readRecord(Record record) const
{
    EffectParameter copy(records_[record]);
    if (engine::fx::AudioEffectIf* effect = nodes_[recordNodes_[record]])
        effect->getParameter(copy);
    return copy;
}

// Numbers outside 0 to RecordBandLow would index past the records and read as 0.
double MixerModel::engineValue(int record)
{
    if (record < 0 || record > RecordBandLow)
        return 0.0;
    return readRecord(static_cast<Record>(record)).storedValue();
}

// The thread the model lives in counts as the GUI thread; routing changes depend on this test.
bool MixerModel::isGuiThread() const
{
    return QThread::currentThread() == thread();
}

// ---- Node face -------------------------------------------------------------------------------------------------

int MixerModel::process(float* buffer, int bytes) noexcept
{
    // Every input gets the same read time although sound is taken from the master node alone. The
    // strips' sources are inputs of the model too, but their sound arrives by way of the buses.
    const int64_t now = HighResolutionTimestamp::now().counter;
    if (const engine::DataReadInputs::List* inputs = currentInputs()) {
        for (const engine::DataReadInput& input : *inputs)
            input.lastRead.store(now, std::memory_order_relaxed);
    }
    const int read = readFromInput(masterNode_.load(std::memory_order_acquire), buffer, bytes);
    updateStreamInfoFromInputs();
    return read;
}

// Turns a newly connected source into a strip: picks its bus and position, enters it in the lists
// and sections, then sets its start values. The model's own master node and sources without a gear
// get no strip.
bool MixerModel::inputConnected(engine::DataReadAbs* source)
{
    assert(isGuiThread());
    if (source == node(NodeMasterVolume) || shutDown_)
        return true;
    const QStringList savedOrder = gear_ != nullptr ? gear_->savedSignalOrder() : QStringList();
    Gear* gear = engine_.gearRegistry().gearFor(source);
    if (gear == nullptr)
        return true;
    const QString uuid = gear->uuid();

    auto* strip = new Signal(source, engine_);
    const int existing = getSignalCount();
    // Without a stored side the strips alternate: the first goes to bus A, the second to B, the
    // third to A.
    engine::DataReadAbs* bus = (existing % 2 == 1) ? node(NodeBusB) : node(NodeBusA);
    if (pendingCrossAssign_.contains(uuid)) {
        // take removes the entry, so a stored side is used up by the first strip of that gear. A
        // text other than "left" or "right" keeps the alternating bus.
        const QString side = pendingCrossAssign_.take(uuid).toString();
        if (side == QLatin1String("left"))
            bus = node(NodeBusA);
        else if (side == QLatin1String("right"))
            bus = node(NodeBusB);
    } else if (pendingCrossAssign_.isEmpty()) {
        // Announced only when no stored sides are waiting. While a layout is still being restored,
        // a listener that saves the sides would otherwise overwrite them with half the strips
        // missing.
        emit crossAssignChanged();
    }
    connectToBus(strip, bus);

    int position = insertPosition(uuid, savedOrder);
    // With fewer strips than stored uuids the strip is inserted at its stored place; otherwise,
    // and with no stored order, it goes to the end.
    if (existing < savedOrder.size()) {
        signalModel_->insertGear(source, gear, position);
        // The position is an index into the model's rows, so it is limited to the strip list
        // before it is used as an iterator offset.
        position = std::clamp(position, 0, existing);
        signalList_.insert(signalList_.begin() + position, strip);
        signalGears_.insert(signalGears_.begin() + position, StripOwner{gear, uuid});
        // Shifts the values of the strips behind the new one, so that they keep their own
        // settings.
        forEachEffect([position](MixerEffect* effect) { effect->insertSignal(position); });
    } else {
        position = existing;
        signalModel_->appendGear(source, gear);
        signalList_.push_back(strip);
        signalGears_.push_back(StripOwner{gear, uuid});
    }
    publishSignals();
    // One connection per gear is enough, even with several strips, because gearDestroyed looks
    // through the whole list.
    connect(gear, &QObject::destroyed, this, &MixerModel::gearDestroyed, Qt::UniqueConnection);

    pendingOrder_.removeAll(uuid);
    // The order is reported once the stored strips have arrived and those foreign to the order
    // have left; an intermediate order must not replace the stored one.
    if (pendingOrder_.isEmpty() && unorderedSignals_.isEmpty())
        emit signalOrderChanged();
    // For an appended strip this is what tells the sections about it, so it has to come before the
    // start values below.
    setSignalCount(getSignalCount());

    float left = 0.0f;
    float right = 0.0f;
    strip->readVuLeft(left);
    strip->readVuRight(right);
    MixerEffectParameter* volume = volumeGainEffect_->getParameter(MixerVolumeGainEffect::ParameterVolume);
    volume->setSignalPropertyValue(position, MixerVolumeGainEffect::PropertyVULeft, left, false);
    volume->setSignalPropertyValue(position, MixerVolumeGainEffect::PropertyVURight, right, false);
    // The start position of a strip: fader at 1, EQ and filter knobs at 0.5, their middle.
    volume->setSignalPropertyValue(position, MixerVolumeGainEffect::PropertySlider, 1, false);
    for (int band : {MixerEqEffect::ParameterHigh, MixerEqEffect::ParameterMid, MixerEqEffect::ParameterLow})
        eqEffect_->getParameter(band)->setSignalPropertyValue(position, 0, 0.5, false);
    if (MixerEffectParameter* knob = comboFilterEffect_->getParameter(0))
        knob->setSignalPropertyValue(position, 0, 0.5, false);
    // The shown side is taken from the bus really chosen above: 0 for bus A, 1 for bus B.
    crossfaderEffect_->getParameter(MixerCrossfaderEffect::ParameterAssignment)
        ->setSignalPropertyValue(position, 0, bus == node(NodeBusB) ? 1 : 0, false);

    // The strip is heard through its output and bus, so the direct connection from its source to
    // the model is switched off.
    engine_.connectionManager().setConnectionEnabled(source, this, kConnectionDisabled);
    return true;
}

// The counterpart of inputConnected. The master node and sources that got no strip are not in the
// list and are ignored.
void MixerModel::inputDisconnected(engine::DataReadAbs* source)
{
    assert(isGuiThread());
    if (source == node(NodeMasterVolume))
        return;
    const auto found = std::find_if(signalList_.begin(), signalList_.end(),
                                    [source](const Signal* strip) { return strip->source() == source; });
    if (found == signalList_.end())
        return;
    if (engine_.gearRegistry().gearFor(source) == nullptr)
        debugMessage("", "Unable to find Gear for DataReadAbs");
    // The strip goes with its row and its panel values, whether or not its gear is still known.
    removeStrip(static_cast<size_t>(found - signalList_.begin()));
}

// Takes a strip out of the graph, the sections, the model and the lists, and deletes it last. The
// index must be valid; the uuid is copied first because its list entry is erased on the way.
void MixerModel::removeStrip(size_t index)
{
    Signal* strip = signalList_[index];
    const QString uuid = signalGears_[index].uuid;
    if (engine::DataReadAbs* output = strip->outputNode())
        engine_.connectionManager().disconnectAll(output, false, true);
    strip->setBus(nullptr);

    // During a layout switch the panel values stay where they are, and applySignalOrder sorts them
    // later by orderBeforeSwitch_. This must happen before the row is removed, or the recorded
    // order would lack the leaving strip.
    if (layoutChanging_) {
        // The first strip to leave records the order the panel values still follow; later ones keep it.
        if (orderBeforeSwitch_.isEmpty())
            orderBeforeSwitch_ = signalModel_->getSignalOrder();
    } else if (!shuttingDown_) {
        // The strips after this one keep their own panel values.
        const int signal = static_cast<int>(index);
        forEachEffect([signal](MixerEffect* effect) { effect->removeSignal(signal); });
    }
    signalModel_->remove(strip->source());
    unorderedSignals_.removeAll(uuid);
    if (pendingOrder_.isEmpty() && unorderedSignals_.isEmpty() && !shuttingDown_)
        emit signalOrderChanged();

    signalList_.erase(signalList_.begin() + static_cast<std::ptrdiff_t>(index));
    signalGears_.erase(signalGears_.begin() + static_cast<std::ptrdiff_t>(index));
    publishSignals(); // waits until no controller thread holds the strip
    delete strip;
    // A layout switch reports the count once at its end, through setSignalCount in
    // applySignalOrder.
    if (!layoutChanging_ && !shuttingDown_)
        emit signalCountChanged();
}

// Runs from the gear's QObject destructor, when its Gear part is already gone. Hence the pointer
// is only compared, and removeStrip takes the uuid from StripOwner rather than from the gear.
void MixerModel::gearDestroyed(QObject* object)
{
    // Counts down because removeStrip erases the entry at index; a loop going up would skip the
    // entry that moves into its place.
    for (size_t index = signalGears_.size(); index-- > 0;) {
        if (signalGears_[index].gear == object)
            removeStrip(index);
    }
}

// Copies the GUI thread's strip list for the controller threads. Call it after every change to
// signalList_, and before a removed strip is deleted.
void MixerModel::publishSignals()
{
    std::vector<Signal*>& list = publishedSignals_.beginEdit();
    list = signalList_;
    publishedSignals_.commit();
}

// Moves a strip to a bus, undoing the connection to the previous one first so that it does not
// play on both sides. With a null output or bus nothing changes, and the strip stays where it was.
void MixerModel::connectToBus(Signal* strip, engine::DataReadAbs* bus)
{
    engine::DataReadAbs* output = strip->outputNode();
    if (output == nullptr || bus == nullptr)
        return;
    ConnectionManager& connections = engine_.connectionManager();
    if (engine::DataReadAbs* old = strip->bus())
        connections.disconnect(output, old);
    connections.connect(output, bus);
    strip->setBus(bus);
}

// Removes existing cue connections and then makes one if the button is on, so two "on" reports in
// a row still leave a single connection, and one "off" ends it.
void MixerModel::setCue(Signal* strip, bool on)
{
    engine::DataReadAbs* cue = strip->cueNode();
    engine::DataReadAbs* cueBus = node(NodeCueBus);
    if (cue == nullptr || cueBus == nullptr)
        return;
    ConnectionManager& connections = engine_.connectionManager();
    // One cue connection at most, however often the button reports the same state.
    while (connections.disconnect(cue, cueBus)) {
    }
    if (on)
        connections.connect(cue, cueBus);
}

// ---- Shut-down ------------------------------------------------------------------------------------------------

void MixerModel::shutdown()
{
    // Makes a second call harmless: the owner may shut the model down before deleting it, and the
    // destructor then has nothing left to do.
    if (shutDown_)
        return;
    assert(isGuiThread());
    // The timer goes first, since its slot reads strips and nodes that are deleted below.
    if (vuTimer_ != nullptr) {
        vuTimer_->stop();
        delete vuTimer_;
        vuTimer_ = nullptr;
    }
    // While this is set, removeStrip leaves the panel values alone and emits no order or count
    // changes.
    shuttingDown_ = true;
    ConnectionManager& connections = engine_.connectionManager();
    while (!signalList_.empty()) {
        Signal* first = signalList_.front();
        inputDisconnected(first->source());
        // inputDisconnected may return without removing the strip, for instance when its source is
        // the master node. Removing it directly then keeps the loop from running forever.
        if (!signalList_.empty() && signalList_.front() == first)
            removeStrip(0);
    }
    if (registered_) {
        connections.disconnect(node(NodeMasterVolume), this);
        connections.disconnectAll(this, true, true);
    }
    // Puts the plain crossfader back into the graph, so the connections undone below are the ones
    // that exist. It must run before shutDown_ is set, which would make it return at once.
    setFrequencyMixShown(false);
    auto unwire = [&connections](engine::DataReadAbs* from, engine::DataReadAbs* to) {
        if (from != nullptr && to != nullptr)
            connections.disconnect(from, to);
    };
    unwire(node(NodeCueBus), node(NodeHeadphoneMix));
    unwire(node(NodeHeadphoneMix), node(NodeHeadphoneVolume));
    unwire(node(NodeCrossfader), node(NodeHeadphoneMix));
    unwire(node(NodeBusA), node(NodeCrossfader));
    unwire(node(NodeBusB), node(NodeCrossfader));
    unwire(node(NodeCrossfader), node(NodeMasterVolume));
    if (registered_)
        connections.unregisterItem(this);
    registered_ = false;
    // Cleared before the nodes are deleted, so that process no longer picks up the old master
    // node.
    masterNode_.store(nullptr, std::memory_order_release);
    for (Node which : {NodeFrequencyEq, NodeCrossfader, NodeMasterVolume, NodeCueBus, NodeHeadphoneVolume,
                       NodeHeadphoneMix, NodeBusB, NodeBusA, NodeAuxVolume}) {
        delete nodes_[which];
        nodes_[which] = nullptr;
    }
    shuttingDown_ = false;
    // Set last. From here on new inputs, engine writes and Frequency Mix changes are turned away
    // at their start.
    shutDown_.store(true);
}

// ---- Frequency Mix feed ---------------------------------------------------------------------------------------

void MixerModel::setFrequencyMixShown(bool shown)
{
    // Repeating the current state would disconnect and rebuild the same connections, so it is
    // ignored.
    if (shown == frequencyMixShown_ || shutDown_)
        return;
    frequencyMixShown_ = shown;
    ConnectionManager& connections = engine_.connectionManager();
    // The node being replaced and its successor: showing the section swaps the crossfader for the
    // band crossfade, hiding it swaps them back.
    engine::DataReadAbs* from = node(shown ? NodeCrossfader : NodeFrequencyEq);
    engine::DataReadAbs* to = node(shown ? NodeFrequencyEq : NodeCrossfader);
    if (from == nullptr || to == nullptr)
        return;
    // The old node is detached on both sides before the new one is connected, so the outputs do
    // not get both mixes at once.
    for (Node target : {NodeMasterVolume, NodeHeadphoneMix, NodeAuxVolume})
        connections.disconnect(from, node(target));
    connections.disconnect(node(NodeBusA), from);
    connections.disconnect(node(NodeBusB), from);
    // Bus A before bus B, as in build; the order of the inputs decides which end of the fader each
    // bus has.
    connections.connect(node(NodeBusA), to);
    connections.connect(node(NodeBusB), to);
    // The headphone mix keeps the cue bus as its first input.
    for (Node target : {NodeMasterVolume, NodeHeadphoneMix, NodeAuxVolume})
        connections.connect(to, node(target));
}

// ---- Small operations -----------------------------------------------------------------------------------------

float MixerModel::crossfaderSlope()
{
    // The slope is evaluated at the frame the parameter itself reports, not at a stored start
    // value.
    EffectParameter slope = readRecord(RecordSlope);
    return static_cast<float>(slope.valueAt(slope.frameCounterM.load()));
}

void MixerModel::setCrossfaderSlope(float slope)
{
    writeRecord(RecordSlope, slope);
}

engine::DataReadAbs* MixerModel::headphonesOutput() const
{
    return node(NodeHeadphoneVolume);
}

engine::DataReadAbs* MixerModel::auxOutput() const
{
    return node(NodeAuxVolume);
}

engine::DataReadAbs* MixerModel::busANode() const
{
    return node(NodeBusA);
}

engine::DataReadAbs* MixerModel::busBNode() const
{
    return node(NodeBusB);
}

engine::DataReadAbs* MixerModel::cueBusNode() const
{
    return node(NodeCueBus);
}

engine::DataReadAbs* MixerModel::masterVolumeNode() const
{
    return node(NodeMasterVolume);
}

// Gives null for an index outside the list, which callers must check.
Signal* MixerModel::signalAt(int index) const
{
    if (index < 0 || index >= getSignalCount())
        return nullptr;
    return signalList_[static_cast<size_t>(index)];
}

QStringList MixerModel::signalOrder() const
{
    return signalModel_->getSignalOrder();
}

// Collects the sides by gear uuid, which stays valid when the strips change places. A value that
// does not convert to a number counts as 0 and is stored as "left"; any other number is "right".
QMap<QString, QVariant> MixerModel::crossAssignments() const
{
    QMap<QString, QVariant> sides;
    MixerEffectParameter* selected = crossfaderEffect_->getParameter(MixerCrossfaderEffect::ParameterAssignment);
    for (int row = 0; row < signalModel_->getSignalCount(); ++row) {
        bool converted = false;
        const int side = selected->getSignalPropertyValue(0, row).toInt(&converted);
        sides.insert(signalModel_->getUuid(row),
                     (converted ? side : 0) == 0 ? QStringLiteral("left") : QStringLiteral("right"));
    }
    return sides;
}

// Moves only the panel values of the listed sections. The strips, owners and rows are moved by
// applySignalOrder.
void MixerModel::moveSignal(int from, int to)
{
    forEachEffect([from, to](MixerEffect* effect) { effect->moveSignal(from, to); });
}

// Changes only the connection. A caller that wants the panel to show the new side sets the value
// too, as setCrossAssign does.
void MixerModel::assignSignalToSide(int signal, int side)
{
    Signal* strip = signalAt(signal);
    if (strip == nullptr)
        return;
    connectToBus(strip, side == kSideRight ? node(NodeBusB) : node(NodeBusA));
}

template <typename Operation> void MixerModel::forEachEffect(Operation operation)
{
    // Iterates over a copy, so an operation that leads to addEffect or removeEffect does not
    // disturb the loop.
    const QList<MixerEffect*> listed = effectList_;
    for (MixerEffect* effect : listed) {
        if (effect != nullptr)
            operation(effect);
    }
}

// ---- Descriptions ---------------------------------------------------------------------------------------------

void MixerModel::setEffects(QList<MixerEffect*> effects)
{
    // Adds to the sections already listed instead of replacing them.
    for (MixerEffect* effect : effects) {
        if (effect != nullptr)
            addEffect(effect);
    }
}

QQmlListProperty<MixerEffect> MixerModel::getEffects()
{
    return plainQmlList<MixerEffect>(this, &effectList_);
}

void MixerModel::addEffect(MixerEffect* effect)
{
    if (effect == nullptr)
        return;
    // The type serves as the wanted position, limited to the end of the list: type 4 in a list of
    // two sections is inserted at 2.
    const qsizetype index = std::clamp<qsizetype>(effect->getType(), 0, effectList_.size());
    effectList_.insert(index, effect);
    // A section misses strip changes while it is not listed, so it gets the current count when it
    // comes in.
    effect->setSignalCount(getSignalCount());
    // The model keeps using its sections while QML shows them, so the QML engine must not
    // garbage-collect them.
    QQmlEngine::setObjectOwnership(effect, QQmlEngine::CppOwnership);
    connect(effect, &MixerEffect::effectParameterChanged, this, &MixerModel::effectValueChangedSlot,
            Qt::UniqueConnection);
    connectMirror(effect);
    emit effectsChanged();
}

// Takes the section off the list only. The object stays alive, and getEffect still returns it.
void MixerModel::removeEffect(MixerEffect* effect)
{
    if (effect == nullptr)
        return;
    effectList_.removeAll(effect);
    emit effectsChanged();
}

bool MixerModel::hasEffectByName(const QString& name) const
{
    return std::any_of(effectList_.begin(), effectList_.end(),
                       [&name](const MixerEffect* effect) { return effect != nullptr && effect->getName() == name; });
}

// Answers from the members rather than from effectList_, so values and learn states also reach a
// section that is not listed.
MixerEffect* MixerModel::getEffect(MixerEffect::MixerEffectType type) const
{
    switch (type) {
    case MixerEffect::EffectEq:
        return eqEffect_;
    case MixerEffect::EffectFilter:
        return comboFilterEffect_;
    case MixerEffect::EffectVolumeGain:
        return volumeGainEffect_;
    case MixerEffect::EffectHeadphones:
        return headphonesEffect_;
    case MixerEffect::EffectCrossfader:
        return crossfaderEffect_;
    case MixerEffect::EffectFrequencyMix:
        return frequencyMixEffect_;
    default:
        return nullptr;
    }
}

void MixerModel::setSignalCount(int signalCount)
{
    forEachEffect([signalCount](MixerEffect* effect) { effect->setSignalCount(signalCount); });
    emit signalCountChanged();
}

void MixerModel::insertSignal(int position)
{
    forEachEffect([position](MixerEffect* effect) { effect->insertSignal(position); });
}

// ---- Controller mirror ----------------------------------------------------------------------------------------

void MixerModel::connectMirror(MixerEffect* effect)
{
    // Mirrors property 0 of the first kMirrorParameters parameters; a parameter beyond that limit
    // reads as 0 in controllerValue.
    const QList<MixerEffectParameter*> parameters = effect->getParameterList();
    for (int index = 0; index < parameters.size() && index < kMirrorParameters; ++index) {
        MixerEffectParameterProperty* property = parameters[index]->getProperty(0);
        if (property == nullptr)
            continue;
        // The lambda refreshes one parameter for all controller channels. It is tied to three
        // signals because values may change singly, as a list or through the number of strips.
        auto refresh = [this, effect, index] { refreshMirror(effect, index); };
        connect(property, &MixerEffectParameterProperty::valuesChanged, this, refresh);
        connect(property, &MixerEffectParameterProperty::valueChanged, this, refresh);
        connect(property, &MixerEffectParameterProperty::signalCountChanged, this, refresh);
        refreshMirror(effect, index);
    }
}

// Runs on the GUI thread when a value changes and copies it into atomics, so device threads need
// not touch the value lists.
void MixerModel::refreshMirror(MixerEffect* effect, int parameterIndex)
{
    const int type = effect->getType();
    MixerEffectParameter* parameter = effect->getParameter(parameterIndex);
    if (type < 0 || type > MixerEffect::EffectFrequencyMix || parameter == nullptr)
        return;
    for (int signal = 0; signal < kControllerSignals; ++signal) {
        const QVariant value = parameter->getSignalPropertyValue(0, signal);
        bool converted = false;
        // Sides may be held as text, which does not convert: "right" is mirrored as 1, other text
        // as 0.
        float number = value.toFloat(&converted);
        if (!converted)
            number = value.toString() == QLatin1String("right") ? 1.0f : 0.0f;
        // Laid out by type, then parameter, then channel: type 0, parameter 1, channel 2 lands at
        // kControllerSignals + 2. controllerValue must compute the same index.
        mirror_[static_cast<size_t>((type * kMirrorParameters + parameterIndex) * kControllerSignals + signal)].store(
            number, std::memory_order_relaxed);
    }
}

// Can be called from a device thread. The limits are those of the mirror array, and anything
// outside reads as 0.
float MixerModel::controllerValue(int effectType, int parameter, int signal) const
{
    if (effectType < 0 || effectType > MixerEffect::EffectFrequencyMix || parameter < 0 ||
        parameter >= kMirrorParameters || signal < 0 || signal >= kControllerSignals)
        return 0.0f;
    return mirror_[static_cast<size_t>((effectType * kMirrorParameters + parameter) * kControllerSignals + signal)]
        .load(std::memory_order_relaxed);
}

// ---- Parameter road -------------------------------------------------------------------------------------------

void MixerModel::effectValueChangedSlot(MixerEffectParameter* parameter, MixerEffectParameterProperty* property,
                                        int signal, QVariant value)
{
    // The section is known only as the sender of the signal, so this works as a slot and not as a
    // plain call; without a sender nothing is written and the relayed effect index is -1.
    auto* effect = qobject_cast<MixerEffect*>(sender());
    setEngineEffectValue(effect, parameter, property, value, signal);
    // This is the place in effectList_, which changes as sections are listed or removed, whereas
    // setEffectParameterValue expects a section type.
    const int effectIndex = static_cast<int>(effectList_.indexOf(effect));
    const int parameterIndex = effect != nullptr ? static_cast<int>(effect->getParameterList().indexOf(parameter)) : -1;
    const int propertyIndex = indexOfProperty(parameter, property);
    emit effectParameterValueChanged(effectIndex, parameterIndex, propertyIndex, signal, value);
}

// The way into the engine for both the GUI and the device threads. Plain values are written at
// once on the calling thread; those that change connections are sent to the GUI thread first.
void MixerModel::setEngineEffectValue(MixerEffect* effect, MixerEffectParameter* parameter,
                                      MixerEffectParameterProperty* property, QVariant value, int signal)
{
    if (effect == nullptr || parameter == nullptr || shutDown_)
        return;
    const int type = effect->getType();
    // These are the cue button and parameter 0 of the crossfader and Frequency Mix sections, whose
    // values move strips between nodes.
    const bool wiring = (type == MixerEffect::EffectHeadphones &&
                         parameter == effect->getParameter(MixerHeadphonesEffect::ParameterCue)) ||
                        ((type == MixerEffect::EffectCrossfader || type == MixerEffect::EffectFrequencyMix) &&
                         parameter == effect->getParameter(0));
    if (wiring && !isGuiThread()) {
        // Connections are made on the GUI thread, like every other routing change.
        common::postToThread(this, [this, effect, parameter, property, value, signal] {
            // The second call runs on the GUI thread, so the test above fails and the value goes
            // through. The strip index is resolved then, against the list of that moment.
            setEngineEffectValue(effect, parameter, property, value, signal);
        });
        return;
    }
    // Keeps the published list held while the strip is used. removeStrip waits for this before it
    // deletes a strip, so the pointer stays valid until writeEngine returns.
    DoubleBufferedVector<Signal*>::Reader strips(publishedSignals_);
    writeEngine(effect, parameter, property, value, signal, strips.list());
}

// Finds the target by comparing the parameter pointer with the section's own parameters, then
// writes to the strip or to a record.
void MixerModel::writeEngine(MixerEffect* effect, MixerEffectParameter* parameter,
                             MixerEffectParameterProperty* property, const QVariant& value, int signal,
                             const std::vector<Signal*>& strips)
{
    const bool global = parameter->getScope() == MixerEffectParameter::ScopeGlobal;
    Signal* strip =
        signal >= 0 && signal < static_cast<int>(strips.size()) ? strips[static_cast<size_t>(signal)] : nullptr;
    // Global values reach the engine whether or not a strip exists; per-strip values need their strip.
    if (!global && strip == nullptr)
        return;
    auto is = [effect, parameter](int index) { return parameter == effect->getParameter(index); };
    const float number = value.toFloat();

    switch (effect->getType()) {
    case MixerEffect::EffectEq:
        // These branches use strip without a test and so rely on the EQ parameters not having
        // global scope; the check above then guarantees a strip.
        if (is(MixerEqEffect::ParameterHigh))
            strip->setEqHigh(number);
        else if (is(MixerEqEffect::ParameterMid))
            strip->setEqMid(number);
        else if (is(MixerEqEffect::ParameterLow))
            strip->setEqLow(number);
        else if (is(MixerEqEffect::ParameterHighKill))
            strip->setHighKill(value.toBool());
        else if (is(MixerEqEffect::ParameterMidKill))
            strip->setMidKill(value.toBool());
        else if (is(MixerEqEffect::ParameterLowKill))
            strip->setLowKill(value.toBool());
        break;
    case MixerEffect::EffectFilter:
        if (strip != nullptr)
            strip->setFilter(number);
        break;
    case MixerEffect::EffectVolumeGain:
        if (is(MixerVolumeGainEffect::ParameterGain)) {
            strip->setGain(number);
        } else if (is(MixerVolumeGainEffect::ParameterVolume)) {
            // The other properties of this parameter are the meters, which vuTimerFired sets all
            // the time; they must not be taken for fader positions.
            if (property == parameter->getProperty(MixerVolumeGainEffect::PropertySlider))
                strip->setVolume(number);
        } else if (is(MixerVolumeGainEffect::ParameterMasterGain)) {
            // Undoes the halving in build: a knob at 0.5 gives an engine volume of 1.0, and a knob
            // at 1 gives 2.0.
            writeRecord(RecordMasterVolume, static_cast<double>(number) * 2.0);
        } else if (is(MixerVolumeGainEffect::ParameterAutoGain)) {
            // Any number other than 0 switches auto gain on, NaN included.
            strip->setAutoGain(std::isnan(number) || number != 0.0f);
        }
        break;
    case MixerEffect::EffectHeadphones:
        if (is(MixerHeadphonesEffect::ParameterMix))
            writeRecord(RecordHeadphoneMix, number);
        else if (is(MixerHeadphonesEffect::ParameterVolume))
            writeRecord(RecordHeadphoneVolume, number);
        else if (is(MixerHeadphonesEffect::ParameterCue))
            setCue(strip, value.toBool());
        break;
    case MixerEffect::EffectCrossfader:
        if (is(MixerCrossfaderEffect::ParameterPosition)) {
            writeRecord(RecordCrossfaderPan, number);
        } else if (is(MixerCrossfaderEffect::ParameterAssignment)) {
            // The crossfader section holds sides as numbers, 0 for bus A and others for bus B. The
            // signal follows the new connection, so that a listener can store the sides.
            connectToBus(strip, value == QVariant(0) ? node(NodeBusA) : node(NodeBusB));
            emit crossAssignChanged();
        }
        break;
    case MixerEffect::EffectFrequencyMix:
        // The bands go to the records of the band crossfade, even while it is not in the sound
        // path. The assignment holds text here, not numbers, and moves the strip between the same
        // two buses the crossfader section uses.
        if (is(MixerFrequencyMixEffect::ParameterHighPosition))
            writeRecord(RecordBandHigh, number);
        else if (is(MixerFrequencyMixEffect::ParameterMidPosition))
            writeRecord(RecordBandMid, number);
        else if (is(MixerFrequencyMixEffect::ParameterLowPosition))
            writeRecord(RecordBandLow, number);
        else if (is(MixerFrequencyMixEffect::ParameterAssignment))
            connectToBus(strip, sideOfText(value) == kSideLeft ? node(NodeBusA) : node(NodeBusB));
        break;
    default:
        break;
    }
}

// Sets the panel value of a control given by section type and parameter index; unknown ids are
// ignored.
void MixerModel::setEffectParameterValue(int effectIdP, int parameterIdP, int signalP, QVariant valueP)
{
    MixerEffect* effect = getEffect(static_cast<MixerEffect::MixerEffectType>(effectIdP));
    if (effect == nullptr)
        return;
    MixerEffectParameter* parameter = effect->getParameter(parameterIdP);
    if (parameter == nullptr)
        return;
    // Knobs of this type are stored as floats, whatever type arrives: the text "0.5" becomes 0.5,
    // and text that is no number becomes 0.
    if (parameter->getType() == MixerEffectParameter::TypeCenterAlignedKnob)
        valueP = QVariant(valueP.toFloat());
    // A global control has one value for the whole mixer, so signalP is ignored for it.
    if (parameter->getScope() == MixerEffectParameter::ScopeGlobal)
        parameter->setGlobalPropertyValue(0, valueP, false);
    else
        parameter->setSignalPropertyValue(signalP, 0, valueP, false);
}

void MixerModel::setMidiLearnState(int effectIdP, int parameterIdP, int signalP, QString stateP)
{
    MixerEffect* effect = getEffect(static_cast<MixerEffect::MixerEffectType>(effectIdP));
    if (effect == nullptr)
        return;
    MixerEffectParameter* parameter = effect->getParameter(parameterIdP);
    if (parameter == nullptr)
        return;
    // Property 0 is the control itself, the same one connectMirror and setEffectParameterValue
    // use.
    MixerEffectParameterProperty* property = parameter->getProperty(0);
    if (property == nullptr)
        return;
    if (parameter->getScope() == MixerEffectParameter::ScopeGlobal)
        property->setGlobalMidiLearnState(stateP, false);
    else
        property->setMidiLearnState(signalP, stateP, false);
}

void MixerModel::clearMidiLearnStates()
{
    forEachEffect([](MixerEffect* effect) {
        // One "clear" per strip, so three strips give a list of three. The same list serves all
        // properties of the section.
        const QStringList states(effect->getSignalCount(), QStringLiteral("clear"));
        for (MixerEffectParameter* parameter : effect->getParameterList()) {
            for (int index = 0; MixerEffectParameterProperty* property = parameter->getProperty(index); ++index)
                property->setMidiLearnStates(states);
        }
    });
}

// ---- Meters ---------------------------------------------------------------------------------------------------

void MixerModel::sendLight(const QString& name, float value)
{
    if (gear_ == nullptr)
        return;
    // Action 0 means that the vocabulary has no such name, and nothing is sent.
    const int action = static_cast<int>(os::mapping::actionFromName(String(name.toUtf8().constData())));
    if (action == 0)
        return;
    gear_->sendActionLevel(action, value);
}

// Refreshes the strips' meters and lights, then the master's. Strip values are passed on when the
// strip reports a change, which keeps an idle mixer from flooding the panel and the controllers.
void MixerModel::vuTimerFired()
{
    MixerEffectParameter* volume = volumeGainEffect_->getParameter(MixerVolumeGainEffect::ParameterVolume);
    for (int index = 0; index < getSignalCount(); ++index) {
        Signal* strip = signalList_[static_cast<size_t>(index)];
        strip->beginMeterPass();
        // Strips past the controllers' reach have no lights.
        const bool lit = index < kControllerSignals;
        // Light names count from 1: the strip at index 0 uses ACTION_LIGHT_SIGNAL1_VU, with _LEFT
        // and _RIGHT added for the single sides.
        const QString prefix = QStringLiteral("ACTION_LIGHT_SIGNAL%1_VU").arg(index + 1);
        float left = 0.0f;
        float right = 0.0f;
        const bool leftChanged = strip->readVuLeft(left);
        if (leftChanged) {
            if (lit)
                sendLight(prefix + QStringLiteral("_LEFT"), left);
            volume->setSignalPropertyValue(index, MixerVolumeGainEffect::PropertyVULeft, left, false);
        }
        const bool rightChanged = strip->readVuRight(right);
        if (rightChanged) {
            if (lit)
                sendLight(prefix + QStringLiteral("_RIGHT"), right);
            volume->setSignalPropertyValue(index, MixerVolumeGainEffect::PropertyVURight, right, false);
        }
        // The combined light shows the larger of the two values and is sent when either side has
        // changed.
        if ((leftChanged || rightChanged) && lit)
            sendLight(prefix, std::max(left, right));
        float peak = 0.0f;
        if (strip->readVuPeakLeft(peak))
            volume->setSignalPropertyValue(index, MixerVolumeGainEffect::PropertyVULeftPeak, peak, false);
        if (strip->readVuPeakRight(peak))
            volume->setSignalPropertyValue(index, MixerVolumeGainEffect::PropertyVURightPeak, peak, false);
    }
    if (signalList_.empty())
        return;

    // The order fixes the panel property: entry k goes to property k + 1 of the master volume
    // parameter.
    static constexpr Record kMeters[] = {RecordVuLeft, RecordVuRight, RecordVuMaxLeft, RecordVuMaxRight};
    std::array<float, 4> values{};
    // While nothing reaches the master volume its read-outs hold the last peaks: the meters show silence.
    const bool masterFlowing = masterFlow_.pass(nodes_[NodeMasterVolume]);
    for (size_t k = 0; k < 4; ++k)
        values[k] = masterFlowing ? static_cast<float>(readRecord(kMeters[k]).storedValue()) : 0.0f;
    sendLight(QStringLiteral("ACTION_LIGHT_MASTER_VU_LEFT"), values[0]);
    sendLight(QStringLiteral("ACTION_LIGHT_MASTER_VU_RIGHT"), values[1]);
    sendLight(QStringLiteral("ACTION_LIGHT_MASTER_VU"), values[1] > values[0] ? values[1] : values[0]);
    MixerEffectParameter* master = volumeGainEffect_->getParameter(MixerVolumeGainEffect::ParameterMasterVolume);
    for (size_t k = 0; k < 4; ++k) {
        // The comparison uses the result of vuLevel, so a change that leaves the level the same
        // does not touch the panel. The value written is the one read, not the level.
        const float level = vuLevel(values[k]);
        if (level != masterVuLevels_[k]) {
            masterVuLevels_[k] = level;
            master->setGlobalPropertyValue(static_cast<int>(k) + 1, values[k], false);
        }
    }
}

// ---- Order and sides ------------------------------------------------------------------------------------------

int MixerModel::insertPosition(const QString& uuid, const QStringList& savedOrder) const
{
    // Finds the first row that comes later in the stored order. With x, y, z stored and x, z
    // present, y has index 1, passes x at 0 and stops at z, giving row 1. A uuid that is not
    // stored has index -1 and lands before the first stored strip; rows that are not stored are
    // passed over.
    const qsizetype a = savedOrder.indexOf(uuid);
    for (int row = 0; row < signalModel_->getSignalCount(); ++row) {
        const qsizetype b = savedOrder.indexOf(signalModel_->getUuid(row));
        if (a < b)
            return row;
    }
    return signalModel_->getSignalCount();
}

// Ends a layout switch and splits the difference between the present strips and the wanted order.
// With a, b present and b, c wanted, a is unordered and c is pending; signalOrderChanged waits
// until both lists are empty.
void MixerModel::setSignalOrder(QStringList uuidList)
{
    layoutChanging_ = false;
    const QStringList current = signalModel_->getSignalOrder();
    unorderedSignals_.clear();
    for (const QString& uuid : current) {
        if (!uuidList.contains(uuid))
            unorderedSignals_.append(uuid);
    }
    pendingOrder_.clear();
    for (const QString& uuid : uuidList) {
        if (!current.contains(uuid))
            pendingOrder_.append(uuid);
    }
    applySignalOrder(uuidList);
}

// Sorts rows, strips and owners by the list, then the panel values by their own old order. Uuids
// without a strip are skipped and take no place.
void MixerModel::applySignalOrder(const QStringList& list)
{
    int target = 0;
    for (const QString& uuid : list) {
        const int row = signalModel_->indexOfUuid(uuid);
        if (row < 0)
            continue;
        // Row was looked up before this move and is still the strip's index in the two lists,
        // which follow below. With a, b, c present and c, a wanted, c moves from 2 to 0 and a
        // stays at 1, leaving b at the end.
        signalModel_->setGearPosition(uuid, target);
        if (row < getSignalCount() && target < getSignalCount()) {
            Signal* strip = signalList_[static_cast<size_t>(row)];
            const StripOwner owner = signalGears_[static_cast<size_t>(row)];
            signalList_.erase(signalList_.begin() + row);
            signalGears_.erase(signalGears_.begin() + row);
            signalList_.insert(signalList_.begin() + target, strip);
            signalGears_.insert(signalGears_.begin() + target, owner);
        }
        ++target;
    }
    publishSignals();
    int k = 0;
    for (const QString& uuid : list) {
        // The values still stand in the order from before the switch, so the source index comes
        // from there and not from the model.
        const qsizetype e = orderBeforeSwitch_.indexOf(uuid);
        if (e < 0)
            continue;
        moveSignal(static_cast<int>(e), k);
        // Repeats the move just made on the values, so the next lookup finds the right index. With
        // a, b before and b, a wanted, b moves from 1 to 0 and a is then found at 1.
        orderBeforeSwitch_.move(e, k);
        ++k;
    }
    orderBeforeSwitch_.clear();
    // Comes after the moves: values of strips that left during the switch were kept until now, and
    // the count brings the sections back to the strips that exist.
    setSignalCount(getSignalCount());
    MixerSignalModel* model = signalModel_;
    // A view given the same model pointer again would see no change, so the model is withdrawn and
    // put back. Slots connected directly to the first signal find a null model.
    signalModel_ = nullptr;
    emit signalModelChanged();
    signalModel_ = model;
    emit signalModelChanged();
}

void MixerModel::setCrossAssign(QMap<QString, QVariant> crossAssign)
{
    // Starts with all sides pending. Those of present strips are applied and removed below; the
    // rest wait for inputConnected.
    pendingCrossAssign_ = crossAssign;
    MixerEffectParameter* selected = crossfaderEffect_->getParameter(MixerCrossfaderEffect::ParameterAssignment);
    for (auto entry = crossAssign.constBegin(); entry != crossAssign.constEnd(); ++entry) {
        const int row = signalModel_->indexOfUuid(entry.key());
        if (row < 0)
            continue;
        const int side = sideOfText(entry.value());
        // Panel and connection are both set, so that they agree.
        selected->setSignalPropertyValue(row, 0, side, false);
        assignSignalToSide(row, side);
        // Removes from the member while the loop runs over the parameter; the two maps are
        // separate copies, so the iterator stays valid.
        pendingCrossAssign_.remove(entry.key());
    }
}
