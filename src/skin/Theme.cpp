#include "skin/Theme.h"
#include "os/file/Settings.h"


QString Theme::appLogoIcon() const
{
    const QString path = os::file::Settings()
                             .value(QStringLiteral("appconfiguration/logo_topbar"),
                                    QStringLiteral(":/data/config/images/logo_topbar.png"))
                             .toString();
    // QML resolves ":/..." as a relative file name; the resource scheme needs the "qrc" in front.
    if (path.startsWith(QLatin1String(":/")))
        return QLatin1String("qrc") + path;
    return path;
}
