#pragma once

#include "support/TempHome.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

namespace kestro::test
{

// A row of library_tracks written by hand, independent of the code under test.
struct SeedTrack
{
    QString url;
    QByteArray persistentId;
    double tempo = 0.0;
    int rating = 0;
    int playCount = 0;
    qint64 creationTime = 1700000000;
    int analysed = 0;
    int missing = 0;
    QString title;
    int id = 0; // 0: the database's choice
};

// A temporary home with the library database open in it (closed after the test); helpers for rows and files.
class LibraryFixture : public TempHomeTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] QString dataFolder() const;
    // A path inside the temporary home.
    [[nodiscard]] QString path(const QString& relative) const;
    // Inserts the row and returns its id (0 on failure).
    int seed(const SeedTrack& track);
    // The first column of the statement's first row.
    QVariant scalar(const QString& statement);
    // Rows changed through the connection so far (SQLite's total_changes()).
    int totalChanges();
    // Writes `bytes` to the file (folders made first); false on failure.
    bool writeFile(const QString& path, const QByteArray& bytes);
    // Writes a short WAV file (mono, 16 bit, 64 frames, whatever the path's extension) whose samples follow `seed`:
    // audio the decoders open, a few hundred bytes, distinct for each seed.
    bool writeWav(const QString& path, int seed);
    // Writes the track-data file of `audioPath` with one container whose first "BEAT" block holds `bpm`.
    bool writeTrackData(const QString& audioPath, float bpm);
    // Lets the event loop run deferred deletions and queued calls.
    static void flushEvents();
};

} // namespace kestro::test
