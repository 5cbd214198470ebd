#pragma once

#include <QString>

class QQuickItem;

namespace sw::application
{

// The QML view of a browser item: the component at `url`, made in the item's own engine and context with its
// "browser" property set to the item before completion, filling the item and holding the focus. Null (with a
// warning naming `what`) when the item is not in an engine or the component fails.
QQuickItem* createBrowserView(QQuickItem* host, const QString& url, const char* what);

// Asks the window manager of the item's context ("windowManager") for the modal dialog at `url` with `message`;
// false (with a warning) when there is none.
bool showBrowserDialog(const QQuickItem* host, const QString& url, const QString& message);

} // namespace sw::application
