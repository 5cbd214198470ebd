/*
 * Holds one clip row and turns its effect automation into a blob and back. Writing nests effects,
 * parameters and points, with a count ahead of each level's entries. Reading mirrors that nesting
 * through readParameters and readPointRecord, and a count, name or point array that cannot be read
 * makes the whole result empty instead of partial. Both directions share one record layout, so a
 * field changed in pointRecord must change in readPointRecord too.
 */
#include "library/CollectionTrack.h"

#include "library/BigEndianStream.h"

namespace
{

// Six 8-byte fields and two 4-byte ones: 48 + 8 = 56.
constexpr qsizetype kPointRecordBytes = 56;
// The smallest stored entries: an empty name and a count; an empty byte array.
constexpr qsizetype kMinEntryBytes = 8;
constexpr qsizetype kMinPointItemBytes = 4;

QByteArray pointRecord(const CurvePoint& point)
{
    QByteArray record;
    record.reserve(kPointRecordBytes);
    BigEndianWriter out(record);
    out.f64(point.value);
    out.i64(point.position);
    out.i32(point.inType);
    out.f64(point.inValue);
    out.i64(point.inPosition);
    out.i32(point.outType);
    out.f64(point.outValue);
    out.i64(point.outPosition);
    return record;
}

// Fields past the end of a short record stay 0.
CurvePoint readPointRecord(const QByteArray& record)
{
    // Each read is checked before its field is set, since the locals are reused and may still hold
    // an earlier field. A 20-byte record fills value, position and inType (8 + 8 + 4).
    BigEndianReader in(record);
    CurvePoint point;
    double value = 0.0;
    if (in.f64(value))
        point.value = static_cast<float>(value);
    qint64 wide = 0;
    qint32 narrow = 0;
    if (in.i64(wide))
        point.position = wide;
    if (in.i32(narrow))
        point.inType = narrow;
    if (in.f64(value))
        point.inValue = static_cast<float>(value);
    if (in.i64(wide))
        point.inPosition = wide;
    if (in.i32(narrow))
        point.outType = narrow;
    if (in.f64(value))
        point.outValue = static_cast<float>(value);
    if (in.i64(wide))
        point.outPosition = wide;
    return point;
}

// Refuses a count the remaining bytes cannot hold, before a caller reserves memory or loops on it.
// With 20 bytes left and at least 8 per entry, 20 / 8 gives 2, so a count of 3 fails.
bool readCount(BigEndianReader& in, quint32& count, qsizetype minEntryBytes)
{
    return in.u32(count) && static_cast<qsizetype>(count) <= in.left() / minEntryBytes;
}

bool readParameters(BigEndianReader& in, QMap<QString, QList<CurvePoint>>& parameters)
{
    quint32 count = 0;
    if (!readCount(in, count, kMinEntryBytes))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        quint32 points = 0;
        if (!in.text(name) || !readCount(in, points, kMinPointItemBytes))
            return false;
        QList<CurvePoint> curve;
        curve.reserve(points);
        for (quint32 p = 0; p < points; ++p) {
            QByteArray record;
            if (!in.bytes(record))
                return false;
            curve.append(readPointRecord(record));
        }
        // The map sorts by name itself, so the stored order does not matter here; a repeated name
        // keeps the last curve.
        parameters.insert(name, curve);
    }
    return true;
}

} // namespace

// Position, duration and the two cuts are neighbouring qint64 parameters, so swapped arguments
// still compile.
CollectionTrack::CollectionTrack(const QByteArray& trackId, int collectionId, qint64 position, qint64 duration,
                                 qint64 startCut, qint64 endCut, double stretch, qint64 leftLoopLength,
                                 qint64 rightLoopLength, int timelineTrack, const FxParameterData& fxParameterData)
    : trackId(trackId)
    , collectionId(collectionId)
    , timelineTrack(timelineTrack)
    , position(position)
    , duration(duration)
    , startCut(startCut)
    , endCut(endCut)
    , stretch(stretch)
    , leftLoopLength(leftLoopLength)
    , rightLoopLength(rightLoopLength)
    , fxParameterData_(fxParameterData)
{}

QByteArray CollectionTrack::serializeFxParameterData(const FxParameterData& data)
{
    QByteArray blob;
    BigEndianWriter out(blob);
    out.u32(static_cast<quint32>(data.size()));
    // Greatest name first, as the map stream always wrote them.
    for (auto effect = data.constEnd(); effect != data.constBegin();) {
        // The end iterator points past the last entry, so it steps back before it is read; an
        // empty map skips the loop and leaves just the count 0.
        --effect;
        out.text(effect.key(), false);
        out.u32(static_cast<quint32>(effect.value().size()));
        for (auto parameter = effect.value().constEnd(); parameter != effect.value().constBegin();) {
            --parameter;
            out.text(parameter.key(), false);
            out.u32(static_cast<quint32>(parameter.value().size()));
            for (const CurvePoint& point : parameter.value())
                out.bytes(pointRecord(point));
        }
    }
    return blob;
}

FxParameterData CollectionTrack::deserializeFxParameterData(const QByteArray& blob)
{
    BigEndianReader in(blob);
    FxParameterData data;
    quint32 count = 0;
    if (!readCount(in, count, kMinEntryBytes))
        return {};
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        QMap<QString, QList<CurvePoint>> parameters;
        if (!in.text(name) || !readParameters(in, parameters))
            return {};
        data.insert(name, parameters);
    }
    return data;
}
