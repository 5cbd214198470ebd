// The mixer heard: decks with a sine of their own routed through their strips to "Master", "Headphones" and "AUX",
// the audio thread's budget while it pulls them, and a controller thread writing values while strips come and go.

#include "MixerEngineFixture.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerFrequencyMixEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerVolumeGainEffect.h"
#include "support/RealtimeScope.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>

namespace kestro::test
{
namespace
{

using Type = MixerEffect::MixerEffectType;

TEST_F(MixerEngineTest, CrossfaderEndsPassOnlyTheirSide)
{
    routedDeck(440.0);  // side A
    routedDeck(1000.0); // side B
    struct Case
    {
        float position;
        bool hearA;
        bool hearB;
    };
    for (const Case& each : {Case{0.0f, true, false}, Case{1.0f, false, true}, Case{0.5f, true, true}}) {
        setFromUi(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterPosition, 0, each.position);
        play(16);
        for (const std::vector<float>* take : {&masterTake, &auxTake}) {
            EXPECT_EQ(toneLevel(*take, 440.0) > 0.1, each.hearA) << each.position;
            EXPECT_EQ(toneLevel(*take, 1000.0) > 0.1, each.hearB) << each.position;
            EXPECT_LT(toneLevel(*take, each.hearA ? 1000.0 : 440.0), each.hearA && each.hearB ? 1.0 : 1e-3);
        }
    }
}

TEST_F(MixerEngineTest, LowKillCutsAsMuchAsTheEqualiserWithItsLowGainAtZero)
{
    // The reference: the equaliser alone, on the same tone, low gain 0 against 0.5.
    ToneNode referenceTone(100.0);
    engine::fx::Eq eq(connections.get());
    SinkNode referenceSink;
    connections->registerItem(&referenceTone, &referenceTone, false, true, String("Tone"), 33, 0, 2);
    connections->registerItem(&referenceSink, &referenceSink, true, false, String("Device"), 16, 2, 2);
    connections->connect(&referenceTone, &eq.plainFace());
    connections->connect(&eq.plainFace(), &referenceSink);
    auto referenceLevel = [&](double gainLow) {
        EffectParameter low = eq.getParameter(String("GainLow"));
        low.doubleValueM = gainLow;
        low.hasDoubleM = true;
        low.hasIntM = false;
        eq.setParameter(low);
        std::vector<float> out(2 * kFrames);
        std::vector<float> take;
        for (int i = 0; i < 40; ++i) {
            referenceSink.read(out.data(), kBytes);
            if (i >= 20)
                take.insert(take.end(), out.begin(), out.end());
        }
        return toneLevel(take, 100.0);
    };
    const double referenceRatio = referenceLevel(0.0) / referenceLevel(0.5);
    connections->unregisterItem(&referenceTone);
    connections->unregisterItem(&referenceSink);

    routedDeck(100.0);
    setFromUi(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterPosition, 0, 0.0f);
    play(20);
    const double open = toneLevel(masterTake, 100.0);
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterLowKill, 0, true);
    play(20);
    const double killed = toneLevel(masterTake, 100.0);
    ASSERT_GT(open, 0.1);
    EXPECT_LT(killed / open, 0.3);
    EXPECT_NEAR(killed / open, referenceRatio, 0.01);
    setFromUi(Type::EffectEq, MixerEqEffect::ParameterLowKill, 0, false);
    play(20);
    EXPECT_NEAR(toneLevel(masterTake, 100.0), open, 0.01);
}

TEST_F(MixerEngineTest, CueWithMixAtZeroPutsTheStripAloneOnTheHeadphones)
{
    routedDeck(440.0);  // cued, fader down
    routedDeck(1000.0); // not cued
    setFromUi(Type::EffectVolumeGain, MixerVolumeGainEffect::ParameterVolume, 0, 0.0f);
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 0, true);
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterMix, 0, 0.0f);
    play(16);
    EXPECT_GT(toneLevel(phonesTake, 440.0), 0.2) << "before the fader";
    EXPECT_LT(toneLevel(phonesTake, 1000.0), 1e-3);
    EXPECT_LT(toneLevel(masterTake, 440.0), 1e-3) << "its fader is down";
    EXPECT_GT(toneLevel(masterTake, 1000.0), 0.1);

    // After the filter: the cue follows the strip's filter.
    setFromUi(Type::EffectFilter, 0, 0, 0.05f);
    play(16);
    EXPECT_LT(toneLevel(phonesTake, 440.0), 0.05);
}

