// Real plug-ins of this system (dragonfly-reverb-vst): the scan of the default folders finds its four reverbs, and one
// of them in an effects unit gives an impulse a reverb tail.

#include "VstPluginTestSupport.h"

#include <gtest/gtest.h>

namespace kestro::test
{
namespace
{

constexpr const char* kSystemFolder = "/usr/lib/lxvst";

TEST_F(VstUnitTest, TheDefaultFoldersOfferTheSystemsReverbsAndOneGivesAnImpulseATail)
{
    TempHome home; // an empty ~/.vst
    EnvironmentVariable unset("VST_PATH", nullptr);
    auto system = plugins.catalogue();
    system->setTimeLimit(std::chrono::seconds(20));
    VstPluginHome::scan(*system);
    QStringList reverbs;
    QString hall;
    for (const VstPluginCatalogue::Entry& entry : system->entries()) {
        if (!entry.path.startsWith(QLatin1String(kSystemFolder)) || !entry.name.startsWith(QLatin1String("Dragonfly")))
            continue;
        EXPECT_TRUE(entry.available()) << entry.name.toStdString() << ": " << entry.reason.toStdString();
        reverbs.append(entry.name);
        if (entry.name.contains(QLatin1String("Hall")))
            hall = entry.path;
    }
    reverbs.sort();
    EXPECT_EQ(reverbs, (QStringList{"Dragonfly Early Reflections", "Dragonfly Hall Reverb", "Dragonfly Plate Reverb",
                                    "Dragonfly Room Reverb"}));
    ASSERT_FALSE(hall.isEmpty());

    unit->setVstCatalogue(system.get());
    routedSource<ImpulseNode>();
    ASSERT_TRUE(unit->loadVstPlugin(hall));
    EXPECT_GT(vst()->getParameterList().size(), 4) << "knobs of its own";
    enableAll();
    const std::vector<float> heard = pull(40); // about 0.46 s
    size_t last = 0;
    for (size_t frame = 0; frame < heard.size(); ++frame)
        if (std::fabs(heard[frame]) > 1e-4f)
            last = frame;
    EXPECT_GT(last, 4410u) << "a tail longer than 100 ms";
}

} // namespace
} // namespace kestro::test
