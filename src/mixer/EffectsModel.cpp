/*
 * Keeps three structures in step: the description list the panel shows, the engine chain in the
 * same order, and a table that pairs a description with its engine effect under the effect's name.
 * Adding, moving or removing an effect changes these together with the links of the audio graph. A
 * new value lands in the description first and is then copied into the engine effect, either under
 * the name of a record or, for a plug-in's knob, through the VST wrapper. Sources that connect
 * from outside are rerouted to the summing node. Release cuts the graph connections before it
 * deletes any effect, and afterwards the unit takes no new effects, plug-ins or sources.
 */
#include "mixer/EffectsModel.h"

#include "engine/fx/VstHost.h"
#include "engine/fx/VstWrapper.h"
#include "mixer/VstKnobs.h"
#include "mixer/VstPluginCatalogue.h"
#include "mixer/VstPluginModel.h"

#include "engine/ConnectionManager.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/EffectParameter.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "os/file/LogFile.h"
#include "os/thread/HighResolutionTimestamp.h"
#include "workspace/Gear.h"
#include "workspace/SourceGearRegistry.h"

#include <QDebug>
#include <QQmlEngine>
#include <QThread>
#include <QTimer>

#include <cassert>
#include <cmath>

namespace
{
constexpr int kEffectsTypeFlags = 40; // internal output + main node of a gear
constexpr int kConnectionDisabled = 1;
constexpr int32_t kInsertUsage = 1;
constexpr int32_t kInsertCategory = 2;
constexpr int kValueTextLength = 7;
constexpr int kVstReportMilliseconds = 33;

// Latin-1 holds characters up to U+00FF only and loses the rest, so this suits effect and
// parameter names but not file paths.
String asciiOf(const QString& text)
{
    return String(text.toLatin1().constData());
}

QString textOf(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

// The widget of a record: its hint when that names a control, the centred knob otherwise.
MixerEffectParameter::ParameterType typeOfRecord(const EffectParameter& record)
{
    // Text is tested before the widget hint, so a record that holds text never becomes a knob or
    // button, whatever its hint says.
    if (record.valueTypeM == 6 || record.hasTextM.load())
        return MixerEffectParameter::ParameterTypeCount;
    // The range test guards the cast: a hint outside these enum values falls through to the
    // centred knob. A new widget type can be chosen by a hint only if its value lies between the
    // two bounds.
    if (record.parameterTypeM >= MixerEffectParameter::TypeLeftAlignedKnob &&
        record.parameterTypeM <= MixerEffectParameter::TypeToggleButton)
        return static_cast<MixerEffectParameter::ParameterType>(record.parameterTypeM);
    return MixerEffectParameter::TypeCenterAlignedKnob;
}

bool isButton(int type)
{
    return type == MixerEffectParameter::TypePushButton || type == MixerEffectParameter::TypeToggleButton;
}
} // namespace

EffectsModel::EffectsModel(QObject* parent)
    : EffectsModel(MixerEngineContext(), parent)
{}

EffectsModel::EffectsModel(const MixerEngineContext& engine, QObject* parent)
    : UiEffectModel(parent)
    , engine_(engine)
{
    debugMessage("", "Register EffectsModel to GearSignals");
    // Entered under the node's own address, so that a unit fed by this one can find the gear with
    // gearFor(). Without a Gear as parent no entry is made.
    if (auto* gear = qobject_cast<Gear*>(parent))
        engine_.gearRegistry()[this] = gear;

    ConnectionManager& connections = engine_.connectionManager();
    registered_ = connections.registerItem(this, this, true, true, String("Effects"), kEffectsTypeFlags, 2, 2);
    summing_ = engine_.createEffect(String("MixerEffect"));
    // Gives the empty chain a complete path from the start: sources, summing node, "Effects". The
    // first effect is later linked behind the summing node.
    if (registered_ && summingNode() != nullptr)
        connections.insertBefore(this, summingNode());

    std::vector<String> names;
    FxFactoryRegistry::instance()->listEffectNames(names, kInsertUsage, kInsertCategory);
    QStringList available;
    available.reserve(static_cast<qsizetype>(names.size()));
    for (const String& name : names)
        available.append(textOf(name));
    setAvailableEffectNames(available);

    vstTimer_ = new QTimer(this);
    vstTimer_->setInterval(kVstReportMilliseconds);
    // The wrapper is looked up by name on every tick instead of being captured, because
    // removeEffect() may have deleted it in the meantime. The timer then stops itself, and the
    // next successful loadVstPlugin() starts it again.
    connect(vstTimer_, &QTimer::timeout, this, [this] {
        const QString name = QLatin1String(vstknobs::kEffectName);
        auto* wrapper = dynamic_cast<engine::fx::VstWrapper*>(engineEffect(name));
        if (wrapper == nullptr) {
            vstTimer_->stop();
            return;
        }
        vstknobs::collect(effectTable_.value(name).first, *wrapper);
    });
}

EffectsModel::~EffectsModel()
{
    // Has to happen here, while this object is still a complete EffectsModel: unregistering passes
    // it to the connection manager, and the table and chain are still needed to find what to
    // delete.
    if (!released_)
        releaseEngine();
    debugMessage("", "UnRegister EffectsModel from GearSignals");
    engine_.gearRegistry().erase(this);
}

bool EffectsModel::isGuiThread() const
{
    return QThread::currentThread() == thread();
}

engine::DataReadAbs* EffectsModel::nodeOf(engine::fx::AudioEffectIf* effect)
{
    return MixerEngineContext::nodeOf(effect);
}

engine::DataReadAbs* EffectsModel::summingNode() const
{
    return nodeOf(summing_);
}

// Returns null for a name the unit does not hold. Callers can hand that straight to dynamic_cast,
// which passes null through.
engine::fx::AudioEffectIf* EffectsModel::engineEffect(const QString& name) const
{
    const auto found = effectTable_.constFind(name);
    return found != effectTable_.constEnd() ? found->second : nullptr;
}

bool EffectsModel::isOwnNode(const engine::DataReadAbs* node) const
{
    // An effect without a node would otherwise compare equal to a null argument and pass for one
    // of the unit's own.
    if (node == nullptr)
        return false;
    if (node == summingNode())
        return true;
    for (engine::fx::AudioEffectIf* effect : engineChain_)
        if (nodeOf(effect) == node)
            return true;
    return false;
}

// ---- Node face -------------------------------------------------------------------------------------------------

int EffectsModel::process(float* buffer, int bytes) noexcept
{
    // One time is taken for the whole pull, so all inputs carry the same stamp. Disabled inputs
    // are stamped too, although they are not mixed. Relaxed order is enough for the store itself,
    // as it publishes no other data.
    const int64_t now = HighResolutionTimestamp::now().counter;
    if (const engine::DataReadInputs::List* inputs = currentInputs()) {
        for (const engine::DataReadInput& input : *inputs)
            input.lastRead.store(now, std::memory_order_relaxed);
    }
    return read(buffer, bytes);
}

bool EffectsModel::inputConnected(engine::DataReadAbs* source)
{
    assert(isGuiThread());
    // Linking the chain also connects own nodes to "Effects". Without this test the summing node,
    // when it is put in front of "Effects", would be connected to itself below.
    if (isOwnNode(source) || released_)
        return true;
    // A source without a known gear is still wired up; it is just not listed in the signal model.
    if (Gear* gear = engine_.gearRegistry().gearFor(source))
        getSignalModel()->appendGear(source, gear);
    ConnectionManager& connections = engine_.connectionManager();
    // The direct connection is switched off before the source is joined to the summing node. With
    // both active, the source would be heard twice, once past the effects and once through them.
    connections.setConnectionEnabled(source, this, kConnectionDisabled);
    if (engine::DataReadAbs* summing = summingNode())
        connections.connect(source, summing);
    return true;
}

void EffectsModel::inputDisconnected(engine::DataReadAbs* source)
{
    assert(isGuiThread());
    // Own nodes come and go at "Effects" whenever the end of the chain changes, and that must not
    // touch the sources. Release is not tested here, so a disconnect during it still takes the
    // source off the signal model.
    if (isOwnNode(source))
        return;
    if (engine_.gearRegistry().gearFor(source) != nullptr)
        getSignalModel()->remove(source);
    if (engine::DataReadAbs* summing = summingNode())
        engine_.connectionManager().disconnect(source, summing);
}

// ---- Chain -------------------------------------------------------------------------------------------------------

MixerEffect* EffectsModel::describe(const QString& name, engine::fx::AudioEffectIf* effect)
{
    std::vector<EffectParameter> records;
    effect->getParameters(records);

    auto* description = new MixerEffect(this);
    description->setName(name);
    // The table has no entry for this description yet, so engineOf() would turn a change away.
    // addEffect() therefore sets the engine's bypass itself, and the two must agree.
    description->setBypass(true);

    QString pendingGroup;
    QVariantList pendingOptions;
    for (const EffectParameter& record : records) {
        switch (record.groupKindM) {
        case 0:
            // The pending name doubles as the sign that a group is open, which is why the closing
            // record has to clear it.
            if (!pendingGroup.isEmpty()) {
                pendingOptions.append(textOf(record.nameM));
                break;
            }
            {
                const MixerEffectParameter::ParameterType type = typeOfRecord(record);
                auto* parameter = new MixerEffectParameter(textOf(record.nameM), type,
                                                           MixerEffectParameter::ScopeGlobal, description);
                // 0 the value, 1 its text for the label, 2 unused.
                parameter->addProperty(new MixerEffectParameterProperty(parameter));
                parameter->addProperty(new MixerEffectParameterProperty(parameter));
                // Text is kept as text and every number as a double, so an integer record holding
                // 3 starts as 3.0.
                QVariant value;
                if (type == MixerEffectParameter::ParameterTypeCount)
                    value = textOf(record.textValueM);
                else if (record.hasDoubleM.load())
                    value = record.doubleValueM.load();
                else
                    value = static_cast<double>(record.intValueM.load());
                parameter->setGlobalPropertyValue(0, value, false);
                description->addParameter(parameter);
            }
            break;
        case 1:
        case 3:
            pendingGroup = textOf(record.nameM);
            break;
        case 2:
        case 4: {
            auto* parameter = new MixerEffectParameter(pendingGroup, MixerEffectParameter::TypeToggleButton,
                                                       MixerEffectParameter::ScopeGlobal, description);
            parameter->setRange(pendingOptions);
            description->addParameter(parameter);
            pendingGroup.clear();
            // The options must be emptied here, or the next group would start with those of this
            // one. A group without options keeps its value unset.
            if (!pendingOptions.isEmpty()) {
                parameter->setGlobalPropertyValue(0, pendingOptions.first(), false);
                pendingOptions.clear();
            }
            break;
        }
        default:
            break;
        }
    }
    return description;
}

// The list must already hold the member at this index, since its neighbours are read from there.
// With A and B in the chain, a new X at 1 makes A, X, B and goes in front of B; X at 2 goes behind
// B; the first effect of an empty unit goes behind the summing node.
bool EffectsModel::link(int index)
{
    ConnectionManager& connections = engine_.connectionManager();
    engine::DataReadAbs* node = nodeOf(engineChain_.at(index));
    if (node == nullptr)
        return false;
    if (index + 1 < engineChain_.size())
        return connections.insertBefore(nodeOf(engineChain_.at(index + 1)), node);
    engine::DataReadAbs* previous = index > 0 ? nodeOf(engineChain_.at(index - 1)) : summingNode();
    return previous != nullptr && connections.insertAfter(previous, node);
}

void EffectsModel::addEffect(const QString& id, int targetIndexP)
{
    assert(isGuiThread());
    if (released_)
        return;
    if (effectTable_.contains(id)) {
        // A second engine effect under the same name could not be told apart from the first.
        qDebug() << "Effect already in this unit:" << id;
        return;
    }
    engine::fx::AudioEffectIf* effect = engine_.createEffect(asciiOf(id));
    if (effect == nullptr) {
        qDebug() << "Unable to find effect for" << id;
        return;
    }
    // Set before link() puts the effect into the running graph, so it is already bypassed when the
    // audio thread first reaches it.
    effect->setBypassed(1);
    MixerEffect* description = describe(id, effect);

    int position = targetIndexP;
    // With three effects in the chain, -1 and 4 both become 3, the place behind the last one; 0 to
    // 3 are taken as they are.
    if (position < 0 || position > engineChain_.size())
        position = static_cast<int>(engineChain_.size());
    // Listed first, so that the routing hooks take the effect for one of the unit's own nodes.
    engineChain_.insert(position, effect);
    link(position);
    // The entry must stand before the description joins the panel's list, because engineOf()
    // ignores values and bypass changes from a description the table does not know.
    effectTable_.insert(id, Entry(description, effect));
    UiEffectModel::addEffect(description, position);
}

void EffectsModel::removeEffect(const QString& effectName)
{
    assert(isGuiThread());
    const auto found = effectTable_.find(effectName);
    if (found == effectTable_.end() || found->first == nullptr || found->second == nullptr) {
        qDebug() << "Unable to find effects for effect name: " << effectName;
        return;
    }
    // A copy, because erasing the entry below invalidates the iterator while both pointers are
    // still needed for deletion.
    const Entry entry = *found;
    UiEffectModel::removeEffect(entry.first);
    // Unlinked while the effect is still in engineChain_, so the routing hooks go on taking it for
    // an own node. Deletion comes last, when the list, graph, chain and table have all let go of
    // it.
    if (engine::DataReadAbs* node = nodeOf(entry.second))
        engine_.connectionManager().unlinkFromChain(node);
    engineChain_.removeAll(entry.second);
    effectTable_.erase(found);
    delete entry.first;
    delete entry.second;
}

void EffectsModel::moveEffect(int fromIndexP, int toIndexP)
{
    assert(isGuiThread());
    const auto size = engineChain_.size();
    // Unlike in addEffect(), -1 does not mean last here: an index outside the chain changes
    // nothing.
    if (fromIndexP == toIndexP || fromIndexP < 0 || toIndexP < 0 || fromIndexP >= size || toIndexP >= size)
        return;
    UiEffectModel::moveEffect(fromIndexP, toIndexP);
    engineChain_.move(fromIndexP, toIndexP);
    ConnectionManager& connections = engine_.connectionManager();
    // The target index counts in the finished order. Moving 0 to 2 in A, B, C gives B, C, A: A has
    // no follower, so it is taken out and linked behind C. Moving 2 to 0 gives C, A, B, and C
    // simply goes in front of A.
    engine::DataReadAbs* node = nodeOf(engineChain_.at(toIndexP));
    if (node == nullptr)
        return;
    if (toIndexP + 1 < size) {
        connections.moveBefore(node, nodeOf(engineChain_.at(toIndexP + 1)));
    } else {
        connections.unlinkFromChain(node);
        link(toIndexP);
    }
}

// ---- Values ------------------------------------------------------------------------------------------------------

engine::fx::AudioEffectIf* EffectsModel::engineOf(QObject* description) const
{
    auto* effect = qobject_cast<MixerEffect*>(description);
    if (effect == nullptr)
        return nullptr;
    const auto found = effectTable_.constFind(effect->getName());
    // Only the description the unit made drives the engine effect of its name.
    if (found == effectTable_.constEnd() || found->first != effect)
        return nullptr;
    return found->second;
}

void EffectsModel::setEngineParameter(engine::fx::AudioEffectIf* effect, const QString& name, const QVariant& value)
{
    if (effect == nullptr)
        return;
    // Works on a local record fetched by name and hands it back whole. For the supported types
    // exactly one of the three flags ends up set, and it marks which value field counts.
    EffectParameter record = effect->getParameter(asciiOf(name));
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
        record.intValueM = value.typeId() == QMetaType::Bool ? (value.toBool() ? 1 : 0) : value.toInt();
        record.hasIntM = true;
        record.hasDoubleM = false;
        record.hasTextM = false;
        break;
    case QMetaType::Double:
        record.doubleValueM = value.toDouble();
        record.hasDoubleM = true;
        record.hasIntM = false;
        record.hasTextM = false;
        break;
    case QMetaType::QString: {
        // UTF-8: a plug-in's path may hold any character.
        const QByteArray text = value.toString().toUtf8();
        record.textValueM = String::fromUtf8(text.constData(), static_cast<uint64_t>(text.size()));
        record.hasTextM = true;
        record.hasIntM = false;
        record.hasDoubleM = false;
        break;
    }
    default:
        break;
    }
    effect->setParameter(record);
}

