/*
 * Connects the QML content of a gear's window with the gear, the layout item and the window
 * manager. Actions from the content arrive in handleAction(), which carries them out here or
 * passes them to the base class; state goes back as content properties and through methods the
 * content may lack. Output and colour changes are applied first and then saved with the layout.
 * The layout item has to be set before the gear, because setGear() hands on the type index only
 * when an item is there.
 */
#include "workspace/GearWindow.h"

#include "mappingeditor/CurrentAssignmentModel.h"
#include "mappingui/DeviceListModelIf.h"
#include "workspace/Gear.h"
#include "workspace/Layout.h"
#include "workspace/LayoutItem.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"
#include "workspace/QmlValue.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <cmath>

namespace
{

const QString kMaximizeAction = QStringLiteral("ACTION_MAXIMIZE");

// Asked before a call, so that content without the method is passed over quietly instead of
// drawing a warning from invokeMethod(). The signature is normalised because indexOfMethod()
// compares normalised text.
bool hasMethod(const QObject* object, const QByteArray& signature)
{
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature.constData()).constData()) >=
           0;
}

// Fractions of the workspace become whole pixels, halves away from zero.
int toPixels(double fraction, int extent)
{
    // A fraction of 0.25 and an extent of 1922 give 480.5, which becomes 481.
    return static_cast<int>(std::lround(fraction * extent));
}

} // namespace

GearWindow::GearWindow(WindowManager* windowManager, const QUrl& url, const QColor& colour)
    : KavelWindow(url, windowManager, colour, nullptr)
{
    // Queued, so the removal runs from the event loop once the action that asked for it has
    // returned, not while the content's handler is still on the stack.
    if (windowManager != nullptr)
        connect(this, &GearWindow::requestGearRemoval, windowManager, &WindowManager::removeGear, Qt::QueuedConnection);
}

void GearWindow::setMaximized(bool maximised)
{
    KavelWindow::setMaximized(maximised);
    // Reads the state back instead of using the argument, so the button shows what the base class
    // ended up with.
    setButtonState(kMaximizeAction, isMaximized());
}

void GearWindow::toggleMaximized()
{
    KavelWindow::toggleMaximized();
    setButtonState(kMaximizeAction, isMaximized());
}

// Places the window where the item says and links the two. Null only detaches: position, size and
// content stay as they were. Without a window manager there is no workspace to measure against, so
// the item's geometry isn't applied either.
void GearWindow::setLayoutItem(LayoutItem* item)
{
    // An item left behind must not point at a window that now shows another item (or waits in the cache).
    if (layoutItem() != nullptr && layoutItem() != item && layoutItem()->window() == this)
        layoutItem()->setWindow(nullptr);
    KavelWindow::setLayoutItem(item);
    if (item == nullptr || windowManager() == nullptr)
        return;

    // Item fractions refer to the area below the top strip. With a scene height of 1080 and a
    // strip of 80 the workspace is 1000 high, and a y of 0.5 lands at 80 + 500 = 580.
    const int top = windowManager()->topStrip();
    const int width = windowManager()->sceneWidth();
    const int workspaceHeight = windowManager()->sceneHeight() - top;
    int x = 0;
    int y = top;
    int w = width;
    int h = workspaceHeight;
    if (item->isMaximized()) {
        // A maximised item fills the whole workspace, so its own fractions are handed over as the
        // place to restore to.
        setRestoreFractions(item->x(), item->y(), item->width(), item->height());
    } else {
        x = toPixels(item->x(), width);
        y = top + toPixels(item->y(), workspaceHeight);
        w = toPixels(item->width(), width);
        h = toPixels(item->height(), workspaceHeight);
    }
    setButtonState(kMaximizeAction, item->isMaximized());
    // The other half of the link, which the check at the top undoes when this window moves on to
    // another item.
    item->setWindow(this);
    // The size first: the move keeps the window inside the workspace with the size it will have.
    setContentWidth(w);
    setContentHeight(h);
    moveTo(QPointF(x, y));
    setZValue(item->z());

    setMaximized(item->isMaximized());
    setVisible(item->isVisible());
    setTitlebarVisible(item->titlebarVisible());
    setSubcomponents(item->subcomponents());
    setColor(item->color());
}

// Writes the content and the layout item together so that they agree. It makes no saveLayout()
// call itself.
void GearWindow::setTitlebarVisible(bool visible)
{
    setContentProperty(QStringLiteral("titlebarVisible"), visible);
    if (layoutItem() != nullptr)
        layoutItem()->setTitlebarVisible(visible);
}

void GearWindow::setFooterVisible(bool /*visible*/) {}

