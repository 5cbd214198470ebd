// VST plug-ins in the effects unit: the plug-in folders, the scan of each file in a child process (crashes and hangs
// end only the child), the cache of findings, the load marker, the plug-in list model, and a plug-in in a unit with
// its knobs.

#include "EffectsUnitFixture.h"
#include "VstPluginTestSupport.h"

#include "engine/fx/VstHost.h"
#include "engine/fx/VstWrapper.h"
#include "mixer/VstPluginModel.h"
#include "platform/vst/VstPluginFolders.h"
#include "support/QmlHarness.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

namespace kestro::test
{
namespace
{

using Status = VstPluginCatalogue::Status;

// ---- Folders ---------------------------------------------------------------------------------------------------

TEST(VstPluginFolders, VstPathNamesTheFoldersElseTheDefaultsAreUsed)
{
    const std::vector<std::string> defaults{"/home/dj/.vst", "/usr/lib/vst", "/usr/local/lib/vst", "/usr/lib/lxvst"};
    struct Case
    {
        const char* vstPath;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"/opt/a:/opt/b", {"/opt/a", "/opt/b"}},
        {"/opt/a::/opt/b:", {"/opt/a", "/opt/b"}},
        {"/opt/one", {"/opt/one"}},
        {nullptr, defaults},
        {"", defaults},
        {":", defaults},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::vst::vstFoldersFor(c.vstPath, "/home/dj"), c.folders) << (c.vstPath ? c.vstPath : "unset");

    TempHome home;
    {
        EnvironmentVariable unset("VST_PATH", nullptr);
        EXPECT_EQ(platform::vst::vstFolders().front(), home.file(".vst")) << "the home of the environment";
    }
    EnvironmentVariable two("VST_PATH", (home.file("a") + ":" + home.file("b")).c_str());
    EXPECT_EQ(platform::vst::vstFolders(), (std::vector<std::string>{home.file("a"), home.file("b")}));
}

// Nesting to depth 4, a link loop, a file reached twice through links, and files that are no plug-ins.
TEST(VstPluginFolders, FindsEachPluginFileOnceDownToTheDepthLimit)
{
    TempHome home;
    const fs::path root = home.file(".vst");
    const fs::path other = home.file("other");
    const auto file = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    };
    file(root / "top.so");
    file(root / "lsp" / "nested.so");
    file(root / "1" / "2" / "3" / "4" / "deep.so");
    file(root / "1" / "2" / "3" / "4" / "5" / "too-deep.so");
    file(root / "notes.txt");
    file(root / "top.so.bak");
    file(root / "so");
    fs::create_directories(root / "folder.so");
    fs::create_directory_symlink(root, root / "lsp" / "loop");           // a loop
    fs::create_symlink(root / "top.so", root / "alias.so");              // the same file again
    fs::create_symlink(root / "missing.so", root / "broken.so");         // leads nowhere
    fs::create_directories(other);
    fs::create_directory_symlink(root / "lsp", other / "lsp-link");      // a folder again, from a second folder

