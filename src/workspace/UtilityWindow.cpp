/*
 * Routes the actions of a utility window's content. An id that is not a settings action goes to
 * the base class; a settings action goes to the owner's handleAction, or, without an owner, the
 * window manager carries out the two it can handle.
 */
#include "workspace/UtilityWindow.h"

#include "workspace/WindowManager.h"

#include <QSet>

namespace
{

const QString kRemoveAction = QStringLiteral("ACTION_REMOVE_UTILITY_WINDOW");
const QString kCloseMenusAction = QStringLiteral("ACTION_CLOSE_CONTEXT_MENUS");

} // namespace

// A null owner is accepted and gives a window without manager and in a fully transparent colour.
UtilityWindow::UtilityWindow(const QUrl& url, KavelWindow* owner)
    : KavelWindow(url, owner != nullptr ? owner->windowManager() : nullptr,
                  owner != nullptr ? owner->color() : QColor(0, 0, 0, 0), owner)
{}

UtilityWindow::UtilityWindow(const QUrl& url, WindowManager* windowManager)
    : KavelWindow(url, windowManager, QColor(QStringLiteral("#555555")), nullptr)
{}

// Deliberately empty, so a maximise request changes nothing here.
void UtilityWindow::setMaximized(bool /*maximised*/) {}

void UtilityWindow::changeComponentValue(const QString& /*name*/, const QVariant& /*value*/) {}

bool UtilityWindow::isForwardedAction(const QString& id)
{
    static const QSet<QString> forwarded = {
        kRemoveAction,
        QStringLiteral("ACTION_JOG_MODE_CHANGE"),
        QStringLiteral("ACTION_OUTPUT_CHANGE"),
        QStringLiteral("ACTION_HOT_CUE_MODE_CHANGE"),
        QStringLiteral("ACTION_CHANGE_GEAR_COLOR"),
        QStringLiteral("ACTION_CROSSOVER_CURVE"),
        QStringLiteral("OUTPUT_CHANGE_NOTIFICATION"),
        QStringLiteral("ACTION_SET_OVERRIDE_COLOR"),
        QStringLiteral("ACTION_CLEAR_COLOR"),
        QStringLiteral("ACTION_SCRATCH_SENSITIVITY_CHANGED"),
        QStringLiteral("ACTION_SCRATCH_SPIN_CHANGED"),
        QStringLiteral("ACTION_SCRATCH_START_TIME_CHANGED"),
        QStringLiteral("ACTION_PITCH_BEND_SENSITIVITY_CHANGED"),
        QStringLiteral("ACTION_SET_LOOP_ROLL"),
        QStringLiteral("ACTION_SET_OVERVIEW_WAVEFORM_MODE"),
        QStringLiteral("ACTION_SET_TIMELINE_WAVEFORM_MODE"),
        QStringLiteral("ACTION_SET_WAVEFORM_SATURATION"),
        kCloseMenusAction,
        QStringLiteral("ACTION_CROSS_MIDI_REVERSE"),
    };
    // Toggle ids match by prefix, so a new "ACTION_TOGGLE_" id reaches the owner without an entry
    // in the set.
    return forwarded.contains(id) || id.startsWith(QStringLiteral("ACTION_TOGGLE_"));
}

void UtilityWindow::handleAction(const QString& id, const QVariant& value)
{
    if (!isForwardedAction(id)) {
        KavelWindow::handleAction(id, value);
        return;
    }
    if (ownerWindow() != nullptr) {
        ownerWindow()->handleAction(id, value);
        return;
    }
    // Without an owner there is no gear to pass the settings to.
    if (windowManager() == nullptr)
        return;
    // The value is the window's objectId, not its windowId. The manager defers the deletion, so
    // this object still exists when the call returns.
    if (id == kRemoveAction)
        windowManager()->removeUtilityWindow(value.toString());
    else if (id == kCloseMenusAction)
        windowManager()->hideContextMenus();
}