void EffectsModel::effectValueChangedSlot(MixerEffectParameter* parameter, MixerEffectParameterProperty*, int,
                                          const QVariant& value)
{
    // The description is known only as the sender of the signal. Called directly, the slot has no
    // sender and does nothing.
    engine::fx::AudioEffectIf* effect = engineOf(sender());
    if (effect == nullptr || parameter == nullptr)
        return;
    const MixerEffectParameter::ParameterType type = parameter->getType();
    if (type == MixerEffectParameter::ParameterTypeCount)
        return; // a text record: set by its own owner, never from the panel
    if (type == MixerEffectParameter::TypeToggleButton) {
        // The value is the chosen option's name, and each option is an engine record of its own.
        // All are written so that the previous choice goes off: with options A, B, C and the value
        // B, they get 0, 1, 0. A value that matches no option switches all of them off.
        const QString chosen = value.toString();
        for (const QVariant& option : parameter->getRange())
            setEngineParameter(effect, option.toString(), option.toString() == chosen ? 1.0 : 0.0);
        return;
    }
    // A plug-in's knob is addressed by its index in the wrapper and not by a record name, so it
    // must not reach the write by name below.
    if (vstknobs::indexOf(parameter) >= 0) {
        if (auto* wrapper = dynamic_cast<engine::fx::VstWrapper*>(effect))
            vstknobs::write(parameter, *wrapper, value.toDouble());
        return;
    }
    setEngineParameter(effect, parameter->getName(), value);
    // Read back after the write, so the label shows the text for what the effect now holds. It is
    // cut to seven characters: "-12.3456 dB" becomes "-12.345".
    EffectParameter record = effect->getParameter(asciiOf(parameter->getName()));
    const QString text = textOf(effect->valueText(record)).left(kValueTextLength);
    parameter->setGlobalPropertyValue(1, text, false);
}