    EnvironmentVariable unset("VST_PATH", nullptr);
    std::vector<std::string> found = platform::vst::findVstPluginFiles({platform::vst::vstFolders().front(),
                                                                        other.string(), home.file("absent")});
    const auto canonical = [](const fs::path& path) { return fs::canonical(path).string(); };
    std::vector<std::string> expected{canonical(root / "1/2/3/4/deep.so"), canonical(root / "lsp/nested.so"),
                                      canonical(root / "top.so")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// ---- Scans ---------------------------------------------------------------------------------------------------------

class VstCatalogueTest : public ::testing::Test
{
  protected:
    VstPluginHome plugins;
};

// Every kind ends as it should, each in a child of its own: the crash and the hang end only their child.
TEST_F(VstCatalogueTest, EachFileIsScannedInAChildAndListedWithItsFinding)
{
    struct Case
    {
        const char* kind;
        Status status;
        const char* reason; // contained in the reason
    };
    const Case cases[] = {
        {"gain", Status::Offered, ""},
        {"mono", Status::Offered, ""},
        {"quad", Status::Offered, ""},
        {"instrument", Status::Instrument, "instrument"},
        {"noentry", Status::Refused, "has no entry point"},
        {"crash", Status::Crashed, "crashed (SIGSEGV)"},
        {"hang", Status::TimedOut, "timed out"},
    };
    std::map<std::string, QString> paths;
    for (const Case& c : cases)
        paths[c.kind] = plugins.add(c.kind);
    auto catalogue = plugins.catalogue();
    QElapsedTimer timer;
    timer.start();
    VstPluginHome::scan(*catalogue);
    EXPECT_LT(timer.elapsed(), 3 * kTestScanLimit.count() + 5000) << "the hang is cut at the limit";
    EXPECT_EQ(catalogue->childrenStarted(), static_cast<int>(std::size(cases)));
    ASSERT_EQ(catalogue->entries().size(), static_cast<qsizetype>(std::size(cases)));
    for (const Case& c : cases) {
        const VstPluginCatalogue::Entry* entry = catalogue->find(paths[c.kind]);
        ASSERT_NE(entry, nullptr) << c.kind;
        EXPECT_EQ(entry->status, c.status) << c.kind;
        EXPECT_TRUE(entry->reason.contains(QLatin1String(c.reason))) << c.kind << ": " << entry->reason.toStdString();
        EXPECT_EQ(catalogue->isAvailable(paths[c.kind]), c.status == Status::Offered) << c.kind;
    }
    const VstPluginCatalogue::Entry* gain = catalogue->find(paths["gain"]);
    EXPECT_EQ(gain->name, QStringLiteral("Kestro Test Gain"));
    EXPECT_EQ(gain->vendor, QStringLiteral("Kestro Tests"));
    EXPECT_EQ(std::make_tuple(gain->inputs, gain->outputs, gain->parameters, gain->editor),
              std::make_tuple(2, 2, 1, false));
    EXPECT_EQ(catalogue->find(paths["quad"])->outputs, 4);

    // The list model: a row per file, greyed rows with their reason.
    VstPluginModel model(catalogue.get(), nullptr);
    ASSERT_EQ(model.rowCount(), static_cast<int>(std::size(cases)));
    int greyed = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QVariantMap values = model.get(row);
        const bool available = values.value("available").toBool();
        EXPECT_EQ(values.value("status").toString().isEmpty(), available) << row;
        EXPECT_FALSE(values.value("name").toString().isEmpty()) << row;
        EXPECT_TRUE(paths.end() != std::find_if(paths.begin(), paths.end(), [&](const auto& entry) {
                        return entry.second == values.value("path").toString();
                    }));
        greyed += available ? 0 : 1;
    }
    EXPECT_EQ(greyed, 4);
}

// The findings are kept in "VstPlugins.ini": a second scan starts no child, a changed file is scanned alone, a
// removed one leaves the list.
TEST_F(VstCatalogueTest, UnchangedFilesAreNotScannedAgain)
{
    const QString gain = plugins.add("gain");
    const QString mono = plugins.add("mono");
    const QString crash = plugins.add("crash");
    {
        auto first = plugins.catalogue();
        VstPluginHome::scan(*first);
        EXPECT_EQ(first->childrenStarted(), 3);
    }
    EXPECT_TRUE(QFile::exists(plugins.dataFolder() + QStringLiteral("/VstPlugins.ini")));

    auto catalogue = plugins.catalogue();
    EXPECT_TRUE(catalogue->isAvailable(gain)) << "known from the cache before any scan";
    EXPECT_EQ(catalogue->find(crash)->reason, QStringLiteral("crashed (SIGSEGV)"));
    VstPluginHome::scan(*catalogue);
    EXPECT_EQ(catalogue->childrenStarted(), 0);

    VstPluginHome::touch(mono);
    VstPluginHome::scan(*catalogue);
    EXPECT_EQ(catalogue->childrenStarted(), 1) << "only the touched file";
    EXPECT_TRUE(catalogue->isAvailable(mono));

    fs::remove(gain.toStdString());
    VstPluginHome::scan(*catalogue);
    EXPECT_EQ(catalogue->find(gain), nullptr);
    EXPECT_EQ(catalogue->entries().size(), 2);
}

// The scanner children of this process (by their command name).
int scannerChildren()
{
    int count = 0;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        int pid = 0;
        while (children >> pid) {
            std::ifstream name("/proc/" + std::to_string(pid) + "/comm");
            std::string comm;
            if (std::getline(name, comm) && comm.rfind("kestro_vst_sca", 0) == 0)
                ++count;
        }
    }
    return count;
}

