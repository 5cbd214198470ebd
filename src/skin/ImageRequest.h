#pragma once

#include <QHash>
#include <QString>

namespace sw::application
{

// An image provider's id taken apart: "<name>?<key>=<value>&<key>=<value>". The text is split at "?" (the pieces
// after a second "?" are ignored); the options at "&" and each option at "=" (empty pieces dropped). An option that
// gives exactly a key and a value sets it (a later equal key replaces the earlier value); the first one that does
// not ends the reading, and the options after it are ignored.
struct ImageRequest
{
    QString name;
    QHash<QString, QString> options;

    [[nodiscard]] static ImageRequest parse(const QString& id);
};

} // namespace sw::application
