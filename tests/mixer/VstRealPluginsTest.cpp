// Real plug-ins of this system (dragonfly-reverb-vst, which scripts/setup installs): the default folders offer its four
// reverbs, the scan reads them, and one of them in an effects unit gives an impulse a reverb tail.
//
// The scan reads only that package's plug-ins: whatever else the machine has in its default folders (a hundred
// plug-ins on some, each started in a scanner child) would make the case's time and findings depend on the machine.

#include "VstPluginTestSupport.h"

#include "platform/vst/VstPluginFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestro::test
{
namespace
{

constexpr const char* kSystemFolder = "/usr/lib/lxvst";
// What the package's plug-in files are called.
constexpr const char* kPackagePrefix = "Dragonfly";

TEST_F(VstUnitTest, TheDefaultFoldersOfferTheSystemsReverbsAndOneGivesAnImpulseATail)
{
    TempHome home; // an empty ~/.vst
    std::vector<std::string> package;
    {
        EnvironmentVariable unset("VST_PATH", nullptr);
        const std::vector<std::string> folders = platform::vst::vstFolders();
        EXPECT_NE(std::find(folders.begin(), folders.end(), kSystemFolder), folders.end());
        for (const std::string& file : platform::vst::findVstPluginFiles(folders)) {
            const fs::path path(file);
            if (path.parent_path() == kSystemFolder && path.filename().string().starts_with(kPackagePrefix))
                package.push_back(file);
        }
    }
    ASSERT_EQ(package.size(), 4u) << "dragonfly-reverb-vst's plug-ins in " << kSystemFolder;

    // The scan's folder: links to the package's files, which the catalogue lists by their canonical paths.
    const fs::path links(home.file("system"));
    fs::create_directories(links);
    for (const std::string& file : package)
        fs::create_symlink(file, links / fs::path(file).filename());
    EnvironmentVariable only("VST_PATH", links.c_str());
    auto system = plugins.catalogue();
    system->setTimeLimit(std::chrono::seconds(20));
    VstPluginHome::scan(*system);
    QStringList reverbs;
    QString hall;
    for (const VstPluginCatalogue::Entry& entry : system->entries()) {
        if (!entry.path.startsWith(QLatin1String(kSystemFolder)) ||
            !entry.name.startsWith(QLatin1String(kPackagePrefix)))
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