QStringList GearWindow::subcomponents() const
{
    return QStringList();
}

void GearWindow::setSubcomponents(const QStringList& /*subcomponents*/) {}

void GearWindow::layoutItemApplied() {}

// An invalid value means "no argument" and picks the method without parameters. For "open", a
// value of 3 looks for open(QVariant) and an empty QVariant looks for open(); neither falls back
// to the other.
void GearWindow::invokeContentMethod(const QString& method, const QVariant& value)
{
    if (content() == nullptr)
        return;
    const QByteArray name = method.toUtf8();
    if (value.isValid()) {
        if (hasMethod(content(), name + "(QVariant)"))
            QMetaObject::invokeMethod(content(), name.constData(), Q_ARG(QVariant, value));
    } else if (hasMethod(content(), name + "()")) {
        QMetaObject::invokeMethod(content(), name.constData());
    }
}

void GearWindow::saveSettings() {}

void GearWindow::loadSettings() {}

void GearWindow::setButtonState(const QString& id, const QVariant& value)
{
    // Both arguments travel as QVariant, the type under which QML functions expose their untyped
    // parameters.
    if (content() != nullptr && hasMethod(content(), "setButtonState(QVariant,QVariant)"))
        QMetaObject::invokeMethod(content(), "setButtonState", Q_ARG(QVariant, QVariant(id)), Q_ARG(QVariant, value));
}

void GearWindow::releaseBackend() {}

// Null clears the gear but leaves the type index in the item and the content as it was.
void GearWindow::setGear(Gear* gear)
{
    gear_ = gear;
    if (gear_ != nullptr && layoutItem() != nullptr) {
        layoutItem()->setTypeIndex(gear_->typeIndex());
        setContentProperty(QStringLiteral("typeIndex"), gear_->typeIndex());
    }
}

// The colour is part of the URL, so a new colour gives a new URL. For a mixer coloured #ff8000 the
// last part is "mixer_#ff8000"; the name leaves out alpha.
QUrl GearWindow::gearIconUrl() const
{
    return QUrl(QStringLiteral("image://geariconprovider/") + gearTypeFolderName(gearType()) + QLatin1Char('_') +
                color().name());
}

// Without content the titlebar counts as visible, whereas isFooterVisible() answers false in that
// case.
bool GearWindow::isTitlebarVisible() const
{
    return content() == nullptr || contentProperty(QStringLiteral("titlebarVisible")).toBool();
}

bool GearWindow::isFooterVisible() const
{
    return content() != nullptr && contentProperty(QStringLiteral("footerVisible")).toBool();
}

QString GearWindow::title() const
{
    return gearTypeDisplayName(gearType());
}

void GearWindow::setTitle(const QString& /*title*/) {}

void GearWindow::closeMenus()
{
    if (windowManager() != nullptr)
        windowManager()->hideContextMenus();
}

bool GearWindow::isLocked() const
{
    return windowManager() != nullptr && windowManager()->isLayoutLocked();
}

// False without a manager or a current layout, which makes handleAction() refuse gear removal and
// the hide and show titlebar actions.
bool GearWindow::isInUserLayout() const
{
    const Layout* layout = windowManager() != nullptr ? windowManager()->currentLayout() : nullptr;
    return layout != nullptr && layout->type() == 1;
}

// Expects a map whose "properties" entry is a map with a learn id under "actionString". The id is
// replaced by its action, a model of the current assignments is added, and the base class opens
// the popup. A missing or empty id ends the call with nothing shown.
void GearWindow::showCurrentAssignments(const QVariant& value)
{
    QVariantMap map = workspace::plainQmlValue(value).toMap();
    const QVariant propertiesValue = workspace::plainQmlValue(map.value(QStringLiteral("properties")));
    if (!propertiesValue.canConvert<QVariantMap>())
        return;
    QVariantMap properties = propertiesValue.toMap();
    const QVariant learnId = properties.value(QStringLiteral("actionString"));
    if (!learnId.canConvert<QString>() || learnId.toString().isEmpty())
        return;
    const QString actionString = learnIdAction(learnId.toString());
    properties.insert(QStringLiteral("actionString"), actionString);
    auto* model = new CurrentAssignmentModel();
    // Edits made in the popup come back through these signals. Qt drops the connections when
    // either end is destroyed.
    connect(model, &CurrentAssignmentModel::controlChanged, this, &GearWindow::controlChangedSlot);
    connect(model, &CurrentAssignmentModel::controlRemoved, this, &GearWindow::controlRemovedSlot);
    connect(model, &CurrentAssignmentModel::sendLight, this, &GearWindow::onSendLightSlot);
    DeviceListModelIf* devices = gear_ != nullptr ? gear_->deviceListModel() : nullptr;
    // Without a gear or device list the popup is still requested, with an empty list.
    model->setControls(devices != nullptr ? devices->assignmentsForAction(actionString)
                                          : QList<os::mapping::Control>());
    // Turns null if the model is destroyed while the popup opens, so the check afterwards can't
    // touch a deleted object.
    QPointer<CurrentAssignmentModel> guard(model);
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(model));
    // The inner map is a copy, so it must be put back or the popup would get the old properties.
    map.insert(QStringLiteral("properties"), properties);
    // The learn menu that asked closes first: a menu that closes later takes every popup above it along.
    closeMenus();
    KavelWindow::handleAction(QStringLiteral("CREATE_AND_SHOW_POPUP_FROM_FILE"), map);
    // The popup owns the model; a popup that did not open leaves it to us.
    if (guard != nullptr && guard->parent() == nullptr)
        delete guard.data();
}

