#pragma once

#include <QHash>
#include <QQuickImageProvider>
#include <QString>

namespace sw::application
{

// The image provider "theme": answers "image://theme/<id>" with the theme image of that id, and
// "image://theme/<id>?colorize=<colour>" with that image tinted by the colour (IxoColor's colourising). Ids are
// compared exactly; the paths are fixed to the default theme's folder. The image file is loaded at every request;
// nothing is cached.
//
// Created by the start routine and owned by the QML engine. Requests arrive on the GUI thread, or on the image
// loader's thread for an asynchronous Image; the table is constant after construction, so both are safe.
class ThemeImageProvider : public QQuickImageProvider
{
  public:
    // Builds the id table; the two logo paths are read from the settings "appconfiguration/logo_aboutwindow" and
    // "appconfiguration/logo_topbar" now, once.
    ThemeImageProvider();

    // A null image for an empty or unknown id, a missing or unreadable file, or options without "colorize".
    // Writes the image's size to `size` (when given); the requested size is not used.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The resource path of an id, empty for an unknown id.
    [[nodiscard]] QString pathOf(const QString& id) const { return paths_.value(id); }
    // Every id of the table.
    [[nodiscard]] QStringList ids() const { return paths_.keys(); }

  private:
    QHash<QString, QString> paths_;
};

} // namespace sw::application