void EffectsModel::setEffectParameterValue(int effectIdP, int parameterIdP, int typeP, double valueP, bool incrementP)
{
    MixerEffect* description = effectAtNumber(effectIdP);
    if (description == nullptr)
        return;
    const auto found = effectTable_.constFind(description->getName());
    // Only a coarse upper bound: parameterIdP counts within one widget family, while the list
    // holds all parameters. With five parameters, 5 is turned away here; 4 passes but may still
    // find no widget of its type below.
    if (found == effectTable_.constEnd() || parameterIdP >= found->first->getParameterList().size())
        return;
    // The base class works the value into the description first. The engine then gets the
    // description's result and not valueP, which may be just a step when incrementP is set.
    UiEffectModel::setEffectParameterValue(effectIdP, parameterIdP, typeP, valueP, incrementP);
    MixerEffectParameter* parameter = findParameterByWidgetType(description, typeP, parameterIdP);
    engine::fx::AudioEffectIf* effect = found->second;
    if (parameter == nullptr || effect == nullptr)
        return;
    const QVariant current = parameter->getGlobalPropertyValue(0);
    if (vstknobs::indexOf(parameter) >= 0) {
        if (auto* wrapper = dynamic_cast<engine::fx::VstWrapper*>(effect))
            vstknobs::write(parameter, *wrapper, current.toDouble());
        return;
    }
    if (!isButton(parameter->getType())) {
        setEngineParameter(effect, parameter->getName(), current);
        return;
    }
    // Button values strictly between -1 and 1, such as 0.0 or 0.5, end here, so the engine's
    // options change only on a value like 1.0.
    if (std::trunc(valueP) == 0.0)
        return;
    const QVariantList range = parameter->getRange();
    // The index is -1 when the current value is not among the options, and then every option is
    // written as off.
    const auto chosen = range.indexOf(current);
    for (qsizetype option = 0; option < range.size(); ++option)
        setEngineParameter(effect, range.at(option).toString(), option == chosen);
}

