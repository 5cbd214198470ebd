#pragma once

#include <QString>
#include <QVariant>

namespace sw::application
{
class LibraryTableBrowser;
}

// The browser window as its gear sees it (BrowserWindow implements it; tests put a recorder in its place). GUI
// thread only.
class BrowserWindowIf
{
  public:
    virtual ~BrowserWindowIf() = default;
    // The content's QML method with the value as its one argument (none when the value is invalid).
    virtual void invokeContentMethod(const QString& method, const QVariant& value) = 0;
    // A property of the content ("previewVolume", "previewPosition", "previewPlaybackOn").
    virtual void setContentValue(const QString& name, const QVariant& value) = 0;
    // The play position the preview shows, 0 .. 1 (the window drops changes of 0.002 or less).
    virtual void setPreviewPosition(double relativePosition) = 0;
    // The content's track table ("trackItemsView"); null without one.
    [[nodiscard]] virtual sw::application::LibraryTableBrowser* trackTable() const = 0;
    // The learn state ("set", "clear") the window shows on the button of an action.
    virtual void setMidiLearnButtonState(const QString& action, const QVariant& state) = 0;
    // Raises the window and maximises it, or restores it when it is maximised.
    virtual void bringToFrontAndToggleMaximized() = 0;
};
