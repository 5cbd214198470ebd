#include "support/UiSetup.h"

#include "app/IconImageProvider.h"
#include "app/Theme.h"
#include "app/ThemeImageProvider.h"

#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QResource>

namespace kestro::test
{

QString uiResourceFile()
{
    return QStringLiteral(KESTRO_RESOURCES_RCC);
}

bool registerUiResources(QString* error)
{
    static bool registered = false;
    if (registered)
        return true;
    const QString file = uiResourceFile();
    if (!QFileInfo::exists(file)) {
        *error = file + QStringLiteral(" is missing: build the target kestro_resources");
        return false;
    }
    if (!QResource::registerResource(file)) {
        *error = file + QStringLiteral(" is not a readable resource file");
        return false;
    }
    registered = true;
    return true;
}

const QStringList& applicationContextProperties()
{
    static const QStringList names = {
        QStringLiteral("theme"),
        QStringLiteral("library"),
        QStringLiteral("gearModel"),
        QStringLiteral("kestroApplication"),
        QStringLiteral("midiActivityModel"),
        QStringLiteral("layoutModel"),
        QStringLiteral("ixoLayoutModel"),
        QStringLiteral("windowManager"),
        QStringLiteral("playerColors"),
        QStringLiteral("applicationVersion"),
        QStringLiteral("mainWindow"),
    };
    return names;
}

void setUpApplicationEngine(QQmlEngine& engine)
{
    Theme* theme = Theme::instance();
    theme->setName(QStringLiteral("default"));
    theme->setBaseUrl(QStringLiteral("qrc:/data/themes/default/"));
    QQmlContext* context = engine.rootContext();
    for (const QString& name : applicationContextProperties())
        context->setContextProperty(name, QVariant::fromValue<QObject*>(nullptr));
    context->setContextProperty(QStringLiteral("theme"), theme);
    engine.addImageProvider(QStringLiteral("theme"), new sw::application::ThemeImageProvider());
    engine.addImageProvider(QStringLiteral("icons"), new sw::application::IconImageProvider());
}

} // namespace kestro::test
