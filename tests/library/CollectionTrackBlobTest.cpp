/*
 * Pins down the binary form in which CollectionTrack stores effect parameter curves, a map from
 * effect name to parameter name to a list of CurvePoint. One group of tests compares exact bytes
 * and name order, so a change of format cannot pass unnoticed, and another sends maps through
 * serializing and deserializing and expects equality. The rest feed damaged input: a truncated
 * blob or an absurd count must give an empty map, while a short point record is filled up with
 * zeros.
 */
#include "library/CollectionTrack.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{

// Derives the remaining fields from the two arguments so that mixed-up fields break equality:
// point(0.5f, 1) has in-value 0.25, in-position 11, out-value -0.5 and out-position -9.
CurvePoint point(float value, qint64 position)
{
    return CurvePoint{value, position, 1, value / 2, position + 10, 0, -value, position - 10};
}

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

TEST(CollectionTrackBlob, EmptyMapIsFourZeroBytes)
{
    // The four bytes are the number of effects, here zero.
    EXPECT_EQ(CollectionTrack::serializeFxParameterData({}), hex("00000000"));
    EXPECT_TRUE(CollectionTrack::deserializeFxParameterData(hex("00000000")).isEmpty());
    EXPECT_TRUE(CollectionTrack::deserializeFxParameterData({}).isEmpty()) << "an empty or NULL column";
}

TEST(CollectionTrackBlob, OneEffectOnePointByteForByte)
{
    FxParameterData data;
    // 0.5, 0.25 and 1.0 are exact in binary, and the negative type and position show that signs
    // are kept.
    data[QStringLiteral("Eq")][QStringLiteral("GainLow")] = {CurvePoint{0.5f, 2, -1, 0.25f, 3, 4, 1.0f, -5}};
    const QByteArray blob = CollectionTrack::serializeFxParameterData(data);
    // Numbers are big-endian. Names are UTF-16 preceded by their length in bytes, not characters.
    // Float values are widened to 8-byte doubles, so a point takes 8 + 8 + 4, again 8 + 8 + 4, and
    // 8 + 8, which is the 56 written before it.
    const QByteArray expected = hex("00000001"
                                    "00000004"
                                    "00450071" // "Eq"
                                    "00000001" // one parameter
                                    "0000000e" // "GainLow": 14 bytes
                                    "00470061"
                                    "0069006e004c006f0077"
                                    "00000001"         // one point
                                    "00000038"         // 56 bytes
                                    "3fe0000000000000" // 0.5
                                    "0000000000000002"
                                    "ffffffff"
                                    "3fd0000000000000" // 0.25
                                    "0000000000000003"
                                    "00000004"
                                    "3ff0000000000000" // 1.0
                                    "fffffffffffffffb");
    // Seven 4-byte counts and lengths make 28, the names add 4 and 14, and the point adds 56... 98
    // in all with the record size included.
    EXPECT_EQ(blob.size(), 98);
    EXPECT_EQ(blob.toHex(), expected.toHex());
    EXPECT_EQ(CollectionTrack::deserializeFxParameterData(blob), data);
}

TEST(CollectionTrackBlob, NamesAreWrittenFromTheGreatestDown)
{
    FxParameterData data;
    data[QStringLiteral("Delay")][QStringLiteral("Time")] = {point(0.1f, 1)};
    data[QStringLiteral("Eq")][QStringLiteral("B")] = {point(0.2f, 2)};
    data[QStringLiteral("Eq")][QStringLiteral("A")] = {point(0.3f, 3)};
    const QByteArray blob = CollectionTrack::serializeFxParameterData(data);
    const QByteArray eq = QByteArray::fromHex("00450071");
    const QByteArray delay = QByteArray::fromHex("00440065006c00610079");
    // The effect count and the name length take 4 bytes each, so the first name starts at offset
    // 8. It is Eq, although Delay sorts before it.
    EXPECT_EQ(blob.indexOf(eq), 8);
    EXPECT_GT(blob.indexOf(delay), blob.indexOf(eq));
    // Searching for the length together with the letter keeps the match on the one-letter names.
    EXPECT_LT(blob.indexOf(QByteArray::fromHex("00000002"
                                               "0042")),
              blob.indexOf(QByteArray::fromHex("00000002"
                                               "0041")));
    EXPECT_EQ(CollectionTrack::deserializeFxParameterData(blob), data);
}

