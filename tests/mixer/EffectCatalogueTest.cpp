// The catalogue of effect descriptions: what each of the nine descriptions shows, checked against one table, and the
// crossfader's selection model.

#include "mixer/CompressorEffect.h"
#include "mixer/EqEffect.h"
#include "mixer/MixerComboFilterEffect.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerFrequencyMixEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerVolumeGainEffect.h"
#include "mixer/PhaserEffect.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace kestro::test
{
namespace
{

using P = MixerEffectParameter;

// S and G keep each table row on one line: S marks a parameter with a value per channel, G one
// with a single value for the whole section.
constexpr P::ParameterScope S = P::ScopePerSignal;
constexpr P::ParameterScope G = P::ScopeGlobal;

// One expected parameter. Its place in the row's list is the index it must have in the effect, so
// the order of these rows is checked along with their contents.
struct ParameterRow
{
    QString name;
    P::ParameterType type;
    P::ParameterScope scope;
    // Compared as a whole, so the order of the labels counts: {"LIN", "LOG"} is not {"LOG",
    // "LIN"}. An empty list means that the parameter must report no range at all.
    QVariantList range;
    // Counts the property that the parameter's constructor makes itself, so 1 means that none was
    // added and 6 means five more.
    int properties;
};

struct EffectRow
{
    // Compared with the meta-object's name, which comes from the object's real class. A subclass
    // without Q_OBJECT would report its base's name here and fail.
    const char* className;
    // A factory, not an instance: the effects can't be copied, being QObjects, while the rows of a
    // vector built from a braced list must be.
    std::function<std::unique_ptr<MixerEffect>()> make;
    QString name;
    MixerEffect::MixerEffectType type;
    // Full resource path of the QML panel, or empty for an effect that must name none.
    QString panel;
    std::vector<ParameterRow> parameters;
};

// Gives every class the same factory type. The lambda returns a unique_ptr<T>, which std::function
// converts to one of the base; T needs a default constructor.
template <typename T> std::function<std::unique_ptr<MixerEffect>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

const QString kPanels = QStringLiteral("qrc:/data/components/mixer/");

// EqEffect and MixerEqEffect share the name "EQ" and the type EffectEq. Their rows differ in
// class, panel, scope and the three kill buttons, so name and type together don't identify a
// description.
std::vector<EffectRow> catalogue()
{
    return {
        {"MixerEqEffect",
         maker<MixerEqEffect>(),
         "EQ",
         MixerEffect::EffectEq,
         kPanels + "EqPanel.qml",
         {{"HIGH", P::TypeCenterAlignedKnob, S, {}, 1},
          {"MID", P::TypeCenterAlignedKnob, S, {}, 1},
          {"LOW", P::TypeCenterAlignedKnob, S, {}, 1},
          {"HIGH KILL", P::TypeToggleButton, S, {}, 1},
          {"MID KILL", P::TypeToggleButton, S, {}, 1},
          {"LOW KILL", P::TypeToggleButton, S, {}, 1}}},
        {"MixerComboFilterEffect",
         maker<MixerComboFilterEffect>(),
         "Filter",
         MixerEffect::EffectFilter,
         kPanels + "ComboFilterPanel.qml",
         {{"Knob", P::TypeCenterAlignedKnob, S, {}, 1}}},
        {"MixerVolumeGainEffect",
         maker<MixerVolumeGainEffect>(),
         "Volume & Gain",
         MixerEffect::EffectVolumeGain,
         kPanels + "VolumeGainPanel.qml",
         {{"Volume", P::TypeLeftAlignedKnob, S, {}, 6},
          {"GAIN", P::TypeLeftAlignedKnob, S, {}, 1},
          {"AUTO", P::TypeToggleButton, S, {}, 1},
          {"MASTER", P::TypeLeftAlignedKnob, G, {}, 1},
          {"", P::TypeCenterAlignedKnob, G, {}, 6}}},
        {"MixerHeadphonesEffect",
         maker<MixerHeadphonesEffect>(),
         "Headphones",
         MixerEffect::EffectHeadphones,
         kPanels + "HeadphonesPanel.qml",
         {{"CUE", P::TypeToggleButton, S, {}, 1},
          {"MIX", P::TypeCenterAlignedKnob, G, {}, 1},
          {"VOLUME", P::TypeLeftAlignedKnob, G, {}, 1}}},
        {"MixerCrossfaderEffect",
         maker<MixerCrossfaderEffect>(),
         "Crossfader",
         MixerEffect::EffectCrossfader,
         kPanels + "CrossfaderPanel.qml",
         {{"SelectedChannels", P::TypeToggleButton, S, {}, 1}, {"Position", P::TypeHorizontalSlider, G, {}, 1}}},
        {"MixerFrequencyMixEffect",
         maker<MixerFrequencyMixEffect>(),
         "Frequency Mix",
         MixerEffect::EffectFrequencyMix,
         kPanels + "FrequencyMixPanel.qml",
         {{"SelectedChannels", P::TypeToggleButton, S, {}, 1},
          {"HighPosition", P::TypeHorizontalSlider, G, {}, 1},
          {"MidPosition", P::TypeHorizontalSlider, G, {}, 1},
          {"LowPosition", P::TypeHorizontalSlider, G, {}, 1}}},
        {"EqEffect",
         maker<EqEffect>(),
         "EQ",
         MixerEffect::EffectEq,
         "",
         {{"HIGH", P::TypeCenterAlignedKnob, G, {}, 1},
          {"MID", P::TypeCenterAlignedKnob, G, {}, 1},
          {"LOW", P::TypeCenterAlignedKnob, G, {}, 1}}},
        {"PhaserEffect",
         maker<PhaserEffect>(),
         "Phaser",
         MixerEffect::EffectPhaser,
         "",
         {{"Mix", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Range", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Depth", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Speed", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Osc mode", P::TypeToggleButton, G, {"LIN", "LOG"}, 1}}},
        {"CompressorEffect",
         maker<CompressorEffect>(),
         "Compressor",
         MixerEffect::EffectCompressor,
         "",
         {{"Threshold", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Ratio", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Attack", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Release", P::TypeCenterAlignedKnob, G, {}, 1},
          {"Mode", P::TypePushButton, G, {"Peak", "RMS"}, 1},
          {"Knee mode", P::TypePushButton, G, {"Soft", "Hard"}, 1}}},
    };
}

// Walks the table with freshly made effects, so the values checked are those the constructors
// leave before any channel count is set.
TEST(EffectCatalogueTest, EveryDescriptionShowsItsSectionAsCatalogued)
{
    for (const EffectRow& row : catalogue()) {
        SCOPED_TRACE(row.className);
        const std::unique_ptr<MixerEffect> effect = row.make();
        EXPECT_STREQ(effect->metaObject()->className(), row.className);
        EXPECT_EQ(effect->getName(), row.name);
        EXPECT_EQ(effect->getType(), row.type);
        EXPECT_EQ(effect->getColumns(), 1);
        EXPECT_EQ(effect->getQmlSource(), row.panel);
        EXPECT_FALSE(effect->isBypassed());
        EXPECT_EQ(effect->getSignalCount(), 0);
        const QList<MixerEffectParameter*> parameters = effect->getParameterList();
        // Must stop the test, not merely record a failure: the loop indexes row.parameters without
        // a bounds check. A mismatch here also leaves the later rows unchecked.
        ASSERT_EQ(parameters.size(), static_cast<qsizetype>(row.parameters.size()));
        for (qsizetype i = 0; i < parameters.size(); ++i) {
            SCOPED_TRACE(i);
            const ParameterRow& expected = row.parameters[static_cast<size_t>(i)];
            const MixerEffectParameter* parameter = parameters.at(i);
            EXPECT_EQ(parameter->getName(), expected.name);
            EXPECT_EQ(parameter->getType(), expected.type);
            EXPECT_EQ(parameter->getScope(), expected.scope);
            EXPECT_EQ(parameter->getRange(), expected.range);
            EXPECT_EQ(parameter->getPropertyList().size(), expected.properties);
            // Parent links run from property to parameter to effect, so deleting the effect frees
            // the whole tree.
            EXPECT_EQ(parameter->parent(), effect.get());
            for (const MixerEffectParameterProperty* property : parameter->getPropertyList()) {
                // Even a global property starts with no slot; its first global write appends one.
                EXPECT_TRUE(property->getValues().isEmpty());
                EXPECT_EQ(property->parent(), parameter);
            }
        }
    }
}

// The enum values serve as positions in the parameter list, so inserting or reordering a parameter
// without changing its enum breaks these lookups.
TEST(EffectCatalogueTest, EnumsNameTheParameterIndexes)
{
    MixerVolumeGainEffect volume;
    EXPECT_EQ(volume.getParameterByName("Volume"), volume.getParameter(MixerVolumeGainEffect::ParameterVolume));
    // The master fader is the one parameter without a name.
    EXPECT_EQ(volume.getParameterByName(""), volume.getParameter(MixerVolumeGainEffect::ParameterMasterVolume));
    // "MASTER" belongs to the gain knob, not to the fader, so a lookup by that name must not be
    // used to reach the master volume.
    EXPECT_EQ(volume.getParameterByName("MASTER"), volume.getParameter(MixerVolumeGainEffect::ParameterMasterGain));

    MixerEqEffect eq;
    // The indexes follow from the catalogue: HIGH KILL comes after three knobs and so is 3, Knee
    // mode is 5, Osc mode is 4 and LowPosition is 3.
    EXPECT_EQ(eq.getParameter(MixerEqEffect::ParameterHighKill)->getName(), "HIGH KILL");
    CompressorEffect compressor;
    EXPECT_EQ(compressor.getParameter(CompressorEffect::ParameterKneeMode)->getName(), "Knee mode");
    PhaserEffect phaser;
    EXPECT_EQ(phaser.getParameter(PhaserEffect::ParameterOscMode)->getName(), "Osc mode");
    MixerFrequencyMixEffect frequencyMix;
    EXPECT_EQ(frequencyMix.getParameter(MixerFrequencyMixEffect::ParameterLowPosition)->getName(), "LowPosition");
}

TEST(EffectCatalogueTest, FreshHeadphonesHaveNoChannelsUntilTheModelSetsThem)
{
    MixerHeadphonesEffect headphones;
    QSignalSpy channels(&headphones, &MixerEffect::channelsChanged);
    // Read by property name, as QML does. An unknown name would also convert to 0, so it is the
    // later 4 that proves the property exists.
    EXPECT_EQ(headphones.property("channels").toInt(), 0);
    headphones.setSignalCount(4);
    EXPECT_EQ(headphones.property("channels").toInt(), 4);
    EXPECT_EQ(channels.count(), 1);
    // The global mix keeps its single value slot empty.
    EXPECT_EQ(headphones.getParameter(MixerHeadphonesEffect::ParameterMix)->getSignalCount(), 0);
}

// Replacing the model must leave the old one alive while listeners react to the change, since they
// may still hold it; it goes only afterwards.
TEST(EffectCatalogueTest, ReplacedSelectionModelIsFreedAfterTheAnnouncement)
{
    auto crossfader = std::make_unique<MixerCrossfaderEffect>();
    EXPECT_EQ(crossfader->getSelectionModel(), nullptr);
    // Both models are children of the crossfader. The QPointers turn null on deletion, so they can
    // be tested after the objects are gone.
    QPointer<MixerCrossfaderSignalSelectionModel> first = new MixerCrossfaderSignalSelectionModel(crossfader.get());
    QPointer<MixerCrossfaderSignalSelectionModel> second = new MixerCrossfaderSignalSelectionModel(crossfader.get());
    bool firstAliveAtAnnouncement = false;
    // Runs inside setSelectionModel and overwrites the flag at each announcement. The value left
    // is the one from the switch to the second model, the moment when the first is being replaced.
    QObject::connect(crossfader.get(), &MixerCrossfaderEffect::selectionModelChanged,
                     [&] { firstAliveAtAnnouncement = !first.isNull(); });
    QSignalSpy changes(crossfader.get(), &MixerCrossfaderEffect::selectionModelChanged);

    crossfader->setSelectionModel(first);
    // Setting the held model again must neither announce nor free it, so three calls make two
    // announcements.
    crossfader->setSelectionModel(first);
    crossfader->setSelectionModel(second);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_TRUE(firstAliveAtAnnouncement);
    // No event loop runs here, so a deferred deletion would stay pending and the first model would
    // still be alive without this flush.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(crossfader->getSelectionModel(), second.data());

    // The held model goes with the description, also when it is not the description's child.
    auto* orphan = new MixerCrossfaderSignalSelectionModel();
    // The raw pointer dangles once the model is deleted; only this guarded one may be looked at
    // after the reset.
    QPointer<MixerCrossfaderSignalSelectionModel> watched = orphan;
    crossfader->setSelectionModel(orphan);
    // A parentless object under JavaScript ownership could be collected by the QML engine while
    // the crossfader still points to it.
    EXPECT_EQ(QQmlEngine::objectOwnership(orphan), QQmlEngine::CppOwnership);
    crossfader.reset();
    // Needed again before looking at the orphan, since its deletion may be deferred and no parent
    // would free it at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_TRUE(second.isNull());
}

} // namespace
} // namespace kestro::test
