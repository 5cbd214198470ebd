// Creates every component under qrc:/data/components/ as the application would, with the application's context
// properties (null where this test lacks the object), and fails on any QML error or warning: each new component is
// covered the day it lands, and must tolerate null context objects.
#include "support/QmlHarness.h"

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
    kestro::test::QmlHarness harness;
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

// The singleton itself loads through the module, with its values.
TEST(ComponentSweepFiles, SkinSingletonLoadsThroughItsModule)
{
    kestro::test::QmlHarness harness;
    auto object =
        harness.createFromText("import QtQuick\nimport \"../common\"\n"
                               "QtObject { property color ground: Skin.ground; property int title: Skin.fontTitle }\n",
                               QUrl(QStringLiteral("qrc:/data/components/gallery/SkinProbe.qml")));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->property("ground").value<QColor>(), QColor(0x12, 0x14, 0x17));
    EXPECT_EQ(object->property("title").toInt(), 16);
}
} // namespace