void EffectsModel::effectBypassChangedSlot()
{
    auto* description = qobject_cast<MixerEffect*>(sender());
    // The description already holds the new state and is only read from. If the sender is not a
    // description, engineOf() gives null and the null pointer is never followed.
    if (engine::fx::AudioEffectIf* effect = engineOf(description))
        effect->setBypassed(description->isBypassed() ? 1 : 0);
}

// ---- VST plug-ins ------------------------------------------------------------------------------------------------

void EffectsModel::setVstCatalogue(VstPluginCatalogue* catalogue)
{
    // Takes full effect only before the first vstPlugins() call, because that model keeps the
    // catalogue it was made with, while loadVstPlugin() asks for the current one each time. If the
    // catalogue is deleted, the QPointer turns null and the shared one is used.
    vstCatalogue_ = catalogue;
}

QObject* EffectsModel::vstPlugins()
{
    if (vstPlugins_ == nullptr)
        vstPlugins_ = new VstPluginModel(vstCatalogue_ != nullptr ? vstCatalogue_.data() : VstPluginCatalogue::shared(),
                                         this);
    return vstPlugins_;
}

bool EffectsModel::loadVstPlugin(const QString& path)
{
    assert(isGuiThread());
    VstPluginCatalogue* catalogue = vstCatalogue_ != nullptr ? vstCatalogue_.data() : VstPluginCatalogue::shared();
    if (released_ || !catalogue->isAvailable(path)) {
        qDebug() << "Not a VST plug-in on offer:" << path;
        return false;
    }
    const QString name = QLatin1String(vstknobs::kEffectName);
    // A new wrapper goes to the front of the chain and starts bypassed. A wrapper already in the
    // unit is reused and keeps its place and bypass state.
    if (!effectTable_.contains(name))
        addEffect(name);
    // If adding failed, value() gives a pair of null pointers, which the test below catches.
    const Entry entry = effectTable_.value(name);
    auto* wrapper = dynamic_cast<engine::fx::VstWrapper*>(entry.second);
    if (wrapper == nullptr || entry.first == nullptr)
        return false;
    // The plug-in's own code runs in this process now: the marker tells the next start which one it was.
    catalogue->beginLoad(path);
    setEngineParameter(wrapper, QLatin1String(vstknobs::kPluginUrl), path);
    // Reached only once the plug-in's code has returned. If it brings the process down, the marker
    // set by beginLoad() stays behind.
    catalogue->endLoad();
    // Done before the timer starts, so that collect() finds the knobs of the new plug-in.
    vstknobs::rebuild(entry.first, *wrapper, path);
    const bool loaded = wrapper->host().isLoaded();
    if (loaded)
        vstTimer_->start();
    return loaded;
}