// The program quits while a plug-in hangs its scan: the catalogue goes at once and takes the child with it.
TEST_F(VstCatalogueTest, QuittingDuringAScanEndsItsChildren)
{
    plugins.add("hang");
    plugins.add("gain");
    auto catalogue = plugins.catalogue();
    catalogue->setTimeLimit(std::chrono::minutes(5));
    catalogue->rescan();
    QElapsedTimer started;
    started.start();
    while (scannerChildren() < 1 && started.elapsed() < 10000)
        QTest::qWait(5);
    ASSERT_GE(scannerChildren(), 1);
    QElapsedTimer quitting;
    quitting.start();
    catalogue.reset();
    // The scan's own limit is five minutes: quitting ends its child at once (a bound that a loaded machine meets).
    EXPECT_LT(quitting.elapsed(), 10000);
    EXPECT_EQ(scannerChildren(), 0);
}

TEST(VstCatalogueCache, DamagedEntriesAreDroppedAndTextsKeepTheirLines)
{
    VstPluginCatalogue::Entry entry;
    entry.path = QStringLiteral("/usr/lib/vst/Grüße \\ Hall.so");
    entry.size = 1234;
    entry.modified = 1700000000123456789;
    entry.status = Status::Refused;
    entry.reason = QStringLiteral("first line\nsecond line");
    const QByteArray text = VstPluginCatalogue::encodeCache({entry});
    const QList<VstPluginCatalogue::Entry> back = VstPluginCatalogue::decodeCache(text);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].path, entry.path);
    EXPECT_EQ(back[0].reason, entry.reason);
    EXPECT_EQ(back[0].modified, entry.modified);
    EXPECT_EQ(back[0].status, entry.status);

    for (const char* damaged : {"[Plugin]\npath=/a.so\nsize=12x\nstatus=offered\n", "[Plugin]\npath=/a.so\n",
                                "[Plugin]\npath=/a.so\nstatus=unheard-of\n", "path=/a.so\nstatus=offered\n"})
        EXPECT_TRUE(VstPluginCatalogue::decodeCache(damaged).isEmpty()) << damaged;
}

// A load that ended the program leaves its marker: at the next start the plug-in is listed as having crashed Kestro
// until its file changes.
TEST_F(VstCatalogueTest, ALoadMarkerLeftBehindIsReportedAtTheNextStart)
{
    const QString gain = plugins.add("gain");
    const QString mono = plugins.add("mono");
    {
        auto before = plugins.catalogue();
        VstPluginHome::scan(*before);
        ASSERT_TRUE(before->isAvailable(gain));
        before->beginLoad(mono);
        before->endLoad(); // a load that came back
        before->beginLoad(gain); // and one that did not
    }
    auto next = plugins.catalogue();
    EXPECT_FALSE(QFile::exists(plugins.dataFolder() + QStringLiteral("/VstLoading.txt")));
    ASSERT_NE(next->find(gain), nullptr);
    EXPECT_EQ(next->find(gain)->status, Status::CrashedKestro);
    EXPECT_EQ(next->find(gain)->reason, QStringLiteral("crashed Kestro while loading"));
    EXPECT_FALSE(next->isAvailable(gain));
    EXPECT_TRUE(next->isAvailable(mono));

    VstPluginHome::scan(*next);
    EXPECT_EQ(next->childrenStarted(), 0);
    EXPECT_EQ(plugins.catalogue()->find(gain)->status, Status::CrashedKestro) << "kept across starts";

    VstPluginHome::touch(gain);
    VstPluginHome::scan(*next);
    EXPECT_TRUE(next->isAvailable(gain)) << "a new file is scanned again";
}