TEST(CollectionTrackBlob, RandomMapsRoundTripExactly)
{
    // The fixed seed produces the same maps on every run, so a failing round can be repeated.
    QRandomGenerator random(7);
    for (int round = 0; round < 50; ++round) {
        FxParameterData data;
        const int effects = random.bounded(4);
        for (int e = 0; e < effects; ++e) {
            // The accented letter takes the name beyond ASCII. Names may repeat within a round;
            // the later curve then replaces the earlier one.
            const QString effect = QStringLiteral("Fx%1\u00e9").arg(random.bounded(100));
            const int parameters = random.bounded(4);
            for (int p = 0; p < parameters; ++p) {
                QList<CurvePoint> curve;
                // The count can be 0, which stores a parameter with an empty curve; that entry has
                // to survive the round trip too.
                for (int k = random.bounded(6); k > 0; --k) {
                    CurvePoint at;
                    at.value = static_cast<float>(random.generateDouble());
                    at.position = static_cast<qint64>(random.generate64());
                    at.inType = static_cast<qint32>(random.generate());
                    // Subnormal floats, and the extremes below, would expose any rounding or
                    // narrowing on the way through the blob.
                    at.inValue = std::numeric_limits<float>::denorm_min() * static_cast<float>(k);
                    at.inPosition = -static_cast<qint64>(random.bounded(1000));
                    at.outType = k;
                    at.outValue = -std::numeric_limits<float>::max();
                    at.outPosition = std::numeric_limits<qint64>::min();
                    curve.append(at);
                }
                data[effect][QStringLiteral("P%1").arg(random.bounded(100))] = curve;
            }
        }
        EXPECT_EQ(CollectionTrack::deserializeFxParameterData(CollectionTrack::serializeFxParameterData(data)), data)
            << "round " << round;
    }
}

TEST(CollectionTrackBlob, ABlobCutShortReadsEmpty)
{
    FxParameterData data;
    data[QStringLiteral("Eq")][QStringLiteral("GainLow")] = {point(0.5f, 1), point(0.7f, 2)};
    data[QStringLiteral("Delay")][QStringLiteral("Time")] = {point(0.1f, 3)};
    const QByteArray blob = CollectionTrack::serializeFxParameterData(data);
    // Tries every length short of the full one. Eq is written first, so a cut inside Delay leaves
    // Eq complete, and still the result must be empty: a damaged blob is never returned in part.
    for (qsizetype length = 0; length < blob.size(); ++length)
        EXPECT_TRUE(CollectionTrack::deserializeFxParameterData(blob.left(length)).isEmpty()) << length;
    EXPECT_EQ(CollectionTrack::deserializeFxParameterData(blob), data);
}

TEST(CollectionTrackBlob, HugeCountsAreDamageNotAllocations)
{
    EXPECT_TRUE(CollectionTrack::deserializeFxParameterData(hex("ffffffff")).isEmpty());
    // One effect is announced, followed by ffffffff where the length of its name belongs.
    EXPECT_TRUE(CollectionTrack::deserializeFxParameterData(hex("00000001"
                                                                "ffffffff"
                                                                "7fffffff"))
                    .isEmpty());
}

TEST(CollectionTrackBlob, AShortPointReadsZerosForWhatItLacks)
{
    // One point record of 12 bytes: the first field (0.5) and half of the second.
    const QByteArray blob = hex("00000001"
                                "00000004"
                                "00450071"
                                "00000001"
                                "00000002"
                                "0041"
                                "00000001"
                                "0000000c"
                                "3fe0000000000000"
                                "00000000");
    // The record size says 12, so the blob itself is complete and is not treated as cut short. The
    // value takes 8 bytes and leaves 4 of the 8 that position needs; position then reads as 0, as
    // do the fields after it.
    const FxParameterData data = CollectionTrack::deserializeFxParameterData(blob);
    const QList<CurvePoint> curve = data.value(QStringLiteral("Eq")).value(QStringLiteral("A"));
    ASSERT_EQ(curve.size(), 1);
    // The extra parentheses keep the commas inside the braces from being read as macro arguments.
    EXPECT_EQ(curve.first(), (CurvePoint{0.5f, 0, 0, 0.0f, 0, 0, 0.0f, 0}));
}

} // namespace
