#pragma once

// The generated library of the library benchmarks: track i's path (100 artists' folders of 10 albums) and its
// persistent id.

#include <QByteArray>
#include <QString>
#include <QUuid>

namespace kestro::bench
{

inline QString libraryTrackPath(int i)
{
    return QStringLiteral("/home/dj/Music/Artist %1/Album %2/%3 - Track title number %4.mp3")
        .arg(i / 100)
        .arg(i / 10)
        .arg(i % 10 + 1)
        .arg(i);
}

inline QByteArray libraryTrackId(int i)
{
    return QUuid::fromString(QStringLiteral("{00000000-0000-4000-8000-%1}").arg(i, 12, 10, QLatin1Char('0')))
        .toByteArray();
}

} // namespace kestro::bench
