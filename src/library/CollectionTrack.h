#pragma once

#include "engine/fx/FxParameterData.h"

#include <QByteArray>
#include <QtGlobal>

// One clip row of collections_tracks: a track of a collection, or a clip of a saved deck timeline with its placement
// and effect automation. A plain record, owned by whoever asked for the rows.
//
// The automation is stored in fx_parameter_data in the toolkit's data-stream form at version 12 (big-endian, floats
// as doubles), written by hand so that it stays byte for byte what stored timelines hold: the effect count (32 bits),
// then per effect from the greatest name down the name (string) and its parameter map (count, then per parameter
// from the greatest name down the name and its point list), each point list a count and one byte array per point
// holding the 56-byte point record (the eight CurvePoint fields in order, floats as doubles). No header, no version.
struct CollectionTrack
{
    CollectionTrack(const QByteArray& trackId, int collectionId, qint64 position, qint64 duration, qint64 startCut,
                    qint64 endCut, double stretch, qint64 leftLoopLength, qint64 rightLoopLength, int timelineTrack,
                    const FxParameterData& fxParameterData);

    [[nodiscard]] FxParameterData fxParameterData() const { return fxParameterData_; }

    // The blob of `data`.
    [[nodiscard]] static QByteArray serializeFxParameterData(const FxParameterData& data);
    // The map of a blob. An empty, cut-short or damaged blob gives an empty map; a point record shorter than 56 bytes
    // reads 0 for the fields it does not cover.
    [[nodiscard]] static FxParameterData deserializeFxParameterData(const QByteArray& blob);

    QByteArray trackId;
    int collectionId;
    int timelineTrack;
    qint64 position;
    qint64 duration;
    qint64 startCut;
    qint64 endCut;
    double stretch;
    qint64 leftLoopLength;
    qint64 rightLoopLength;

  private:
    FxParameterData fxParameterData_;
};
