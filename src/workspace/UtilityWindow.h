#pragma once

#include "workspace/KavelWindow.h"

#include <QString>

// The window of an option or tool window (audio output routing, controller choice, gear options, effect choice)
// opened from a gear window, and of the main window's own utility windows (no owner). It passes the settings actions
// of its content to the window that owns it; QML sees it as a KavelWindow.
//
// Closing: the content sends "ACTION_REMOVE_UTILITY_WINDOW" with its "windowId" (the window's objectId). Without an
// owner the window manager closes the window; with one the owner decides.
//
// GUI thread only.
class UtilityWindow : public KavelWindow
{
  public:
    // A window of `owner`, in the owner's colour, on the owner's window manager; the owner lists it as a child.
    UtilityWindow(const QUrl& url, KavelWindow* owner);
    // A main-window utility window without owner, in "#555555".
    UtilityWindow(const QUrl& url, WindowManager* windowManager);

    // The action id that opened the window ("ACTION_OUTPUT", ...); an owner's open utility window is found by it.
    [[nodiscard]] const QString& windowId() const { return windowId_; }
    void setWindowId(const QString& id) { windowId_ = id; }

    // Never maximised.
    void setMaximized(bool maximised) override;
    void changeComponentValue(const QString& name, const QVariant& value) override;
    // The settings actions (and every "ACTION_TOGGLE_..." id) go to the owner at once; a window without owner closes
    // itself on "ACTION_REMOVE_UTILITY_WINDOW", closes the context menus on "ACTION_CLOSE_CONTEXT_MENUS" and ignores
    // the other settings actions. Everything else is the base's.
    void handleAction(const QString& id, const QVariant& value) override;

    // Whether `id` is a settings action that goes to the owner.
    [[nodiscard]] static bool isForwardedAction(const QString& id);

  private:
    QString windowId_;
};
