/*
 * Turns the panel's actions into changes of the unit's effect chain or of the window's colour;
 * what handleAction does not recognise goes on to GearWindow. After a toggle or a valid move the
 * chain's names are copied to the layout item and the layout is saved. The gear is looked up again
 * on each call, because the window can outlive a unit and serve the next one. One piece of state
 * is kept here, the override colour: while it is valid, setColor does nothing.
 */
#include "mixer/EffectsWindow.h"

#include "controls/KestroOverview.h"
#include "mixer/EffectsGear.h"
#include "mixer/EffectsModel.h"
#include "workspace/LayoutItem.h"
#include "workspace/QmlValue.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"

#include <QMetaMethod>

namespace
{

// Stands in for the sources' colour when there is no effects gear, so that clearing an override
// still paints something valid.
const QColor kNoSourceColor(QStringLiteral("#272727"));

// A QML method of the content taking two QVariants; nothing when the content lacks it.
void invokeTwo(QObject* content, const char* method, const QVariant& first, const QVariant& second)
{
    if (content == nullptr)
        return;
    // QML functions with untyped parameters appear in the meta-object with QVariant ones. The
    // lookup compares normalised text, so the signature has no space after the comma. Asking first
    // avoids the warning invokeMethod prints for a method that does not exist.
    const QByteArray signature = QByteArray(method) + "(QVariant,QVariant)";
    if (content->metaObject()->indexOfMethod(signature.constData()) < 0)
        return;
    QMetaObject::invokeMethod(content, method, Q_ARG(QVariant, first), Q_ARG(QVariant, second));
}

} // namespace

EffectsWindow::EffectsWindow(WindowManager* windowManager, const QColor& colour)
    : GearWindow(windowManager, QUrl(QStringLiteral("qrc:/data/components/effects/EffectsWindow.qml")), colour)
{}

EffectsGear* EffectsWindow::effectsGear() const
{
    // Null both when no gear is attached and when the gear is of another class, so callers need
    // just one check.
    return qobject_cast<EffectsGear*>(gear());
}

// ---- colours -----------------------------------------------------------------------------------------------------

void EffectsWindow::setColor(const QColor& colour)
{
    // Checked before the base call, so a colour arriving from the sources changes neither the
    // window nor the routing overview while an override holds.
    if (override_.isValid())
        return;
    GearWindow::setColor(colour);
    if (windowManager() == nullptr || gear() == nullptr)
        return;
    if (auto* routing = qobject_cast<sw::application::KestroOverview*>(windowManager()->overview()))
        routing->updateGearColor(gear(), colour);
}

QColor EffectsWindow::sourceColor() const
{
    EffectsGear* unit = effectsGear();
    return unit != nullptr ? unit->effectsModel()->getColor() : kNoSourceColor;
}

void EffectsWindow::setOverrideColor(const QColor& color)
{
    // setColor returns early while override_ is valid, so the old override is dropped first and
    // the new one stored last. Going from red to blue: red is cleared, blue is painted, then blue
    // is stored and locks the colour. Storing blue before the setColor call would leave red on
    // screen.
    override_ = QColor();
    if (!color.isValid()) {
        // An invalid colour would paint nothing: the window goes back to its sources' colour.
        setColor(sourceColor());
        return;
    }
    setColor(color);
    override_ = color;
}

void EffectsWindow::resetColor()
{
    setOverrideColor(QColor());
}

// ---- learn display and component values --------------------------------------------------------------------------

void EffectsWindow::setMidiLearnButtonState(const QString& action, const QVariant& state)
{
    invokeTwo(content(), "setMidiLearnButtonState", action, state);
}

void EffectsWindow::setMidiLearnClearRange(int first, int last)
{
    invokeTwo(content(), "setMidiLearnClearRange", first, last);
}

void EffectsWindow::changeComponentValue(const QString& name, const QVariant& value)
{
    invokeTwo(content(), "changeComponentValue", name, value);
}

// ---- the chain in the layout -------------------------------------------------------------------------------------

QStringList EffectsWindow::subcomponents() const
{
    QStringList names;
    if (EffectsGear* unit = effectsGear()) {
        // Null entries are skipped, so the list can be shorter than the chain and its positions
        // need not match chain indices.
        for (const MixerEffect* effect : unit->effectsModel()->effects())
            if (effect != nullptr)
                names.append(effect->getName());
    }
    return names;
}

