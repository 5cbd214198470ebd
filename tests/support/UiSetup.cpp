/*
 * Registers the compiled Qt resource packages and prepares QML engines and command-line tools, so
 * that the UI's components load outside the application. startUiTool checks its arguments before
 * it registers the resources, while setUpApplicationEngine registers none and leaves that to its
 * caller. The registration flag and the Theme instance are shared by the whole process.
 */
#include "support/UiSetup.h"

#include "skin/IconImageProvider.h"
#include "skin/Theme.h"
#include "skin/ThemeImageProvider.h"
#include "controls/ControlsQmlTypes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QResource>
#include <QSize>

#include <cstdio>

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
    // Looked up before registering, because registerResource reports a missing and an unreadable
    // file with the same false; only the missing one calls for building the target.
    if (!QFileInfo::exists(file)) {
        *error = file + QStringLiteral(" is missing: build the target kestro_resources");
        return false;
    }
    if (!QResource::registerResource(file)) {
        *error = file + QStringLiteral(" is not a readable resource file");
        return false;
    }
    // The configuration package too, as the program mounts it at start: the logos live there.
    const QString config = QStringLiteral(KESTRO_CONFIG_RCC);
    if (!QResource::registerResource(config)) {
        *error = config + QStringLiteral(" is missing or not a readable resource file");
        return false;
    }
    // Set only once both packages are in, so a failed call is not remembered as a success.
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
    // A binding that names an unset context property raises a ReferenceError; a null one can be
    // tested for. "theme" is null here too and gets its object just below.
    for (const QString& name : applicationContextProperties())
        context->setContextProperty(name, QVariant::fromValue<QObject*>(nullptr));
    context->setContextProperty(QStringLiteral("theme"), theme);
    // The engine takes ownership of its image providers, so nothing here deletes them.
    engine.addImageProvider(QStringLiteral("theme"), new sw::application::ThemeImageProvider());
    engine.addImageProvider(QStringLiteral("icons"), new sw::application::IconImageProvider());
}

int startUiTool(const char* tool, QSize* size, QString* page)
{
    const QStringList args = QCoreApplication::arguments();
    bool pageGiven = false;
    for (int i = 1; i < args.size(); ++i) {
        // Each side takes two to five digits without a leading zero, 10 to 99999: "1366x768" gives
        // 1366 and 768, "9x9" and "0800x600" do not match.
        static const QRegularExpression sizePattern(QStringLiteral("^([1-9][0-9]{1,4})x([1-9][0-9]{1,4})$"));
        // value() gives an empty string past the end, so a trailing "--size" finds no match and
        // ends in the usage message.
        const QRegularExpressionMatch match = sizePattern.match(args.value(i + 1));
        if (args.at(i) == QLatin1String("--size") && match.hasMatch()) {
            *size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
            // Steps over the size, which would otherwise be read as the page in the next round.
            ++i;
        } else if (page != nullptr && !pageGiven && !args.at(i).startsWith(QLatin1Char('-'))) {
            *page = args.at(i);
            pageGiven = true;
        } else {
            std::fprintf(stderr, "usage: %s [--size WxH]%s\n", tool, page != nullptr ? " [PAGE]" : "");
            return 2;
        }
    }
    QString error;
    if (!registerUiResources(&error)) {
        std::fprintf(stderr, "%s: %s\n", tool, qPrintable(error));
        return 1;
    }
    sw::controls::registerControlsQmlTypes();
    return 0;
}

} // namespace kestro::test