TEST_F(MixerEngineTest, FrequencyMixMovesEachBandBetweenTheSides)
{
    routedDeck(100.0);  // side A: low band
    routedDeck(9000.0); // side B: high band
    mixer->setFrequencyMixShown(true);
    MixerEffect* frequencyMix = mixer->getEffect(Type::EffectFrequencyMix);
    auto setBand = [&](int parameter, float position) {
        mixer->setEngineEffectValue(frequencyMix, frequencyMix->getParameter(parameter), nullptr, position, 0);
    };
    auto setBands = [&](float low, float mid, float high) {
        setBand(MixerFrequencyMixEffect::ParameterLowPosition, low);
        setBand(MixerFrequencyMixEffect::ParameterMidPosition, mid);
        setBand(MixerFrequencyMixEffect::ParameterHighPosition, high);
        play(40, 40);
    };
    setBands(0.0f, 0.0f, 0.0f);
    const double onlyA = toneLevel(masterTake, 100.0);
    EXPECT_LT(toneLevel(masterTake, 9000.0), 1e-3);
    setBands(1.0f, 1.0f, 1.0f);
    const double onlyB = toneLevel(masterTake, 9000.0);
    EXPECT_LT(toneLevel(masterTake, 100.0), 1e-3);
    ASSERT_GT(onlyA, 0.1);
    ASSERT_GT(onlyB, 0.1);

    // One band at a time: the low band takes side A's bass away, the high band brings in most of side B's treble
    // (at 9 kHz the equaliser's mid and high bands overlap, so the high band alone may pass more than all three).
    struct Case
    {
        float low, mid, high;
        double bassMin, bassMax;     // fractions of onlyA
        double trebleMin, trebleMax; // fractions of onlyB
    };
    for (const Case& each : {Case{1.0f, 0.0f, 0.0f, 0.0, 0.3, 0.0, 0.1}, Case{0.0f, 0.0f, 1.0f, 0.8, 1.2, 0.6, 1.6}}) {
        setBands(each.low, each.mid, each.high);
        for (const std::vector<float>* take : {&masterTake, &auxTake}) {
            const double bass = toneLevel(*take, 100.0) / onlyA;
            const double treble = toneLevel(*take, 9000.0) / onlyB;
            EXPECT_TRUE(bass >= each.bassMin && bass <= each.bassMax) << bass;
            EXPECT_TRUE(treble >= each.trebleMin && treble <= each.trebleMax) << treble;
        }
    }
    // Hidden again: the crossfader feeds the outputs.
    mixer->setFrequencyMixShown(false);
    setFromUi(Type::EffectCrossfader, MixerCrossfaderEffect::ParameterPosition, 0, 0.0f);
    play(16);
    EXPECT_GT(toneLevel(masterTake, 100.0), 0.1);
    EXPECT_LT(toneLevel(masterTake, 9000.0), 1e-3);
}

TEST_F(MixerEngineTest, RoutedSourceRunsOncePerPeriod)
{
    Deck& deck = routedDeck();
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 0, true);
    const int before = deck.tone->runs.load();
    for (int i = 0; i < 25; ++i)
        period();
    EXPECT_EQ(deck.tone->runs.load() - before, 25);
}