void EffectsWindow::setSubcomponents(const QStringList& names)
{
    EffectsGear* unit = effectsGear();
    if (unit == nullptr)
        return;
    // subcomponents() builds a separate list of names, so removing effects does not disturb this
    // loop.
    for (const QString& held : subcomponents())
        unit->removeEffectByName(held);
    // Each name goes last, so the chain runs in the list's order and a save gives the same list back.
    for (const QString& name : names)
        unit->addEffectByName(name, -1);
    // Stores the names as they were given, without reading them back from the chain. Unlike
    // storeChain, this does not save the layout.
    if (layoutItem() != nullptr)
        layoutItem()->setSubcomponents(names);
}

void EffectsWindow::storeChain()
{
    // The item takes the new names before the save, so that the saved layout can include them.
    if (layoutItem() != nullptr)
        layoutItem()->setSubcomponents(subcomponents());
    if (windowManager() != nullptr)
        windowManager()->saveLayout();
}

// Clears the override directly and not through resetColor, which would paint the window and update
// the overview for a unit that is being let go.
void EffectsWindow::releaseBackend()
{
    // The window waits in the cache for the next unit, which starts with its sources' colour.
    override_ = QColor();
    // A typed null pointer reaches QML as null, whereas an invalid QVariant would arrive as
    // undefined.
    const QVariant none = QVariant::fromValue<QObject*>(nullptr);
    setContentProperty(QStringLiteral("model"), none);
    setContentProperty(QStringLiteral("midiLearnModel"), none);
    // An open add-effects window lists the same chain.
    for (KavelWindow* child : childWindows()) {
        child->setContentProperty(QStringLiteral("model"), none);
        child->setContentProperty(QStringLiteral("midiLearnModel"), none);
    }
}

// ---- actions -----------------------------------------------------------------------------------------------------

void EffectsWindow::openAddEffects()
{
    UtilityWindow* window = createUtilityWindow(QStringLiteral("ACTION_ADDEFFECTS"));
    if (windowManager() != nullptr)
        windowManager()->hideContextMenus();
    EffectsGear* unit = effectsGear();
    if (window == nullptr || unit == nullptr)
        return;
    // These are the two properties releaseBackend later sets to null on the child windows; a
    // further model handed over here has to be released there too.
    window->setContentProperty(QStringLiteral("model"), QVariant::fromValue(unit->effectsModel()));
    window->setContentProperty(QStringLiteral("midiLearnModel"), QVariant::fromValue(unit->learnModel()));
}

// [from, to] from a card's move buttons: both inside the chain, or nothing moves.
void EffectsWindow::moveEffect(const QVariant& value)
{
    EffectsGear* unit = effectsGear();
    // toList() yields an empty list for a value that is no list, and the size check below then
    // turns it away.
    const QVariantList places = workspace::plainQmlValue(value).toList();
    if (unit == nullptr || places.size() != 2)
        return;
    bool fromOk = false;
    bool toOk = false;
    const int from = places.at(0).toInt(&fromOk);
    const int to = places.at(1).toInt(&toOk);
    const auto length = unit->effectsModel()->effects().size();
    // In a chain of three, [0, 2] passes, while [0, 3] and [1, 1] stop here, before anything is
    // moved or saved.
    if (!fromOk || !toOk || from < 0 || to < 0 || from >= length || to >= length || from == to)
        return;
    unit->effectsModel()->moveEffect(from, to);
    storeChain();
}

QString EffectsWindow::learnIdAction(const QString& learnId) const
{
    return EffectsGear::learnActionName(learnId);
}

void EffectsWindow::handleAction(const QString& id, const QVariant& value)
{
    // Learn clicks go to the base window, whatever the button.
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("midi"))) {
        GearWindow::handleAction(id, value);
        return;
    }
    EffectsGear* unit = effectsGear();
    // Matches any id containing this text, because the whole id, effect part included, is what
    // toggleEffectByName receives. The test precedes the exact comparisons, so a new action id
    // containing "ACTION_TOGGLE" would end up here. Without a unit the action is dropped and not
    // passed to the base window.
    if (id.contains(QLatin1String("ACTION_TOGGLE"))) {
        if (unit != nullptr) {
            unit->toggleEffectByName(id);
            storeChain();
        }
    } else if (id == QLatin1String("ACTION_MOVE_EFFECT")) {
        moveEffect(value);
    } else if (id == QLatin1String("ACTION_ADDEFFECTS")) {
        openAddEffects();
    } else if (id == QLatin1String("ACTION_CLEAR_COLOR")) {
        resetColor();
    } else if (id == QLatin1String("ACTION_SET_OVERRIDE_COLOR")) {
        // The colour may come as a QColor or as text such as "#ff0000". Text that names no colour
        // gives an invalid QColor, which setOverrideColor treats as a request to clear the
        // override.
        const QColor colour = value.typeId() == QMetaType::QColor ? value.value<QColor>() : QColor(value.toString());
        setOverrideColor(colour);
    } else {
        GearWindow::handleAction(id, value);
    }
}