// Looks the gear up at each signal, so an edit made while the popup is open goes to the gear the
// window has now, and is dropped if there is none.
void GearWindow::controlChangedSlot(os::mapping::Control control)
{
    qDebug("GearWindow::controlChangedSlot");
    if (DeviceListModelIf* devices = gear_ != nullptr ? gear_->deviceListModel() : nullptr)
        devices->setControl(control);
}

void GearWindow::controlRemovedSlot(os::mapping::Control control)
{
    qDebug("GearWindow::controlRemovedSlot");
    if (DeviceListModelIf* devices = gear_ != nullptr ? gear_->deviceListModel() : nullptr)
        devices->clearControl(control);
}

void GearWindow::onSendLightSlot(os::mapping::MidiLayeredMessage message, QString deviceName)
{
    if (DeviceListModelIf* devices = gear_ != nullptr ? gear_->deviceListModel() : nullptr)
        devices->sendMessageToDevice(deviceName, message);
}

// The learn answers of a skin button whose action is the id; any other "midi..." text is swallowed as well.
bool GearWindow::answerMidiLearn(const QString& id, const QVariant& value)
{
    // Only a real string can be a learn answer; a number or bool is left to the normal handling.
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString text = value.toString();
    if (!text.startsWith(QLatin1String("midi")))
        return false;
    if (gear_ != nullptr) {
        if (text == QLatin1String("midilearn_selected"))
            gear_->onMidiLearnButton(id);
        else if (text == QLatin1String("midilearn_canceled"))
            gear_->onMidiLearnButtonCancel(id);
        else if (text == QLatin1String("midilearn_cleared"))
            gear_->onMidiLearnButtonClear(id);
    }
    // Also true without a gear, so the answer isn't then carried out as an ordinary action.
    return true;
}