TEST_F(MixerEngineTest, AudioThreadAllocatesNothingAndTakesOnlyTheGraphsLocks)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "the allocation hooks are compiled out under the sanitizers";
    // The graph's locks per period, as the engine takes them: the channel locks of the nodes read and the history
    // locks of the nodes read by more than one reader (the crossfader, read by master, AUX and headphone mix; a cued
    // strip's filter stage, read by its fader and by the cue bus). The master chain with the three outputs takes 19,
    // a strip 9, a cued strip 7 more.
    constexpr int kStrips = 4;
    constexpr uint64_t kLocksPerPeriod = 19 + 9 * kStrips + 7;
    for (int i = 0; i < kStrips; ++i)
        routedDeck(300.0 + 200.0 * i);
    setFromUi(Type::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 1, true);
    for (int i = 0; i < 50; ++i)
        period();

    RealtimeScope scope;
    for (int i = 0; i < 1000; ++i)
        period();
    scope.end();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.fileAccesses(), 0u);
    EXPECT_EQ(scope.locks(), 1000u * kLocksPerPeriod);
}

TEST_F(MixerEngineTest, ControllerThreadWritesWhileStripsComeAndGo)
{
    for (int i = 0; i < 3; ++i)
        routedDeck();
    Deck& moving = addDeck();
    std::atomic<bool> stop{false};
    MixerEffect* eq = mixer->getEffect(Type::EffectEq);
    MixerEffect* volume = mixer->getEffect(Type::EffectVolumeGain);
    MixerEffect* crossfader = mixer->getEffect(Type::EffectCrossfader);
    MixerEffect* headphones = mixer->getEffect(Type::EffectHeadphones);
    std::thread controller([&] {
        int step = 0;
        while (!stop.load()) {
            const int signal = step % 5;
            const float value = static_cast<float>(step % 100) / 100.0f;
            mixer->setEngineEffectValue(eq, eq->getParameter(MixerEqEffect::ParameterHigh), nullptr, value, signal);
            mixer->setEngineEffectValue(eq, eq->getParameter(MixerEqEffect::ParameterLowKill), nullptr, step % 2 == 0,
                                        signal);
            mixer->setEngineEffectValue(volume, volume->getParameter(MixerVolumeGainEffect::ParameterVolume),
                                        volume->getParameter(MixerVolumeGainEffect::ParameterVolume)->getProperty(0),
                                        value, signal);
            mixer->setEngineEffectValue(volume, volume->getParameter(MixerVolumeGainEffect::ParameterMasterGain),
                                        nullptr, value, 0);
            mixer->setEngineEffectValue(crossfader, crossfader->getParameter(MixerCrossfaderEffect::ParameterPosition),
                                        nullptr, value, 0);
            (void)mixer->controllerValue(Type::EffectEq, MixerEqEffect::ParameterHigh, signal);
            ++step;
        }
    });
    for (int round = 0; round < 40; ++round) {
        route(moving);
        period();
        unroute(moving);
        period();
        QCoreApplication::processEvents();
    }
    // A side change from the controller thread arrives on the GUI thread.
    std::thread sideWriter([&] {
        mixer->setEngineEffectValue(crossfader, crossfader->getParameter(MixerCrossfaderEffect::ParameterAssignment),
                                    nullptr, 1, 0);
        mixer->setEngineEffectValue(headphones, headphones->getParameter(MixerHeadphonesEffect::ParameterCue), nullptr,
                                    true, 0);
    });
    sideWriter.join();
    stop = true;
    controller.join();
    EXPECT_EQ(mixer->signalAt(0)->bus(), mixer->busANode()) << "posted, not yet applied";
    QCoreApplication::processEvents();
    EXPECT_EQ(mixer->signalAt(0)->bus(), mixer->busBNode());
    EXPECT_TRUE(wired(mixer->signalAt(0)->cueNode(), mixer->cueBusNode()));
    EXPECT_EQ(mixer->getSignalCount(), 3);
}

} // namespace
} // namespace kestro::test
