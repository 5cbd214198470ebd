#include "workspace/Gear.h"

#include <QUuid>

namespace
{
// Colour of the icon of a gear that has no window.
constexpr char kNoWindowIconColour[] = "#555555";
} // namespace

Gear::Gear(int typeIndex, GearFactory* factory, QObject* parent)
    : QObject(parent)
    , factory_(factory)
    , typeIndex_(typeIndex)
    , uuid_(QUuid::createUuid().toString(QUuid::WithBraces))
{}

Gear::~Gear()
{
    emit aboutToBeDestroyed(this);
}

void Gear::prepareForRemoval() {}

// The window's learn display is reached only through a window; a gear without one has nothing to show.
void Gear::setMidiLearnButtonState(const QString& action, const QVariant& state) {}

void Gear::setMidiLearnClearRange(int firstAction, int lastAction) {}

// Routing lives in the options; a gear has none before initialize().
QString Gear::routingText() const
{
    return QString();
}

void Gear::setOutputChannel(int row, int column, bool right, int channel) {}

void Gear::setRoutingText(const QString& text) {}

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

void Gear::setTypeIndex(int typeIndex)
{
    typeIndex_ = typeIndex;
}

QString Gear::settingsGroupName() const
{
    return gearSettingsGroup(gearType(), typeIndex_);
}

QUrl Gear::iconUrl() const
{
    return QUrl(QStringLiteral("image://geariconprovider/") + gearTypeFolderName(gearType()) + QLatin1Char('_') +
                QLatin1String(kNoWindowIconColour));
}

void Gear::applyPendingRoutingText()
{
    setRoutingText(pendingRoutingText_);
    pendingRoutingText_.clear();
}

DeviceListModel* Gear::deviceListModel() const
{
    return nullptr;
}

void Gear::setWheelResolution(int resolution)
{
    wheelResolution_ = resolution;
}

void Gear::setTouchInformation(const QString& text) {}

void Gear::setWheelMode(const QString& mode)
{
    wheelMode_ = mode;
}

void Gear::setLoopWheelMode(const QString& mode)
{
    loopWheelMode_ = mode;
}

// The controllers are reached through the options' device list; without options nothing is sent.
void Gear::applyWheelSetting(int& value) {}

void Gear::applyWheelMode(const QString& name) {}

void Gear::applyLoopWheelMode(const QString& name) {}