void GearWindow::handleAction(const QString& id, const QVariant& value)
{
    if (id == QLatin1String("SHOW_CURRENT_ASSIGNMENTS_POPUP")) {
        showCurrentAssignments(value);
        return;
    }
    // Must come before the ids are compared, because a learn answer carries the button's own
    // action as its id. ACTION_MAXIMIZE with "midilearn_selected" goes to the gear and must not
    // toggle the window.
    if (answerMidiLearn(id, value))
        return;

    if (id == QLatin1String("ACTION_CLOSE_CONTEXT_MENUS")) {
        closeMenus();
    } else if (id == kMaximizeAction) {
        if (!isLocked())
            toggleMaximized();
    } else if (id == QLatin1String("ACTION_REMOVE_UTILITY_WINDOW")) {
        // The manager is told first, while the child window with this id has not yet been removed
        // here.
        if (windowManager() != nullptr)
            windowManager()->closeUtilityWindow(this, value.toString());
        removeChildWindowById(value.toString());
    } else if (id == QLatin1String("ACTION_OUTPUT_CHANGE")) {
        changeOutput(value);
    } else if (id == QLatin1String("ACTION_OUTPUT_DEVICE_CHANGE")) {
        // Device changes are made in the output window itself.
    } else if (id == QLatin1String("OUTPUT_CHANGE_NOTIFICATION")) {
        // Nothing is sent to the gear here: its present routing is read back and stored.
        storeRoutingAndSave();
    } else if (id == QLatin1String("ACTION_OUTPUT")) {
        UtilityWindow* window = createUtilityWindow(id);
        closeMenus();
        if (window != nullptr) {
            // Without a gear the content receives null models, not the ones of an earlier gear.
            window->setContentProperty(
                QStringLiteral("externalOutputModel"),
                QVariant::fromValue(gear_ != nullptr ? gear_->outputExternalListModel() : nullptr));
            window->setContentProperty(
                QStringLiteral("internalOutputModel"),
                QVariant::fromValue(gear_ != nullptr ? gear_->outputInternalListModel() : nullptr));
        }
    } else if (id == QLatin1String("ACTION_CONTROL")) {
        UtilityWindow* window = createUtilityWindow(id);
        closeMenus();
        if (window != nullptr)
            window->setContentProperty(
                QStringLiteral("deviceListModel"),
                QVariant::fromValue<QObject*>(gear_ != nullptr ? gear_->deviceListModel() : nullptr));
    } else if (id == QLatin1String("ACTION_OPTIONS") || id == QLatin1String("ACTION_EFFECTS_OPTIONS") ||
               id == QLatin1String("ACTION_DECK_OPTIONS")) {
        closeMenus();
        createUtilityWindow(id);
    } else if (id == QLatin1String("ACTION_REMOVEGEAR")) {
        closeMenus();
        // Needs an unlocked layout that is also a user layout; otherwise the request ends with the
        // menus closed.
        if (!isLocked() && isInUserLayout())
            emit requestGearRemoval(gear_, true);
    } else if (id == QLatin1String("ACTION_SET_TITLEBAR_VISIBLE")) {
        closeMenus();
        // Asks only for an unlocked layout, while the hide and show actions below require a user
        // layout as well.
        if (!isLocked())
            setTitlebarVisible(value.toBool());
    } else if (id == QLatin1String("ACTION_HIDE_TITLEBAR") || id == QLatin1String("ACTION_SHOW_TITLEBAR")) {
        closeMenus();
        if (!isLocked() && isInUserLayout())
            setTitlebarVisible(id == QLatin1String("ACTION_SHOW_TITLEBAR"));
    } else if (id == QLatin1String("ACTION_CHANGE_GEAR_COLOR")) {
        changeColor(value);
    } else {
        KavelWindow::handleAction(id, value);
    }
}

// "row,column,right,channel": the cell inside the output model and a channel from 1. Anything else is refused: the
// model would otherwise be written at a cell that does not exist, or with a channel its device has not got.
void GearWindow::changeOutput(const QVariant& value)
{
    // "2,0,1,3" means row 2, column 0, the right side and channel 3. The model counts channels
    // from 0 and is asked about 2, while the gear is given 3.
    const QStringList parts = value.toString().split(QLatin1Char(','));
    int numbers[4] = {};
    bool valid = parts.size() == 4;
    // toInt() writes into the loop condition, so the first part that isn't a number ends the loop
    // and refuses the whole text.
    for (int i = 0; valid && i < 4; ++i)
        numbers[i] = parts.at(i).trimmed().toInt(&valid);
    const OutputExternalListModel* model = gear_ != nullptr ? gear_->outputExternalListModel() : nullptr;
    // With no model to ask, only the lower bounds are checked.
    if (valid)
        valid = numbers[0] >= 0 && numbers[1] >= 0 && numbers[3] >= 1 &&
                (model == nullptr || (numbers[0] < model->rowCount() && numbers[1] < model->columnCount() &&
                                      model->channelFits(numbers[0], numbers[3] - 1)));
    if (!valid || gear_ == nullptr) {
        qDebug().noquote() << "GearWindow: output change ignored:" << value.toString();
        return;
    }
    gear_->setOutputChannel(numbers[0], numbers[1], numbers[2] != 0, numbers[3]);
    // After the gear has changed, since the text stored is the gear's routing at this moment.
    storeRoutingAndSave();
    closeMenus();
}

void GearWindow::storeRoutingAndSave()
{
    // The item is updated before the save so that the saved layout holds the new routing. Without
    // a gear the item keeps its old text and the layout is saved all the same.
    if (layoutItem() != nullptr && gear_ != nullptr)
        layoutItem()->setOutput(gear_->routingText());
    if (windowManager() != nullptr)
        windowManager()->saveLayout();
}

void GearWindow::changeColor(const QVariant& value)
{
    // Takes whatever QColor can parse, such as "#ff8000" or "red"; other text is logged and
    // changes nothing.
    const QColor colour(value.toString());
    if (!colour.isValid()) {
        qDebug().noquote() << "GearWindow: colour change ignored:" << value.toString();
        return;
    }
    // Read before the new colour is set, because the manager is given both the old and the new
    // name.
    const QString oldName = color().name();
    topWindow()->setColor(colour);
    if (windowManager() != nullptr) {
        windowManager()->gearColorChanged(gearType(), oldName, colour.name());
        windowManager()->saveLayout();
    }
    emit colorChanged();
}
