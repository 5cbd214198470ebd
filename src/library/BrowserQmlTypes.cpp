/*
 * Connects the browser's classes to QML, the gear factory and the window cache. The makers are
 * stored as functions that build a gear or window when called.
 */
#include "library/BrowserQmlTypes.h"

#include "library/BrowserGear.h"
#include "library/BrowserWindow.h"
#include "library/PreviewPlayerBackend.h"
#include "library/PreviewWaveformImageProvider.h"
#include "workspace/GearFactory.h"
#include "workspace/WindowCache.h"

#include <QMetaType>
#include <QQmlEngine>
#include <QtQml/qqml.h>

void registerBrowserQmlTypes()
{
    // BrowserGear's queued signal queuedActionChanged carries this type between threads, and Qt
    // can queue only argument types it knows as metatypes.
    qRegisterMetaType<os::mapping::Actions>("os::mapping::Actions");
    qmlRegisterUncreatableType<BrowserGear>("IXO", 1, 0, "BrowserGear",
                                            QStringLiteral("BrowserGear cannot be created from QML"));
    qmlRegisterType<sw::application::PreviewPlayerBackend>("IXO", 1, 0, "PreviewPlayerBackend");
}

void installBrowserMakers(GearFactory& factory)
{
    factory.setGearMaker(GEARTYPE_BROWSER, [](int typeIndex, GearFactory* gearFactory, QQmlContext* rootContext) {
        return new BrowserGear(typeIndex, gearFactory, rootContext);
    });
}

void installBrowserMakers(GearFactory& factory, WindowCache& windows)
{
    // Installs the gear maker as well, so a caller with a window cache needs this overload alone.
    installBrowserMakers(factory);
    windows.setWindowMaker(GEARTYPE_BROWSER, [](WindowManager* windowManager, const QColor& colour) {
        return new BrowserWindow(windowManager, colour);
    });
}

void addBrowserImageProviders(QQmlEngine& engine, GearFactory& factory)
{
    engine.addImageProvider(QStringLiteral("previewwaveform"), new PreviewWaveformImageProvider(&factory));
}
