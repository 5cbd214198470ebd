// The effects unit: its chain of descriptions and engine effects kept in step (adding, removing, moving), the screen
// and controller roads into the engine effects, bypass, the text record of a plug-in, and the unit heard: echoes,
// chain order, bypass, a source shared with the mixer, and the release.

#include "EffectsUnitFixture.h"
#include "engine/ConnectionItem.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "support/RealtimeScope.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace kestro::test
{
namespace
{

TEST_F(EffectsUnitTest, NewUnitOffersTheInsertEffectsInRegistrationOrder)
{
    FxFactoryRegistry* registry = FxFactoryRegistry::instance();
    std::vector<String> before;
    // The registry is shared by the whole process and may already be filled. The standard
    // factories are added only when it lists nothing, and only then taken out again.
    registry->listEffectNames(before, 1, 2);
    const bool fill = before.empty();
    if (fill)
        registry->addStandardFactories();
    auto fresh = std::make_unique<EffectsModel>(engine, nullptr);
    if (fill)
        registry->removeStandardFactories();
    // Read after the factories may have gone again, so the unit has to keep the names it found
    // when it was made.
    EXPECT_EQ(fresh->getAvailableEffectNames(),
              (QStringList{"Flanger", "Delay", "Stutter", "BitCrusher", "SweepingFilter", "Reverb", "Gater",
                           "Compressor", "Phaser", "ParamEQ", "ComboFilter", "FrequencyMasher", "VstWrapper"}));
    EXPECT_TRUE(fresh->effects().isEmpty());
    EXPECT_EQ(fresh->getSignalCount(), 0);
    // Qt's cast by name succeeds only if the class declares the interface to the meta-object
    // system, beyond merely inheriting it in C++.
    EXPECT_NE(fresh->qt_metacast("engine::DataReadAbs"), nullptr);
    // This second unit shares the fixture's engine, so it is released there before it is
    // destroyed.
    fresh->releaseEngine();
}

TEST_F(EffectsUnitTest, AddingPlacesEffectsAndUnknownNamesChangeNothing)
{
    // Without a position an effect goes to the front, so the one added last leads the chain.
    unit->addEffect(QStringLiteral("Flanger"));
    unit->addEffect(QStringLiteral("Delay"));
    EXPECT_EQ(chainNames(), (QStringList{"Delay", "Flanger"})) << "each goes first";
    // The descriptions, the engine effects and the wiring are checked separately after each
    // change, since an edit has to update all three.
    EXPECT_EQ(engineNames(), chainNames());
    expectGraphFollowsChain();

    unit->removeEffect(QStringLiteral("Delay"));
    unit->removeEffect(QStringLiteral("Flanger"));
    EXPECT_TRUE(chainNames().isEmpty());
    EXPECT_TRUE(unit->engineChain().isEmpty());
    expectGraphFollowsChain();

    // Position -1 appends and any other is an index: Flanger, Delay, then Reverb at 1 gives
    // Flanger, Reverb, Delay.
    unit->addEffect(QStringLiteral("Flanger"), -1);
    unit->addEffect(QStringLiteral("Delay"), -1);
    unit->addEffect(QStringLiteral("Reverb"), 1);
    EXPECT_EQ(chainNames(), (QStringList{"Flanger", "Reverb", "Delay"}));
    EXPECT_EQ(engineNames(), chainNames());
    expectGraphFollowsChain();

    // Created after the successful edits, so it counts signals from the refused calls alone.
    QSignalSpy spy(unit.get(), &UiEffectModel::effectsChanged);
    MixerEffect* delay = unit->getEffect(QStringLiteral("Delay"));
    // An unknown name and one already in the chain are refused alike, even with a valid position.
    for (const char* name : {"NoSuchEffect", "Delay"})
        unit->addEffect(QString::fromLatin1(name), 0);
    unit->removeEffect(QStringLiteral("NoSuchEffect"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(chainNames(), (QStringList{"Flanger", "Reverb", "Delay"}));
    EXPECT_EQ(unit->getEffect(QStringLiteral("Delay")), delay) << "the first one stays in charge";
    EXPECT_EQ(engineNames(), chainNames());
    expectGraphFollowsChain();
}

TEST_F(EffectsUnitTest, MovesKeepListEngineChainAndGraphInStep)
{
    for (const char* name : {"Flanger", "Delay", "Gater"})
        unit->addEffect(QString::fromLatin1(name), -1);
    struct Case
    {
        // Both are indices from 0; `to` is where the effect ends up once it has been taken out of
        // its old place.
        int from;
        int to;
        QStringList after;
    };
    // Each case starts from the order the one before it left. Moving 0 to 2 takes Flanger, Delay,
    // Gater to Delay, Gater, Flanger, and 2 to 0 takes it back. Moving 0 to 3 points past the last
    // of three effects and changes nothing.
    const Case cases[] = {
        {0, 2, {"Delay", "Gater", "Flanger"}}, {2, 0, {"Flanger", "Delay", "Gater"}},
        {1, 1, {"Flanger", "Delay", "Gater"}}, {1, 2, {"Flanger", "Gater", "Delay"}},
        {0, 3, {"Flanger", "Gater", "Delay"}},
    };
    for (const Case& each : cases) {
        unit->moveEffect(each.from, each.to);
        EXPECT_EQ(chainNames(), each.after) << each.from << " -> " << each.to;
        EXPECT_EQ(engineNames(), each.after);
        expectGraphFollowsChain();
    }
}

TEST_F(EffectsUnitTest, OptionGroupBecomesOneToggleButtonThatDrivesItsMembers)
{
    unit->addEffect(QStringLiteral("SweepingFilter"));
    MixerEffect* filter = unit->getEffect(QStringLiteral("SweepingFilter"));
    ASSERT_NE(filter, nullptr);
    QStringList names;
    for (MixerEffectParameter* parameter : filter->getParameterList())
        names.append(parameter->getName());
    // The engine's LPF and HPF are parameters of their own. They do not appear in the list; Mode
    // stands in for both.
    EXPECT_EQ(names, (QStringList{"Cutoff", "Res", "Mode"}));
    MixerEffectParameter* mode = filter->getParameterByName(QStringLiteral("Mode"));
    EXPECT_EQ(mode->getType(), MixerEffectParameter::TypeToggleButton);
    EXPECT_EQ(mode->getScope(), MixerEffectParameter::ScopeGlobal);
    // The range holds the option names, and the current value is one of these names, not an index.
    EXPECT_EQ(mode->getRange(), (QVariantList{QStringLiteral("LPF"), QStringLiteral("HPF")}));
    EXPECT_EQ(mode->getGlobalPropertyValue(0), QVariant(QStringLiteral("LPF")));
    EXPECT_EQ(filter->getParameter(0)->getPropertyList().size(), 3);
    EXPECT_DOUBLE_EQ(filter->getParameter(0)->getGlobalPropertyValue(0).toDouble(), 1.0);

    setFromUi(QStringLiteral("SweepingFilter"), QStringLiteral("Mode"), QStringLiteral("HPF"));
    // Choosing one option has to clear the other as well, or the engine would have both on at
    // once.
    EXPECT_EQ(engineValue(QStringLiteral("SweepingFilter"), "LPF"), 0.0);
    EXPECT_EQ(engineValue(QStringLiteral("SweepingFilter"), "HPF"), 1.0);

    // The controller's button steps back to LPF; a release changes nothing.
    unit->setEffectParameterValue(0, 0, MixerEffectParameter::TypeToggleButton, 1.0, false);
    // HPF is the last option, so a step from it wraps round to LPF. The index counts controls of
    // one widget type: Mode is third in the list, but it is button 0.
    EXPECT_EQ(mode->getGlobalPropertyValue(0), QVariant(QStringLiteral("LPF")));
    EXPECT_EQ(engineValue(QStringLiteral("SweepingFilter"), "LPF"), 1.0);
    EXPECT_EQ(engineValue(QStringLiteral("SweepingFilter"), "HPF"), 0.0);
    // A value of 0 is the release. Were it taken as a step, the filter would be back on HPF.
    unit->setEffectParameterValue(0, 0, MixerEffectParameter::TypeToggleButton, 0.0, false);
    EXPECT_EQ(engineValue(QStringLiteral("SweepingFilter"), "LPF"), 1.0);
}

TEST_F(EffectsUnitTest, ScreenAndControllerValuesReachTheEngineAndTheLabel)
{
    unit->addEffect(QStringLiteral("Delay"));
    MixerEffectParameter* amount =
        unit->getEffect(QStringLiteral("Delay"))->getParameterByName(QStringLiteral("Amount"));
    engine::fx::AudioEffectIf* delay = unit->engineEffect(QStringLiteral("Delay"));

    setFromUi(QStringLiteral("Delay"), QStringLiteral("Amount"), 0.123456789);
    // The engine gets the full value; shortening applies to the label alone.
    EXPECT_DOUBLE_EQ(engineValue(QStringLiteral("Delay"), "Amount"), 0.123456789);
    EffectParameter record = delay->getParameter(String("Amount"));
    const QString label = QString::fromUtf8(delay->valueText(record).c_str());
    // The engine's text has to be longer than seven characters, or the next check would pass
    // without any cutting.
    ASSERT_GT(label.size(), 7);
    // Property 1 is the label beside the value: the first seven characters of the engine's text.
    EXPECT_EQ(amount->getGlobalPropertyValue(1).toString(), label.left(7));

    // The controller road: the selected effect's first knob, raised and clamped; the label stays.
    unit->setSelectedEffectIndex(-1);
    // Effect -1 means the selected one, and the call finds the Delay even with the selection
    // itself at -1. The last argument makes the value relative: 0.123 + 0.9 is above 1, so it is
    // held at 1.0.
    unit->setEffectParameterValue(-1, 0, MixerEffectParameter::TypeCenterAlignedKnob, 0.9, true);
    EXPECT_DOUBLE_EQ(engineValue(QStringLiteral("Delay"), "Amount"), 1.0);
    EXPECT_EQ(amount->getGlobalPropertyValue(1).toString(), label.left(7));
    // Absolute this time: knob 2 is Length, and it takes 0.25 as it is.
    unit->setEffectParameterValue(0, 2, MixerEffectParameter::TypeCenterAlignedKnob, 0.25, false);
    EXPECT_DOUBLE_EQ(engineValue(QStringLiteral("Delay"), "Length"), 0.25);
    unit->setEffectParameterValue(0, 3, MixerEffectParameter::TypeCenterAlignedKnob, 0.75, false);
    // Neither knob index 3 above nor effect index 1 here may disturb Length, which has to stay at
    // 0.25. The unit holds one effect, so index 1 points past its end.
    unit->setEffectParameterValue(1, 0, MixerEffectParameter::TypeCenterAlignedKnob, 0.75, false);
    EXPECT_DOUBLE_EQ(engineValue(QStringLiteral("Delay"), "Length"), 0.25);

    // A description the unit did not make drives nothing, even under an effect's name.
    auto* stranger = new MixerEffect(unit.get());
    stranger->setName(QStringLiteral("Delay"));
    // Effect and parameter carry the names of the real ones, so a road that looked up its target
    // by name would reach the engine's Delay.
    auto* knob = new MixerEffectParameter(QStringLiteral("Amount"), MixerEffectParameter::TypeCenterAlignedKnob,
                                          MixerEffectParameter::ScopeGlobal, stranger);
    stranger->addParameter(knob);
    unit->addEffect(stranger, -1);
    knob->setGlobalPropertyValue(0, 0.01, true);
    stranger->setBypass(false);
    // Still the 1.0 the controller left, not the 0.01 just written to the stranger's knob.
    EXPECT_DOUBLE_EQ(engineValue(QStringLiteral("Delay"), "Amount"), 1.0);
    EXPECT_EQ(delay->isBypassed(), 1);
    // Removed by pointer, as the name would also match the unit's own Delay.
    unit->removeEffect(stranger);
}

TEST_F(EffectsUnitTest, NewEffectStartsBypassedAndTheSwitchReachesTheEngine)
{
    unit->addEffect(QStringLiteral("Reverb"));
    MixerEffect* reverb = unit->getEffect(QStringLiteral("Reverb"));
    engine::fx::AudioEffectIf* engineReverb = unit->engineEffect(QStringLiteral("Reverb"));
    EXPECT_TRUE(reverb->isBypassed());
    EXPECT_EQ(engineReverb->isBypassed(), 1);
    // Both directions, and off once more, so a switch that works just the first time would fail.
    for (bool bypass : {false, true, false}) {
        reverb->setBypass(bypass);
        EXPECT_EQ(engineReverb->isBypassed(), bypass ? 1 : 0);
    }
}

TEST_F(EffectsUnitTest, PluginPathIsNoKnobAndIgnoresTheScreen)
{
    unit->addEffect(QStringLiteral("VstWrapper"));
    MixerEffect* vst = unit->getEffect(QStringLiteral("VstWrapper"));
    ASSERT_NE(vst, nullptr);
    MixerEffectParameter* url = vst->getParameterByName(QStringLiteral("Plugin URL"));
    ASSERT_NE(url, nullptr);
    // ParameterTypeCount is not a widget type, so a lookup by type passes this parameter over, and
    // no knob or button index can land on it.
    EXPECT_EQ(url->getType(), MixerEffectParameter::ParameterTypeCount);
    engine::fx::AudioEffectIf* engineVst = unit->engineEffect(QStringLiteral("VstWrapper"));
    // A copy of the text from before the writes, to compare with afterwards.
    const String before = engineVst->getParameter(String("Plugin URL")).textValueM;
    EXPECT_EQ(url->getGlobalPropertyValue(0).toString(), QString::fromUtf8(before.c_str()));

    url->setGlobalPropertyValue(0, QStringLiteral("/tmp/kestro-no-such-plugin.so"), true);
    unit->setEffectParameterValue(0, 0, MixerEffectParameter::TypeCenterAlignedKnob, 1.0, false);
    // Neither the screen's write nor the controller's knob 0 may change the path.
    EXPECT_EQ(engineVst->getParameter(String("Plugin URL")).textValueM, before);
    EXPECT_FALSE(url->getGlobalPropertyValue(1).isValid()) << "no label written";

    // The plug-in's own road still sets it.
    unit->setEngineParameter(engineVst, QStringLiteral("Plugin URL"), QStringLiteral("/tmp/kestro-no-such-plugin.so"));
    // The text is stored as given, although no plug-in needs to exist at that path.
    EXPECT_EQ(engineVst->getParameter(String("Plugin URL")).textValueM, String("/tmp/kestro-no-such-plugin.so"));
}

// ---- Heard ----------------------------------------------------------------------------------------------------

TEST_F(EffectsUnitTest, EmptyUnitPassesItsSourcesAndListsTheirGears)
{
    ChannelGear gear(0);
    ToneNode& tone = addSource<ToneNode>(440.0);
    (*gears)[&tone] = &gear;
    connections->connect(&tone, unit.get());
    // One row for the one connected source that has a gear.
    EXPECT_EQ(unit->getSignalModel()->rowCount(), 1);
    const std::vector<float> out = pull(20);
    double peak = 0.0;
    for (float sample : out)
        peak = std::max(peak, static_cast<double>(std::abs(sample)));
    // The tone's own peak is 0.25; reaching the output by two paths would give 0.5.
    EXPECT_NEAR(peak, 0.25, 1e-3) << "the source once, through the summing node only";
    connections->disconnect(&tone, unit.get());
    EXPECT_EQ(unit->getSignalModel()->rowCount(), 0);
    // Connecting to the unit wires the source to its summing node, so disconnecting has to undo
    // that wire and not just the row in the list.
    EXPECT_FALSE(wired(&tone, unit->summingNode()));
    // The gear is a local object, so the map must not keep a pointer to it after the test.
    gears->erase(&tone);
}

TEST_F(EffectsUnitTest, ImpulseEchoesAtTheDelayAndABypassedEffectPassesIt)
{
    routedSource<ImpulseNode>();
    unit->addEffect(QStringLiteral("Delay"));
    // Bypassed: the impulse alone.
    std::vector<float> out = pull(30);
    // The impulse is the very first frame, so anything after it would have to come from the
    // effect.
    EXPECT_EQ(out[0], 1.0f);
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;

    // Processing: knob "Length" 0.5 is a quarter beat, 11,025 frames of the 44,100-frame beat a source without a
    // grid has; the echo comes back at "Amount" 0.5.
    auto& second = addSource<ImpulseNode>();
    // The first source has already played its impulse, so hearing an echo takes a new one. It is
    // connected before the old source is taken away.
    connections->connect(&second, unit.get());
    connections->disconnect(sources.front(), unit.get());
    unit->getEffect(QStringLiteral("Delay"))->setBypass(false);
    out = pull(30);
    EXPECT_EQ(out[0], 1.0f);
    // 0 means no echo found yet. That is free to use because frame 0 holds the impulse itself and
    // the search starts at 1.
    size_t echo = 0;
    for (size_t i = 1; i < out.size() && echo == 0; ++i)
        if (std::abs(out[i]) > 1e-6f)
            echo = i;
    // A quarter of 44,100 frames is exactly 11,025, so the echo must fall on that frame and not
    // merely near it.
    EXPECT_EQ(echo, 11025u);
    EXPECT_NEAR(out[echo], 0.5f, 1e-6f);
}

// What a chain of fresh engine effects, wired by hand in `order`, makes of a 300 Hz tone.
class EffectsOrderTest : public EffectsUnitTest
{
  protected:
    // Sets the same 0.3 that unitOutput() sets through the screen. The flags mark the double as
    // the valid value and the integer as not given.
    static void setGate(engine::fx::AudioEffectIf* effect)
    {
        EffectParameter length = effect->getParameter(String("Length"));
        length.doubleValueM = 0.3;
        length.hasDoubleM = true;
        length.hasIntM = false;
        effect->setParameter(length);
    }
    std::vector<float> reference(const QStringList& order, int periods)
    {
        // The reference effects come from the same maker the unit is given, so a difference in the
        // sound comes from the wiring or the settings.
        const MixerEngineContext::EffectMaker make = engine.makeEffect;
        ToneNode tone(300.0);
        SinkNode out;
        connections->registerItem(&tone, &tone, false, true, String("Tone"), 33, 0, 2);
        connections->registerItem(&out, &out, true, false, String("Device"), 16, 2, 2);
        std::vector<engine::fx::AudioEffectIf*> chain;
        // Walks down the chain: each new effect is fed by the node before it, and the last one
        // feeds the sink. With an empty `order` the tone would go straight to the sink.
        engine::DataReadAbs* previous = &tone;
        for (const QString& name : order) {
            chain.push_back(make(String(name.toLatin1().constData())));
            if (name == QLatin1String("Gater"))
                setGate(chain.back());
            connections->connect(previous, EffectsModel::nodeOf(chain.back()));
            previous = EffectsModel::nodeOf(chain.back());
        }
        connections->connect(previous, &out);
        std::vector<float> left;
        std::vector<float> buffer(2 * kFrames);
        for (int i = 0; i < periods; ++i) {
            // The position moves on by one period per read, so each read asks for new frames.
            out.setPosition(int64_t{kFrames} * (i + 1));
            out.read(buffer.data(), kBytes);
            // The buffer holds left and right in turn, so 2 * frame picks the left sample.
            for (int frame = 0; frame < kFrames; ++frame)
                left.push_back(buffer[2 * frame]);
        }
        // The tone and the sink are locals, so they leave the graph before they go out of scope.
        // The effects were made here and are deleted here.
        connections->unregisterItem(&tone);
        connections->unregisterItem(&out);
        for (engine::fx::AudioEffectIf* effect : chain)
            delete effect;
        return left;
    }
    std::vector<float> unitOutput(int periods)
    {
        // Units start their effects bypassed, so they are switched on first. The source is
        // connected last, which lets the tone's first frame meet the finished settings, as it does
        // in reference().
        enableAll();
        setFromUi(QStringLiteral("Gater"), QStringLiteral("Length"), 0.3);
        routedSource<ToneNode>(300.0);
        return pull(periods);
    }
    // The largest distance between two samples at the same frame, over the length both share. Two
    // empty inputs count as equal.
    static double difference(const std::vector<float>& a, const std::vector<float>& b)
    {
        double most = 0.0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            most = std::max(most, static_cast<double>(std::abs(a[i] - b[i])));
        return most;
    }
    static constexpr int kPeriods = 60;
};

TEST_F(EffectsOrderTest, DelayThenGaterSoundsAsThatChain)
{
    unit->addEffect(QStringLiteral("Delay"), -1);
    unit->addEffect(QStringLiteral("Gater"), -1);
    const std::vector<float> heard = unitOutput(kPeriods);
    const std::vector<float> delayGater = reference({"Delay", "Gater"}, kPeriods);
    const std::vector<float> gaterDelay = reference({"Gater", "Delay"}, kPeriods);
    // The Gater cuts the echoes when it comes last and is itself echoed when it comes first.
    // Without an audible difference, the comparison below could not tell a wrong order from the
    // right one.
    ASSERT_GT(difference(delayGater, gaterDelay), 0.01) << "the two orders must differ for this test to mean much";
    EXPECT_LT(difference(heard, delayGater), 1e-6);
}

TEST_F(EffectsOrderTest, MovedChainSoundsInItsNewOrder)
{
    unit->addEffect(QStringLiteral("Delay"), -1);
    unit->addEffect(QStringLiteral("Gater"), -1);
    // Delay, Gater becomes Gater, Delay before any sound is pulled.
    unit->moveEffect(0, 1);
    const std::vector<float> heard = unitOutput(kPeriods);
    EXPECT_LT(difference(heard, reference({"Gater", "Delay"}, kPeriods)), 1e-6);
    // Also rules out the old order, in case the move changed the list but not the wiring.
    EXPECT_GT(difference(heard, reference({"Delay", "Gater"}, kPeriods)), 0.01);
}

TEST_F(EffectsUnitTest, SourceSharedWithTheMixerRunsOncePerPeriod)
{
    ChannelGear gear(0);
    ToneNode& tone = addSource<ToneNode>(440.0);
    (*gears)[&tone] = &gear;
    // A second consumer in the same graph, with its own sink, so the tone is reached by two roads
    // in each period.
    auto mixer = std::make_unique<MixerModel>(engine, nullptr);
    SinkNode master;
    connections->registerItem(&master, &master, true, false, String("Device"), 16, 2, 2);
    connections->connect(mixer.get(), &master);
    connections->connect(&tone, unit.get());
    connections->connect(&tone, mixer.get());
    unit->addEffect(QStringLiteral("Reverb"));
    unit->getEffect(QStringLiteral("Reverb"))->setBypass(false);

    std::vector<float> buffer(2 * kFrames);
    // Counted from here, so runs caused by the setting up do not matter.
    const int before = tone.runs.load();
    constexpr int kPeriods = 40;
    for (int i = 0; i < kPeriods; ++i) {
        // The position moves once per period and both devices read at it. That is what lets the
        // graph see the second read as the same period.
        position += kFrames;
        for (SinkNode* device : {&sink, &master}) {
            device->setPosition(position);
            device->read(buffer.data(), kBytes);
        }
    }
    // 40 runs for 80 device reads; a tone that ran for each device would give 80 and play too fast
    // in both.
    EXPECT_EQ(tone.runs.load() - before, kPeriods);
    // The mixer lets go of the engine first, then its sink, a local, leaves the graph, and the
    // mixer itself is destroyed last.
    mixer->shutdown();
    connections->unregisterItem(&master);
    mixer.reset();
    connections->disconnect(&tone, unit.get());
    gears->erase(&tone);
}

TEST_F(EffectsUnitTest, ReleaseLeavesNothingOfTheUnitInTheGraph)
{
    routedSource<ImpulseNode>();
    for (const char* name : {"Delay", "Reverb", "SweepingFilter"})
        unit->addEffect(QString::fromLatin1(name), -1);
    // A QPointer turns null when its object is deleted, so it can tell whether a description still
    // lives without touching it.
    QList<QPointer<MixerEffect>> descriptions;
    for (MixerEffect* effect : unit->effects())
        descriptions.append(effect);
    QSignalSpy spy(unit.get(), &UiEffectModel::effectsChanged);
    std::vector<int> listedAtSignal;
    QObject::connect(unit.get(), &UiEffectModel::effectsChanged, unit.get(), [&] {
        // Called during the release: the list must already be empty while the descriptions still
        // exist, so a listener that holds one can let go of it.
        listedAtSignal.push_back(static_cast<int>(unit->effects().size()));
        for (const QPointer<MixerEffect>& description : descriptions)
            EXPECT_FALSE(description.isNull()) << "emptied before deleting";
    });

    unit->releaseEngine();
    // One entry with the value 0: a single signal for all three effects, sent with the list
    // already empty.
    EXPECT_EQ(listedAtSignal, std::vector<int>{0});
    for (const QPointer<MixerEffect>& description : descriptions)
        EXPECT_TRUE(description.isNull());
    std::vector<ConnectionItem> plain;
    std::vector<ConnectionItem> seekable;
    // The graph lists its items in two groups, and both are searched for something left behind.
    connections->listItems(plain, seekable, -1);
    std::set<std::string> names;
    for (const ConnectionItem& item : plain)
        names.insert(item.name.c_str());
    for (const ConnectionItem& item : seekable)
        names.insert(item.name.c_str());
    // The fixture's sink and the routed source remain; the unit's nodes and its three effects are
    // gone.
    EXPECT_EQ(names, (std::set<std::string>{"Device", "Source"}));
    // The two that remain must not keep a wire to a node that no longer exists.
    for (const ConnectionItem& item : plain)
        EXPECT_TRUE(item.inputs.empty() && item.outputs.empty()) << item.name.c_str();
    unit->addEffect(QStringLiteral("Delay"));
    EXPECT_TRUE(unit->effects().isEmpty()) << "a released unit makes no effect";
}

// Chain edits on the GUI thread while another thread pulls "Effects" as fast as it can. Every effect stays bypassed,
// so each period should be the 440 Hz tone once (peak 0.25) whatever the chain looks like at that moment.
class EffectsEditTest : public EffectsUnitTest
{
  protected:
    struct Counts
    {
        // Shows that the audio thread ran at all; zero periods would make the other counts
        // meaningless.
        int periods = 0;
        int off = 0;        // a peak outside 0.2 .. 0.3: a silent or a doubled period
        int broken = 0;     // a sample that is not finite, or a peak above the tone doubled
        int afterEdits = 0; // off periods once the edits are over
    };
    // Runs thirty rounds of edits on this thread while a second one pulls and judges each period.
    // Returns the counts after both are done.
    Counts editWhilePulling()
    {
        routedSource<ToneNode>(440.0, 0.25f);
        std::atomic<bool> stop{false};
        std::atomic<bool> editing{true};
        // A plain struct is enough: the audio thread alone writes it, and it is read after the
        // join.
        Counts counts;
        std::thread audio([&] {
            std::vector<float> buffer(2 * kFrames);
            int64_t at = 0;
            while (!stop.load()) {
                // Taken before the period: a period that began during the last edit may still be off.
                const bool settled = !editing.load();
                at += kFrames;
                sink.setPosition(at);
                sink.read(buffer.data(), kBytes);
                float peak = 0.0f;
                bool finite = true;
                for (float sample : buffer) {
                    // Tracked apart from the peak, because std::max keeps the old peak when it is
                    // given a NaN, and the fault would not show.
                    finite = finite && std::isfinite(sample);
                    peak = std::max(peak, std::abs(sample));
                }
                // The limits lie around the tone's 0.25: silence gives 0 and a doubled tone 0.5,
                // and both fall outside.
                const bool off = peak < 0.2f || peak > 0.3f;
                counts.off += off ? 1 : 0;
                // Just above the 0.5 of a doubled tone, so doubling counts as off, but not as
                // broken.
                counts.broken += !finite || peak > 0.51f ? 1 : 0;
                counts.afterEdits += off && settled ? 1 : 0;
                ++counts.periods;
            }
        });
        // A round builds Reverb, Flanger, Delay, moves the Reverb to the end and back, and removes
        // all three. The chain is empty again when the next round adds the same names.
        for (int round = 0; round < 30; ++round) {
            unit->addEffect(QStringLiteral("Delay"), -1);
            unit->addEffect(QStringLiteral("Reverb"), 0);
            unit->addEffect(QStringLiteral("Flanger"), 1);
            unit->moveEffect(0, 2);
            unit->moveEffect(2, 0);
            unit->removeEffect(QStringLiteral("Flanger"));
            unit->removeEffect(QStringLiteral("Delay"));
            unit->removeEffect(QStringLiteral("Reverb"));
        }
        // Lowered before the pause, so the 30 ms that follow give the audio thread periods that
        // count as settled.
        editing.store(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop.store(true);
        // Joined before returning, as the thread uses this function's locals and is still writing
        // the counts.
        audio.join();
        return counts;
    }
};

TEST_F(EffectsEditTest, ChainEditsWhileTheAudioThreadPullsKeepTheSoundWhole)
{
    // Accepts periods that are off while edits are under way, but no broken ones, and none off
    // once the edits have ended.
    const Counts counts = editWhilePulling();
    EXPECT_GT(counts.periods, 0);
    EXPECT_EQ(counts.broken, 0);
    EXPECT_EQ(counts.afterEdits, 0);
}

// A chain edit switches each rewired node's inputs in one step: no period hears the chain's input missing or twice.
TEST_F(EffectsEditTest, ChainEditsWhileTheAudioThreadPullsLeaveNoGapAndNoDoubling)
{
    const Counts counts = editWhilePulling();
    EXPECT_GT(counts.periods, 0);
    // The stricter check on the same run: not a single period may be silent or doubled, even in
    // the middle of an edit.
    EXPECT_EQ(counts.off, 0) << "of " << counts.periods;
}

TEST_F(EffectsUnitTest, AudioThreadAllocatesNothingAndTakesOnlyTheGraphsLocks)
{
    // Without the hooks the counts would prove nothing, so the test is skipped and does not pass
    // by default.
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "the allocation hooks are compiled out under the sanitizers";
    routedSource<ToneNode>(440.0);
    for (const char* name : {"Delay", "Reverb"})
        unit->addEffect(QString::fromLatin1(name), -1);
    enableAll();
    // Fifty periods first, so anything set up once on early use is done before the counting
    // starts.
    for (int i = 0; i < 50; ++i)
        pull(1);
    // Allocated before the scope opens, or it would be counted itself.
    std::vector<float> buffer(2 * kFrames);
    // The graph's locks per period, as the engine takes them: a node read takes two channel-lock entries (its own
    // width and its input's), and five nodes are read (the sink, "Effects", Reverb, Delay, the summing node). The
    // unit's own pull adds none.
    constexpr uint64_t kLocksPerPeriod = 2 * 5;
    RealtimeScope scope;
    for (int i = 0; i < 1000; ++i) {
        position += kFrames;
        sink.setPosition(position);
        sink.read(buffer.data(), kBytes);
    }
    // Ended before the checks, so that work done by the test framework is not counted.
    scope.end();
    EXPECT_EQ(scope.allocations(), 0u);
    EXPECT_EQ(scope.frees(), 0u);
    EXPECT_EQ(scope.fileAccesses(), 0u);
    // Ten locks per period over 1,000 periods, so exactly 10,000. An equality also fails when a
    // lock goes missing, not just when one is added.
    EXPECT_EQ(scope.locks(), 1000u * kLocksPerPeriod);
}

} // namespace
} // namespace kestro::test
