/*
 * Stands between the mixer's QML panel, the window manager and the mixer gear: layout signals,
 * colour changes, stored section names and panel actions arrive here and are passed on to the
 * gear. The gear is looked up anew for each call through mixerGear(), so the window also works
 * before a gear is set, when most calls do nothing. Actions it does not know go on to GearWindow.
 */
#include "mixer/MixerWindow.h"

#include "controls/KestroOverview.h"
#include "mixer/MixerGear.h"
#include "workspace/LayoutItem.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"

#include <QtDebug>

MixerWindow::MixerWindow(WindowManager* windowManager, const QColor& colour)
    : GearWindow(windowManager, QUrl(QStringLiteral("qrc:/data/components/mixer/Mixer.qml")), colour)
{
    // Without a manager there are no layout signals to follow, and the window is used on its own.
    if (windowManager == nullptr)
        return;
    if (!connect(windowManager, &WindowManager::layoutSwitched, this, &MixerWindow::layoutSwitchedSlot))
        qDebug() << "Unable to connect to WindowManager::layoutSwitched in MixerWindow!";
    if (!connect(windowManager, &WindowManager::layoutAboutToChange, this, &MixerWindow::layoutAboutToChangeSlot))
        qDebug() << "Unable to connect to WindowManager::layoutAboutToChange in MixerWindow!";
}

MixerGear* MixerWindow::mixerGear() const
{
    // Gives null both when there is no gear and when the gear is of another kind, so callers need
    // a single test.
    return qobject_cast<MixerGear*>(gear());
}

void MixerWindow::setColor(const QColor& colour)
{
    GearWindow::setColor(colour);
    if (windowManager() == nullptr || gear() == nullptr)
        return;
    // The colour also goes to the routing overview. The cast gives null if the manager's overview
    // is missing or of another type, and the step is then skipped.
    if (auto* routing = qobject_cast<sw::application::KestroOverview*>(windowManager()->overview()))
        routing->updateGearColor(gear(), colour);
}

QStringList MixerWindow::subcomponents() const
{
    MixerGear* mixer = mixerGear();
    return mixer != nullptr ? mixer->subcomponents() : QStringList();
}

// Replaces the shown sections as a whole: the present ones are disabled first, then the named ones
// are added in list order. Without a mixer the layout item is left alone too.
void MixerWindow::setSubcomponents(const QStringList& subcomponents)
{
    MixerGear* mixer = mixerGear();
    if (mixer == nullptr)
        return;
    for (MixerEffect* effect : mixer->effects())
        mixer->disableEffect(effect);
    for (const QString& name : subcomponents)
        mixer->addEffectByName(name);
    // Stores the list as it was given, not as read back from the mixer.
    if (layoutItem() != nullptr)
        layoutItem()->setSubcomponents(subcomponents);
}

void MixerWindow::releaseBackend()
{
    // Puts a null object in the panel's "model" property, so that QML bindings no longer hold the
    // old one.
    setContentProperty(QStringLiteral("model"), QVariant::fromValue<QObject*>(nullptr));
}

void MixerWindow::layoutSwitchedSlot()
{
    if (MixerGear* mixer = mixerGear())
        mixer->layoutSwitched();
}

void MixerWindow::layoutAboutToChangeSlot(Layout* /*newLayout*/)
{
    if (MixerGear* mixer = mixerGear())
        mixer->layoutAboutToChange();
}

QString MixerWindow::learnIdAction(const QString& learnId) const
{
    // Uses a static table, so it answers without a gear as well.
    return MixerGear::midiLearnActionTable(learnId);
}

// The order of the tests matters: MIDI texts first, then section toggles, then the exact action
// names, and the base class last.
void MixerWindow::handleAction(const QString& id, const QVariant& value)
{
    MixerGear* mixer = mixerGear();
    if (gear() == nullptr)
        return;
    // A text starting with "midi" is not a setting. Taken before the other branches, it can't
    // toggle a section or be read by toFloat() as a curve of 0.
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("midi"))) {
        GearWindow::handleAction(id, value);
        return;
    }
    // Matches any id containing the text and hands the whole id to the mixer. The layout is saved
    // after the toggle, so that it includes the new state.
    if (mixer != nullptr && id.contains(QLatin1String("ACTION_TOGGLE"))) {
        mixer->toggleEffectByName(id);
        if (windowManager() != nullptr)
            windowManager()->saveLayout();
        return;
    }
    if (mixer != nullptr && id == QLatin1String("ACTION_CROSSOVER_CURVE")) {
        mixer->setCrossoverCurve(value.toFloat());
    } else if (mixer != nullptr && id == QLatin1String("ACTION_MIXER_OPTIONS")) {
        if (windowManager() != nullptr)
            windowManager()->hideContextMenus();
        // The new window starts from the mixer's present settings; if none could be made, nothing
        // is set.
        if (UtilityWindow* options = createUtilityWindow(id)) {
            options->setContentProperty(QStringLiteral("curveValue"), mixer->crossoverCurve());
            options->setContentProperty(QStringLiteral("crossMidiReverse"), mixer->isCrossMidiReverse());
        }
    } else if (mixer != nullptr && id == QLatin1String("ACTION_CROSS_MIDI_REVERSE")) {
        mixer->setCrossMidiReverse(value.toBool());
    } else {
        // Also reached by the mixer's own actions when the gear is not a MixerGear.
        GearWindow::handleAction(id, value);
    }
}
