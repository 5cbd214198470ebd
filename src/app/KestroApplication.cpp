#include "app/KestroApplication.h"

#include "os/file/LogFile.h"
#include "os/mapping/LightAnimationPlayer.h"
#include "prisk/fx/FxFactoryRegistry.h"

#include <QSettings>

KestroApplication::KestroApplication(int& argc, char** argv, bool clearSettings)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Quintar"));
    setOrganizationDomain(QStringLiteral("quintar.org"));
    setApplicationName(QStringLiteral("Kestro"));
    QSettings settings;
    if (clearSettings) {
        log_message("", "Clearing all settings!");
        settings.clear();
    }
}

KestroApplication::~KestroApplication()
{
    // The gear factory and the library come with the workspace and the library; until then there is nothing to
    // delete but the engine effects' factories.
    FxFactoryRegistry::instance()->removeStandardFactories();
}

KestroApplication* KestroApplication::running()
{
    return qobject_cast<KestroApplication*>(QCoreApplication::instance());
}

Library* KestroApplication::library()
{
    KestroApplication* app = running();
    return app != nullptr ? app->library_ : nullptr;
}

MainWindow* KestroApplication::mainWindow()
{
    KestroApplication* app = running();
    return app != nullptr ? app->mainWindow_ : nullptr;
}

GearFactory* KestroApplication::gearFactory()
{
    KestroApplication* app = running();
    return app != nullptr ? app->gearFactory_ : nullptr;
}

WindowManager* KestroApplication::windowManager()
{
    return nullptr; // the main window's, once there is one
}

QQmlEngine* KestroApplication::engine()
{
    return nullptr; // the main window's view's, once there is one
}

QVariant KestroApplication::settingsValue(const QString& key) const
{
    QSettings settings;
    return settings.contains(key) ? settings.value(key) : QVariant();
}

QVariant KestroApplication::settingsContains(const QString& key) const
{
    return QVariant(QSettings().contains(key));
}

void KestroApplication::prepareForShutdown()
{
    // Controller lights first: no light is sent to a controller while the rest goes down. A player that was never
    // made is not made now.
    if (os::mapping::LightAnimationPlayer* lights = os::mapping::LightAnimationPlayer::existingInstance())
        lights->stop();
    if (mainWindow_ == nullptr)
        return; // never started
}
