/*
 * Relays between a gear's window, its options and the results of controller learning. Commands
 * from the window go down to the options with the gear's type index and a mapping section where
 * one is needed; a learned wheel or touch setting comes back through a queued call and ends in a
 * method of the window's content. Both links start null and are tested before use, so a call made
 * too early returns without reaching its target. Routing text that arrives before the options
 * exist waits in a pending field, to be applied after initialize().
 */
#include "workspace/Gear.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/WheelMode.h"
#include "workspace/GearOptions.h"
#include "workspace/GearWindow.h"
#include "workspace/LayoutItem.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"
#include "workspace/WindowManager.h"

#include <QMetaObject>
#include <QUuid>

#include <cstdlib>
#include <utility>

namespace
{
// Colour of the icon of a gear that has no window.
constexpr char kNoWindowIconColour[] = "#555555";

// The wheel mode of a name; 0 for a name that is none.
int wheelModeOf(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    // The length is that of the UTF-8 bytes, not of the QString: a name with non-ASCII characters
    // has more bytes than characters and would be cut short otherwise.
    return os::mapping::wheelModeFromName(String::fromUtf8(utf8.constData(), static_cast<uint64_t>(utf8.size())));
}
} // namespace

// The name stays empty here; GearFactory::createGear sets it once the maker has returned. Window
// and options stay null until setWindow() and setOptions().
Gear::Gear(int typeIndex, GearFactory* factory, QObject* parent)
    : QObject(parent)
    , factory_(factory)
    , typeIndex_(typeIndex)
    , uuid_(QUuid::createUuid().toString(QUuid::WithBraces))
{}

Gear::~Gear()
{
    // Directly connected receivers run inside this emit, while the base's fields still exist.
    // gearType() is pure virtual at this point, so settingsGroupName(), and iconUrl() on a gear
    // without a window, are out of bounds for them too, although neither is virtual itself.
    emit aboutToBeDestroyed(this);
}

void Gear::prepareForRemoval() {}

// The window's learn display is reached only through a window; a gear without one has nothing to show.
void Gear::setMidiLearnButtonState(const QString& action, const QVariant& state)
{
    if (window_ != nullptr)
        window_->setMidiLearnButtonState(action, state);
}

void Gear::setMidiLearnClearRange(int firstAction, int lastAction)
{
    if (window_ != nullptr)
        window_->setMidiLearnClearRange(firstAction, lastAction);
}

// Routing lives in the options; a gear has none before initialize().
QString Gear::routingText() const
{
    return options_ != nullptr ? options_->routingText() : QString();
}

// The window shows channels from 1; the model keeps them from 0.
void Gear::setOutputChannel(int row, int column, bool right, int channel)
{
    if (options_ == nullptr)
        return;
    OutputExternalListModel* model = options_->outputExternalListModel();
    // The role picks the side of the cell that is written; row and column are passed on as they
    // are. Channel 3 in the window is stored as 2.
    model->setData(model->index(row, column), channel - 1,
                   right ? OutputExternalListModel::SelectedRightChannelRole
                         : OutputExternalListModel::SelectedLeftChannelRole);
}

void Gear::setRoutingText(const QString& text)
{
    if (options_ != nullptr)
        options_->parseRoutingText(text);
    // The layout item is told even when there are no options, and it gets the text as given, not
    // the options' own routingText().
    if (window_ != nullptr && window_->layoutItem() != nullptr)
        window_->layoutItem()->setOutput(text);
}

void Gear::setPendingRoutingText(const QString& text)
{
    pendingRoutingText_ = text;
}

void Gear::saveSettings() {}

void Gear::loadSettings() {}

QStringList Gear::subcomponents() const
{
    return QStringList();
}

void Gear::setSubcomponents(const QStringList& subcomponents) {}

void Gear::initialize() {}

void Gear::endMidiLearn()
{
    if (options_ != nullptr)
        options_->endAllLearning();
}

void Gear::runLearnCommand(LearnCommand command, int action, int section)
{
    GearOptions* options = options_;
    if (options == nullptr)
        return;
    // Start passes the action alone, so its section argument has no effect. Cancel and Clear also
    // need the section and this gear's type index.
    switch (command) {
    case LearnCommand::Start:
        options->startLearning(action);
        break;
    case LearnCommand::Cancel:
        options->cancelLearning(action, section, typeIndex_);
        break;
    case LearnCommand::Clear:
        options->clearLearned(action, section, typeIndex_);
        break;
    }
}

bool Gear::showLearnedWheelSetting(const os::mapping::LearnRecord& record)
{
    using os::mapping::Actions;
    // The queued call runs in the gear's thread, whichever thread the learn finished on. With the
    // gear as context object, Qt drops the call if the gear is destroyed before it is delivered.
    // The lambdas capture finished values and not the record, which may be gone by then.
    const auto later = [this](auto&& call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); };
    switch (record.action) {
    case Actions::ACTION_TOUCH: {
        const QString message = QString::fromUtf8(record.learnedControl().message().toString().c_str());
        later([this, message] { setTouchInformation(message); });
        return true;
    }
    case Actions::ACTION_SCRATCHWHEEL: {
        const QString mode = QString::fromUtf8(os::mapping::wheelModeName(record.learnedControl().wheelMode()).c_str());
        later([this, mode] { setWheelMode(mode); });
        return true;
    }
    case Actions::ACTION_SCRATCHWHEEL_RESOLUTION: {
        // The step sum carries the direction of the turn in its sign; the resolution is a plain
        // count, so -600 and 600 both give 600.
        const int resolution = std::abs(record.stepSum);
        later([this, resolution] { setWheelResolution(resolution); });
        return true;
    }
    default:
        return false;
    }
}

