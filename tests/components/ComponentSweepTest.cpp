// Creates every component under qrc:/data/components/ as the application would, with the application's context
// properties (null where this test lacks the object), and fails on any QML error or warning: each new component is
// covered the day it lands, and must tolerate null context objects.
#include "deck/timeline/TimelineQmlTypes.h"
#include "library/BrowserQmlTypes.h"
#include "library/LibraryQmlTypes.h"
#include "mappingeditor/MappingEditorQmlTypes.h"
#include "support/QmlHarness.h"
#include "workspace/GearIconProvider.h"
#include "workspace/WorkspaceQmlTypes.h"

#include <QDirIterator>
#include <QFile>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace
{
// Every .qml file under the components folder, except the singletons (loaded through their module instead).
std::vector<std::string> componentFiles()
{
    std::vector<std::string> files;
    QDirIterator it(QStringLiteral(":/data/components"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.peek(4096).contains("pragma Singleton"))
            continue;
        files.push_back(path.mid(1).toStdString()); // ":/data/..." -> "/data/..."
    }
    std::sort(files.begin(), files.end());
    return files;
}

class ComponentSweep : public ::testing::TestWithParam<std::string>
{
};

TEST_P(ComponentSweep, CreatesWithoutErrorsOrWarnings)
{
    // The drawn items the skin's windows hold beside the controls' (the deck's timeline view, the browser's table),
    // and the workspace's models that windows make themselves (the options window's device settings).
    static const bool registered = [] {
        sw::application::registerTimelineQmlTypes();
        registerLibraryQmlTypes();
        registerBrowserQmlTypes();
        workspace::registerQmlTypes();
        mappingeditor::registerQmlTypes();
        return true;
    }();
    static_cast<void>(registered);
    kestro::test::QmlHarness harness;
    // The gear windows' icons, as the main window provides them.
    harness.engine().addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    const QUrl url(QStringLiteral("qrc:") + QString::fromStdString(GetParam()));
    auto object = harness.create(url);
    ASSERT_NE(object, nullptr);
    // Let it draw and run its first animations and image loads, then take it apart again.
    harness.grab(1366, 768);
    harness.settle(100);
    object.reset();
    harness.settle(10);
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name;
    for (char c : info.param.substr(std::string("/data/components/").size()))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Components, ComponentSweep, ::testing::ValuesIn(componentFiles()), testName);

TEST(ComponentSweepFiles, FindsTheCommonBlocks)
{
    const std::vector<std::string> files = componentFiles();
    for (const char* name : {"/data/components/common/WindowFrame.qml", "/data/components/common/PopupFrame.qml",
                             "/data/components/common/DialogFrame.qml", "/data/components/gallery/Gallery.qml"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
}

// The singleton itself loads through the module, with its values and helpers (which take colours as well as
// colour names, as lists of colours hold them).
TEST(ComponentSweepFiles, SkinSingletonLoadsThroughItsModule)
{
    kestro::test::QmlHarness harness;
    auto object =
        harness.createFromText("import QtQuick\nimport \"../common\"\n"
                               "QtObject { property color ground: Skin.ground; property int title: Skin.fontTitle\n"
                               "  property color halfCue: Skin.alpha(Skin.hotCueColors[0], 0.5)\n"
                               "  property color onTeal: Skin.textOn(\"#0d9aac\")\n"
                               "  property color onLine: Skin.textOn(Skin.line)\n"
                               "  property string icon: Skin.iconUrl(\"play\", Skin.play) }\n",
                               QUrl(QStringLiteral("qrc:/data/components/gallery/SkinProbe.qml")));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->property("ground").value<QColor>(), QColor(0x12, 0x14, 0x17));
    EXPECT_EQ(object->property("title").toInt(), 16);
    const QColor halfCue = object->property("halfCue").value<QColor>();
    EXPECT_EQ(halfCue.name(), QStringLiteral("#eb5d47"));
    EXPECT_NEAR(halfCue.alphaF(), 0.5, 0.01);
    EXPECT_EQ(object->property("onTeal").value<QColor>(), QColor(0x12, 0x14, 0x17)) << "dark text on a light accent";
    EXPECT_EQ(object->property("onLine").value<QColor>(), QColor(0xe6, 0xe8, 0xeb)) << "light text on a dark ground";
    EXPECT_EQ(object->property("icon").toString(), QStringLiteral("image://icons/play?color=%233ddc84"));
}
} // namespace
