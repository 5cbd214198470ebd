/*
 * Checks that an effect's automation survives being saved to FxParameterData, a map from effect
 * name to parameter name to curve points, and restored to another effect. Collecting adds one
 * entry under the effect's name; restoring takes such an entry, matches parameters by name,
 * appends the points to their curves and returns how many parameters matched.
 */
#include "engine/fx/FxParameterData.h"
#include "EffectFixture.h"

#include <gtest/gtest.h>

namespace engine::fx::test
{
namespace
{

// A point whose handles differ from the point itself, so that a lost handle field shows in a
// comparison. shaped(500, 0.75f) has handles at 490 with 0.625 and at 510 with 0.875; steps of
// 0.125 are exact in binary.
CurvePoint shaped(int64_t position, float value)
{
    CurvePoint p = at(position, value);
    p.inType = 1;
    p.inValue = value - 0.125f;
    p.inPosition = position - 10;
    p.outType = 1;
    p.outValue = value + 0.125f;
    p.outPosition = position + 10;
    return p;
}

// Saving a clip's automation and restoring it on a new effect gives the same curves, in mode 2, ready to read.
TEST(FxParameterData, RoundTripsThroughANewEffect)
{
    GainEffect saved;
    saved.setName(String("Eq"));
    const QList<CurvePoint> gainPoints = {shaped(0, 0.25f), shaped(500, 0.75f), at(1000, 0.5f)};
    AutomationCurve* curve = saved.automation(saved.gainM);
    curve->beginEdit().assign(gainPoints.begin(), gainPoints.end());
    curve->commit();
    (void)saved.automation(saved.modeM); // a curve without points is saved too
    // "Trim" has no curve and is not saved.

    FxParameterData data;
    // An entry of another effect, which collecting must leave in place; hence the size of 2 below.
    data[QStringLiteral("Other")][QStringLiteral("X")] = {at(1, 1.0f)};
    collectFxParameterData(saved, data);
    ASSERT_EQ(data.size(), 2);
    ASSERT_TRUE(data.contains(QStringLiteral("Eq")));
    const QMap<QString, QList<CurvePoint>>& stored = data[QStringLiteral("Eq")];
    EXPECT_EQ(stored.keys(), (QList<QString>{QStringLiteral("Gain"), QStringLiteral("Mode")}));
    EXPECT_EQ(stored[QStringLiteral("Gain")], gainPoints);
    EXPECT_TRUE(stored[QStringLiteral("Mode")].isEmpty());

    GainEffect restored;
    restored.setName(String("Eq"));
    // Counts "Gain" and also "Mode", whose stored list is empty.
    EXPECT_EQ(restoreFxParameterData(restored, stored), 2);
    ASSERT_TRUE(restored.hasAutomation(restored.gainM));
    EXPECT_FALSE(restored.hasAutomation(restored.trimM));
    EXPECT_EQ(restored.gainM.automationModeM, AutomationFromCurve);
    EXPECT_NE(restored.gainM.pathCacheM, nullptr) << "marked changed: the path is built";
    EXPECT_FALSE(restored.gainM.pathDirtyM);

    FxParameterData again;
    collectFxParameterData(restored, again);
    EXPECT_EQ(again[QStringLiteral("Eq")], stored);
}

TEST(FxParameterData, RestoringAppendsAndSkipsUnknownParameters)
{
    GainEffect effect;
    AutomationCurve* curve = effect.automation(effect.trimM);
    curve->beginEdit() = {at(0, 0.5f)};
    curve->commit();

    QMap<QString, QList<CurvePoint>> parameters;
    parameters[QStringLiteral("Trim")] = {at(100, 1.0f)};
    parameters[QStringLiteral("Unknown")] = {at(5, 0.0f)}; // must not land on the record with id 0 or any other
    // Only "Trim" matches; the unknown name is left out of the count.
    EXPECT_EQ(restoreFxParameterData(effect, parameters), 1);
    AutomationCurve::Reader reader(*curve);
    ASSERT_EQ(reader.list().size(), 2u);
    // The restored point follows the one at position 0, which is kept.
    EXPECT_EQ(reader.list()[1], at(100, 1.0f));
    EXPECT_FALSE(effect.hasAutomation(effect.gainM));
    EXPECT_FALSE(effect.hasAutomation(effect.modeM));
}

} // namespace
} // namespace engine::fx::test
