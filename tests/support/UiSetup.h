#pragma once

#include <QString>
#include <QStringList>

class QQmlEngine;

namespace kestro::test
{

// The UI resource file of this build tree (<build>/data/KestroResources.rcc).
[[nodiscard]] QString uiResourceFile();

// Registers the UI resource file once per process. False, with the reason in `error`, when it is missing or
// unreadable (the data target was not built).
[[nodiscard]] bool registerUiResources(QString* error);

// The context properties the application's start routine and main window publish, in the order they are set.
[[nodiscard]] const QStringList& applicationContextProperties();

// Prepares an engine as the application does for its components: the theme (name "default") as "theme", every
// other application context property as null (a test or tool that has the object sets it afterwards), and the
// image providers "theme" and "icons". GUI thread.
void setUpApplicationEngine(QQmlEngine& engine);

} // namespace kestro::test
