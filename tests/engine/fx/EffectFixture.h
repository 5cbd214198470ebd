/*
 * Wires constant sources into a gain effect through a connection manager, once for the plain face
 * and once for the seekable one. Sources are registered before they are connected; a test then
 * edits a parameter's curve with automate and reads the result back with readPlain or
 * readSeekable.
 */
#pragma once

#include "FxTestEffects.h"
#include "engine/ConnectionManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace engine::fx::test
{

// A private connection manager; a gain effect fed 1.0 on both channels of both faces, so that its output shows the
// parameter values it read.
class EffectFixture : public ::testing::Test
{
  protected:
    EffectFixture()
    {
        EXPECT_TRUE(manager.registerItem(this, &source, true, true, "source", 4, 2, 2));
        EXPECT_TRUE(manager.registerSeekableItem(this, &seekableSource, true, true, "source", 4, 2, 2));
        EXPECT_TRUE(manager.connect(&source, &effect.plainFace()));
        EXPECT_TRUE(manager.connectSeekable(&seekableSource, &effect.seekableFace()));
    }
    ~EffectFixture() override
    {
        // The manager and the sources still exist here, as members are destroyed after this body.
        manager.unregisterItem(&source);
        manager.unregisterSeekableItem(&seekableSource);
    }

    // A curve on `record` with these points, in mode 2, marked changed.
    AutomationCurve* automate(EffectParameter& record, std::vector<CurvePoint> points)
    {
        AutomationCurve* curve = effect.automation(record);
        curve->beginEdit() = std::move(points);
        curve->commit();
        effect.setAutomationMode(record, AutomationFromCurve);
        effect.markAutomationChanged(record);
        return curve;
    }
    std::vector<float> readPlain(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
        // process counts in bytes: a frame is two floats, 8 bytes, so 16 frames are asked for as
        // 128.
        EXPECT_EQ(effect.process(out.data(), frames * 8), frames * 8);
        return out;
    }
    std::vector<float> readSeekable(int64_t position, int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
        EXPECT_EQ(effect.process(out.data(), frames * 8, position), frames * 8);
        return out;
    }

    // Declared first, so it is built before the effect that takes its address and destroyed after
    // it.
    ConnectionManager manager;
    ConstantSource source{1.0f};
    SeekableConstant seekableSource{1.0f};
    GainEffect effect{&manager};
};

inline CurvePoint at(int64_t position, float value)
{
    CurvePoint p;
    p.position = position;
    p.value = value;
    return p;
}

} // namespace engine::fx::test