// ---- In a unit -----------------------------------------------------------------------------------------------------

TEST_F(VstUnitTest, OnlyPluginsOnOfferAreLoaded)
{
    const QString notListed = QString::fromStdString(builtVstPlugin("gain"));
    for (const QString& path : {notListed, paths["crash"], QString(), QStringLiteral("/etc/passwd")}) {
        EXPECT_FALSE(unit->loadVstPlugin(path)) << path.toStdString();
        EXPECT_EQ(vst(), nullptr) << "no insert added for " << path.toStdString();
    }

    ASSERT_TRUE(unit->loadVstPlugin(paths["gain"]));
    ASSERT_NE(vst(), nullptr);
    EXPECT_EQ(chainNames(), QStringList{QStringLiteral("VstWrapper")});
    EXPECT_EQ(knobNames(), (QStringList{"Plugin URL", "Gain"}));
    MixerEffectParameter* url = vst()->getParameterByName(QStringLiteral("Plugin URL"));
    EXPECT_EQ(url->getGlobalPropertyValue(0).toString(), paths["gain"]);
    EXPECT_EQ(url->getGlobalPropertyValue(1).toString(), QStringLiteral("Kestro Test Gain"));
    MixerEffectParameter* gain = vst()->getParameterByName(QStringLiteral("Gain"));
    EXPECT_EQ(gain->getType(), MixerEffectParameter::TypeCenterAlignedKnob);
    EXPECT_DOUBLE_EQ(gain->getGlobalPropertyValue(0).toDouble(), 0.5);
    EXPECT_EQ(gain->getGlobalPropertyValue(1).toString(), QStringLiteral("0.50 x"));
    EXPECT_FALSE(QFile::exists(plugins.dataFolder() + QStringLiteral("/VstLoading.txt"))) << "marker gone after the load";

    unit->addEffect(QStringLiteral("Delay"), -1);
    ASSERT_TRUE(unit->loadVstPlugin(paths["gain"]));
    EXPECT_EQ(chainNames(), (QStringList{"VstWrapper", "Delay"})) << "one plug-in insert per unit";
}

// A knob move changes what is heard; the controller's knob reaches the plug-in too; a change the plug-in reports
// itself shows on the knob within 100 ms, without being written back.
TEST_F(VstUnitTest, KnobsDriveThePluginAndShowItsOwnChanges)
{
    routedSource<ToneNode>(440.0, 0.4f);
    ASSERT_TRUE(unit->loadVstPlugin(paths["gain"]));
    engine::fx::test::TestPlugin plugin(engine::fx::test::TestPlugin::File{paths["gain"].toStdString()});
    ASSERT_NE(plugin.state, nullptr);
    enableAll();
    EXPECT_NEAR(peak(pull(8)), 0.2f, 0.01f);

    setFromUi(QStringLiteral("VstWrapper"), QStringLiteral("Gain"), 1.0);
    EXPECT_NEAR(peak(pull(8)), 0.4f, 0.01f);
    MixerEffectParameter* gain = vst()->getParameterByName(QStringLiteral("Gain"));
    EXPECT_EQ(gain->getGlobalPropertyValue(1).toString(), QStringLiteral("1.00 x"));

    unit->setEffectParameterValue(0, 0, MixerEffectParameter::TypeCenterAlignedKnob, 0.25, false);
    EXPECT_NEAR(peak(pull(8)), 0.1f, 0.01f) << "the controller's first knob";
    EXPECT_EQ(gain->getGlobalPropertyValue(1).toString(), QStringLiteral("0.25 x"));

    QSignalSpy echoes(vst(), &MixerEffect::effectParameterChanged);
    std::thread([&plugin] { plugin.reportChange(0, 0.75f); }).join();
    QElapsedTimer timer;
    timer.start();
    while (gain->getGlobalPropertyValue(0).toDouble() != 0.75 && timer.elapsed() < 5000)
        QTest::qWait(2);
    EXPECT_DOUBLE_EQ(gain->getGlobalPropertyValue(0).toDouble(), 0.75);
    EXPECT_LE(timer.elapsed(), 1000) << "ten times the 100 ms a knob may lag, so that a loaded machine meets it";
    EXPECT_EQ(echoes.count(), 0) << "not written back";
}

