#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kestro::test
{

// Packs `files` (resource path -> content) into a binary resource file at `rccPath` with the tool the build uses.
// With `withIndex`, the package also holds its own index ":/KestroConfigResources.qrc" listing `indexEntries` (the
// resource paths themselves when empty), as the program's configuration package does. False when packing failed.
bool makeConfigPackage(const QString& rccPath, const QMap<QString, QByteArray>& files, bool withIndex = true,
                       const QStringList& indexEntries = {});

// The program's own configuration package in the build tree.
QString projectConfigPackage();

} // namespace kestro::test