void Gear::raiseAndToggleMaximized()
{
    if (window_ == nullptr)
        return;
    // Without a window manager the stacking order is left alone, but the window is still maximised
    // or restored.
    if (WindowManager* manager = window_->windowManager())
        manager->bringToFront(window_);
    window_->toggleMaximized();
}

bool Gear::loadTracks(const QList<QUrl>& /*urls*/, bool /*replace*/)
{
    return false;
}

engine::DataReadAbs* Gear::headphoneCueInput() const
{
    return nullptr;
}

void Gear::setTypeIndex(int typeIndex)
{
    // settingsGroupName() is built from this index at each call, so settings saved after a change
    // go to the new group. The content gets the number as its "typeIndex" property.
    typeIndex_ = typeIndex;
    if (window_ != nullptr)
        window_->setContentProperty(QStringLiteral("typeIndex"), typeIndex);
}

QString Gear::settingsGroupName() const
{
    return gearSettingsGroup(gearType(), typeIndex_);
}

QUrl Gear::iconUrl() const
{
    if (window_ != nullptr)
        return window_->gearIconUrl();
    return QUrl(QStringLiteral("image://geariconprovider/") + gearTypeFolderName(gearType()) + QLatin1Char('_') +
                QLatin1String(kNoWindowIconColour));
}

void Gear::applyPendingRoutingText()
{
    // The pending text is passed by reference, so it can be emptied only after the call. It is
    // emptied even when there are no options to parse it; calling this before initialize()
    // therefore loses the routing.
    setRoutingText(pendingRoutingText_);
    pendingRoutingText_.clear();
}

DeviceListModelIf* Gear::deviceListModel() const
{
    return options_ != nullptr ? options_->deviceListModel() : nullptr;
}

OutputExternalListModel* Gear::outputExternalListModel() const
{
    return options_ != nullptr ? options_->outputExternalListModel() : nullptr;
}

OutputInternalListModel* Gear::outputInternalListModel() const
{
    return options_ != nullptr ? options_->outputInternalListModel() : nullptr;
}

void Gear::setOptions(GearOptions* options)
{
    // The old models are read through the old options, so those must still be alive here: a gear
    // that deletes its options calls this with null first. Comparing the pointers before and after
    // keeps a notifier silent when its model stays the same.
    const OutputExternalListModel* external = outputExternalListModel();
    const OutputInternalListModel* internal = outputInternalListModel();
    options_ = options;
    if (outputExternalListModel() != external)
        emit outputExternalListModelChanged();
    if (outputInternalListModel() != internal)
        emit outputInternalListModelChanged();
}

// The property declaration names this as its WRITE function. The model can change only along with
// the options, through setOptions().
void Gear::setOutputExternalListModel(OutputExternalListModel*) {}

void Gear::setOutputInternalListModel(OutputInternalListModel*) {}

void Gear::setWheelResolution(int resolution)
{
    // Storing comes first so that wheelResolution() is right without a window. setWindow() does
    // not replay the value to a window attached later.
    wheelResolution_ = resolution;
    if (window_ != nullptr)
        window_->invokeContentMethod(QStringLiteral("setWheelResolution"), resolution);
}

void Gear::setTouchInformation(const QString& text)
{
    // The text has no field in the gear: without a window it is dropped, unlike the wheel modes
    // and the resolution.
    if (window_ != nullptr)
        window_->invokeContentMethod(QStringLiteral("setTouchInformation"), text);
}

void Gear::setWheelMode(const QString& mode)
{
    wheelMode_ = mode;
    if (window_ != nullptr)
        window_->invokeContentMethod(QStringLiteral("setWheelMode"), mode);
}

void Gear::setLoopWheelMode(const QString& mode)
{
    loopWheelMode_ = mode;
    if (window_ != nullptr)
        window_->invokeContentMethod(QStringLiteral("setLoopWheelMode"), mode);
}

// The controllers are reached through the options' device list; without options nothing is sent.
void Gear::applyWheelSetting(int& value)
{
    if (options_ != nullptr)
        options_->setActionMode(os::mapping::ACTION_SCRATCHWHEEL, value, toMappingSection(gearType()), typeIndex());
}

void Gear::applyWheelMode(const QString& name)
{
    // This is the way out to the controllers. wheelMode_ is not touched; it changes through
    // setWheelMode(), which brings a learned mode to the window.
    if (options_ != nullptr)
        options_->setActionMode(os::mapping::ACTION_SCRATCHWHEEL, wheelModeOf(name), toMappingSection(gearType()),
                                typeIndex());
}

void Gear::applyLoopWheelMode(const QString& name)
{
    if (options_ != nullptr)
        options_->setActionMode(os::mapping::ACTION_LOOPWHEEL, wheelModeOf(name), toMappingSection(gearType()),
                                typeIndex());
}