bool EffectsModel::openVstEditor()
{
    auto* wrapper = dynamic_cast<engine::fx::VstWrapper*>(engineEffect(QLatin1String(vstknobs::kEffectName)));
    if (wrapper == nullptr)
        return false;
    engine::fx::VstHost& host = wrapper->host();
    // A window that exists but is hidden goes on to openEditor(), just like a missing one.
    if (const auto* window = host.editorWindow(); window != nullptr && window->isShown())
        return true;
    return host.openEditor();
}

void EffectsModel::setSignalCount(int signalCount)
{
    for (MixerEffect* effect : effects())
        effect->setSignalCount(signalCount);
    emit signalCountChanged();
}

// ---- Release -----------------------------------------------------------------------------------------------------

void EffectsModel::releaseEngine()
{
    if (released_)
        return;
    assert(isGuiThread());
    // Set before anything is disconnected, so that a connect hook called during the teardown does
    // not wire a source up again.
    released_ = true;
    ConnectionManager& connections = engine_.connectionManager();
    // All connections are cut before the first delete, so that no path in the graph leads to a
    // node that is about to go.
    if (engine::DataReadAbs* summing = summingNode())
        connections.disconnectAll(summing, true, true);
    if (registered_)
        connections.disconnectAll(this, true, true);
    for (const Entry& entry : std::as_const(effectTable_))
        if (engine::DataReadAbs* node = nodeOf(entry.second))
            connections.disconnectAll(node, true, true);
    if (registered_)
        connections.unregisterItem(this);
    registered_ = false;

    // QML must never hold a description that is about to go.
    clearEffectList();
    // The members are emptied before the deletes and the pointers kept in a copy. A lookup made
    // while the objects are being destroyed then finds nothing instead of a dangling pointer.
    const QHash<QString, Entry> doomed = effectTable_;
    effectTable_.clear();
    engineChain_.clear();
    for (const Entry& entry : doomed) {
        delete entry.second;
        delete entry.first;
    }
    delete summing_;
    // isOwnNode() and the routing hooks still ask for the summing node after release and must not
    // get the deleted one.
    summing_ = nullptr;
}
