#pragma once

#include <QString>
#include <QStringList>

class QQmlEngine;
class QSize;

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

// The start of a UI tool (a program a person or a screenshot looks at): reads its command line "[--size WxH]" into
// `size` (kept when absent) and, when `page` is given, one optional argument "PAGE" into it (kept when absent);
// registers the UI resources and the IXO control types. 0 to go on, else the exit code (usage or error printed,
// prefixed with `tool`). After the QApplication exists.
[[nodiscard]] int startUiTool(const char* tool, QSize* size, QString* page = nullptr);

} // namespace kestro::test