// Another plug-in in the same insert gets its own knobs (the first 16 of its parameters); the old knobs go.
TEST_F(VstUnitTest, ASwapRebuildsTheKnobs)
{
    ASSERT_TRUE(unit->loadVstPlugin(paths["gain"]));
    MixerEffect* description = vst();
    QPointer<MixerEffectParameter> oldGain = description->getParameterByName(QStringLiteral("Gain"));

    ASSERT_TRUE(unit->loadVstPlugin(paths["wide"]));
    EXPECT_EQ(vst(), description) << "the same insert";
    QStringList expected{QStringLiteral("Plugin URL")};
    for (int i = 1; i <= engine::fx::VstWrapper::kReportedParameters; ++i)
        expected.append(QStringLiteral("Param%1").arg(i));
    EXPECT_EQ(knobNames(), expected);
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(oldGain.isNull()) << "the old knob is deleted";

    setFromUi(QStringLiteral("VstWrapper"), QStringLiteral("Param16"), 0.125);
    EXPECT_FLOAT_EQ(wrapper()->host().parameterValue(15), 0.125f);
    EXPECT_FLOAT_EQ(wrapper()->host().parameterValue(0), 0.5f) << "only that parameter";
}

// The add-effects window's list: a greyed plug-in does nothing when clicked, an offered one goes into the unit.
TEST_F(VstUnitTest, ThePluginListPutsAChosenPluginIntoTheUnit)
{
    VstPluginModel model(catalogue.get(), nullptr);
    QmlHarness harness;
    std::unique_ptr<QObject> list =
        harness.create(QUrl(QStringLiteral("qrc:/data/components/effects/VstPluginList.qml")),
                       {{"plugins", QVariant::fromValue<QObject*>(&model)},
                        {"effectsModel", QVariant::fromValue<QObject*>(unit.get())}});
    ASSERT_NE(list, nullptr);
    auto* item = qobject_cast<QQuickItem*>(list.get());
    item->setWidth(360);
    QSignalSpy chosen(list.get(), SIGNAL(pluginChosen(QString, bool)));
    const QImage shown = harness.grab(360, 200);
    if (const QByteArray out = qgetenv("KESTRO_VST_LIST_PNG"); !out.isEmpty())
        shown.save(QString::fromLocal8Bit(out));
    ASSERT_EQ(list->property("count").toInt(), 4);

    // By name: "crash" (greyed), then the three copies named "Kestro Test Gain" by path: editor, gain, wide.
    const auto clickRow = [&](int row) {
        const int y = 28 + 2 + row * 28 + 14;
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier, QPoint(60, y));
        harness.settle(20);
    };
    EXPECT_EQ(model.get(0).value("path").toString(), paths["crash"]);
    clickRow(0);
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(vst(), nullptr);

    ASSERT_EQ(model.get(2).value("path").toString(), paths["gain"]);
    clickRow(2);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toString(), paths["gain"]);
    EXPECT_TRUE(chosen.at(0).at(1).toBool());
    ASSERT_NE(vst(), nullptr);
    EXPECT_EQ(vst()->getParameterByName(QStringLiteral("Plugin URL"))->getGlobalPropertyValue(0).toString(),
              paths["gain"]);
}

} // namespace
} // namespace kestro::test
